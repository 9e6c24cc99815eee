// Text of many scripts with blanks at its ends: what a user types, selects or gets back, and
// what must remain of it once the ends are trimmed. Shared by the core and end-to-end tests.
#pragma once
#include <string>

namespace quill::test {

struct ScriptSample {
    const char* name;       // ASCII, for messages and window captions
    std::u16string typed;   // with blanks at its ends
    std::u16string trimmed; // typed less those blanks; nothing inside changes
};

inline const ScriptSample kScriptSamples[] = {
    {"german", u" Ich weiß\u00A0", u"Ich weiß"},
    {"german-end", u"Mit freundlichem Gruß\r\n", u"Mit freundlichem Gruß"},
    {"french", u"\u2028« Œuvre, cœur »\u00A0", u"« Œuvre, cœur »"},
    {"cyrillic", u"\tСъешь же ещё этих мягких булок\r\n", u"Съешь же ещё этих мягких булок"},
    {"greek", u" Καλημέρα κόσμε; ", u"Καλημέρα κόσμε;"},
    {"chinese", u"\u3000你好世界\u3000", u"你好世界"},
    {"japanese", u"こんにちは、世界。カタカナ", u"こんにちは、世界。カタカナ"},
    {"arabic", u" مرحبا بالعالم ", u"مرحبا بالعالم"},
    {"hebrew", u"\u00A0שָׁלוֹם עוֹלָם\u00A0", u"שָׁלוֹם עוֹלָם"},
    {"devanagari", u" नमस्ते दुनिया ", u"नमस्ते दुनिया"},
    {"emoji", u"😀 👍🏽\n", u"😀 👍🏽"},
    {"zwj-family", u" 👨\u200D👩\u200D👧\u200D👦 ", u"👨\u200D👩\u200D👧\u200D👦"},
    {"flags", u"🇩🇪🇫🇷", u"🇩🇪🇫🇷"},
    {"nbsp-line-sep", u"\u00A0\u2028a\u00A0b\u2029\u00A0", u"a\u00A0b"},
    {"signs", u"…wait™ ½…", u"…wait™ ½…"},
    {"controls", u"\x01\x7F\u0085x_\u009F\u3000", u"x_"},
    {"marks-at-ends", u"\u0301e\u200B\uFEFF", u"\u0301e\u200B\uFEFF"},
};

}  // namespace quill::test
