// The translation round trip against a recording view: what is sent, what the log shows in which
// style for every combination of the log switches, local transliteration and bad replies.
#include <gtest/gtest.h>

#include "core/service/reply.h"
#include "core/support/error.h"
#include "core/translate/translation.h"
#include "tests/script_samples.h"

namespace quill {
namespace {

// One log entry as RecordingView stores it; style is the index StyleOf found for its format.
struct Line {
    std::u16string text;
    std::uint8_t style;
    bool operator==(const Line&) const = default;
};

// Maps a format back to its index 0-3 by comparing it with each of LogStyleFormat's results; 99
// marks a format none of them gives, so it matches no expected style.
std::uint8_t StyleOf(const LogFormat& f) {
    for (std::uint8_t s = 0; s < 4; ++s)
        if (LogStyleFormat(s) == f) return s;
    return 99;
}

// The lower pane as a list of lines, newest first.
struct RecordingView : TranslationView {
    std::vector<Line> log;
    std::u16string compact, upper;
    // Each clipboard request with the language id passed along with it.
    std::vector<std::pair<std::u16string, std::uint16_t>> copies;
    void ClearLog() override { log.clear(); }
    void InsertLogLine(std::u16string_view text, const LogFormat& f) override {
        // Inserting at the front keeps the newest line first.
        log.insert(log.begin(), Line{std::u16string(text), StyleOf(f)});
    }
    void SetCompactText(std::u16string_view text) override { compact = text; }
    void SetUpperText(std::u16string_view text) override { upper = text; }
    void CopyTranslation(std::u16string_view t, std::uint16_t lang) override {
        copies.emplace_back(t, lang);
    }
};

// The item given to the sender and the text actually sent, which differs from item.sourceText when
// the text was transliterated.
struct Sent {
    TranslateItem item;
    std::u16string text;
};

// English<->Russian both ways and English->Spanish only; a two-rule Latin/Cyrillic table.
struct Fixture {
    Params params;
    PairList choice{params.settings};
    TranslitTable translit;
    RecordingView view;
    std::vector<Sent> sent;
    // Members are initialised in declaration order, so params, choice, translit and view exist
    // before the translator takes them; the sender only records the item and the text.
    Translator translator{params, choice, translit, view,
                          [this](std::unique_ptr<TranslateItem> item, std::u16string_view text) {
                              sent.push_back({*item, std::u16string(text)});
                          }};

    explicit Fixture(const char* selected = "English-Russian") {
        // Each pair lists left, right, the code into left and the code into right, so Spanish has
        // only English to Spanish.
        params.languagePairs = {{"English", "Russian", "65538", "131073"},
                                {"English", "Spanish", "", "2097153"}};
        // cp1251: "da" and "net" to Cyrillic, the letters of "да нет" back to Latin
        translit.LoadFromBytes("da=\xE4\xE0\nnet=\xED\xE5\xF2\n\xE4=d\n\xE0=a\n\xED=n\n\xE5=e\n\xF2=t\n");
        // selected is a pair caption; the list is built after it is set.
        params.settings.selectedPair = selected;
        BuildPairList(choice, params.languagePairs, true);
    }
};

// units is the UTF-16 length the header claims, and the caller counts it by hand: "да" is 4 bytes
// but 2 units.
std::string Reply(std::string_view payloadUtf8, std::size_t units) {
    return "type=2;length=" + std::to_string(units) + "\r\n" + std::string(payloadUtf8);
}

// Style 2 is for sources and the " " separator, 3 for translations; with plain, sources take 0 and
// translations 1. Each translation puts a separator, then the source if bothLangs, then the
// translation on the front; without keep the log is emptied first.
TEST(TranslationLog, LayoutForEverySwitchCombination) {
    const std::vector<Line> both = {{u"t2", 3}, {u"s2", 2}, {u" ", 2},
                                    {u"t1", 3}, {u"s1", 2}, {u" ", 2}};
    const struct {
        bool keep, bothLangs, plain;
        std::vector<Line> expected;
    } cases[] = {
        {true, true, false, both},
        {true, true, true, {{u"t2", 1}, {u"s2", 0}, {u" ", 2}, {u"t1", 1}, {u"s1", 0}, {u" ", 2}}},
        {true, false, false, {{u"t2", 3}, {u" ", 2}, {u"t1", 3}, {u" ", 2}}},
        {false, false, false, {{u"t2", 3}, {u" ", 2}}},
        {false, false, true, {{u"t2", 1}, {u" ", 2}}},
        // Emptied again before the source line: the separator goes too.
        {false, true, false, {{u"t2", 3}, {u"s2", 2}}},
        {false, true, true, {{u"t2", 1}, {u"s2", 0}}},
    };
    for (const auto& c : cases) {
        Fixture f;
        f.params.settings.keepLog = c.keep;
        f.params.settings.bothLangsInLog = c.bothLangs;
        // "old" shows whether the first translation clears what was there.
        f.view.log = {{u"old", 0}};
        f.translator.ShowTranslation(u"s1", u"t1", 1033, 1049, c.plain);
        f.translator.ShowTranslation(u"s2", u"t2", 1033, 1049, c.plain);
        auto expected = c.expected;
        // When kept, "old" is the oldest line and ends last.
        if (c.keep) expected.push_back({u"old", 0});
        EXPECT_EQ(f.view.log, expected) << c.keep << c.bothLangs << c.plain;
        EXPECT_EQ(f.view.compact, u"t2");
        // copyToClipboard is off by default, so nothing is copied.
        EXPECT_TRUE(f.view.copies.empty());
    }
}

// The copy carries the fourth argument, the target language id 1049.
TEST(TranslationLog, StylesAndClipboardCopy) {
    EXPECT_EQ(LogStyleFormat(0), (LogFormat{true, 0, false}));
    EXPECT_EQ(LogStyleFormat(1), (LogFormat{false, 0xFF0000, false}));
    EXPECT_EQ(LogStyleFormat(2), (LogFormat{false, 0, true}));
    EXPECT_EQ(LogStyleFormat(3), (LogFormat{false, 0xFF0000, true}));

    Fixture f;
    f.params.settings.copyToClipboard = true;
    f.translator.ShowTranslation(u"hello", u"привет", 1033, 1049);
    ASSERT_EQ(f.view.copies.size(), 1u);
    EXPECT_EQ(f.view.copies[0], (std::pair<std::u16string, std::uint16_t>(u"привет", 1049)));
}

// In these cases kinds 1 and 3 send the code into the right language and 0 and 2 the code into the
// left. Blanks are trimmed at both ends, the upper pane shows the trimmed text, and the log stays
// empty until a reply comes.
TEST(RequestTranslation, SendsTrimmedTextWithTheKindsDirection) {
    const struct {
        const char* selected;
        std::uint8_t kind;
        const char* direction;
    } cases[] = {
        {"English-Russian", 1, "131073"}, {"English-Russian", 3, "131073"},
        {"Russian-English", 0, "65538"},  {"Russian-English", 2, "65538"},
        {"English-Spanish", 1, "2097153"},
    };
    for (const auto& c : cases) {
        Fixture f(c.selected);
        f.translator.RequestTranslation(c.kind, u" \t\r\nA & b+c\r\n ");
        ASSERT_EQ(f.sent.size(), 1u) << c.selected;
        EXPECT_EQ(f.sent[0].item.kind, c.kind);
        EXPECT_EQ(f.sent[0].item.direction, c.direction);
        EXPECT_EQ(f.sent[0].item.sourceText, u"A & b+c");
        EXPECT_EQ(f.sent[0].text, u"A & b+c");
        EXPECT_EQ(f.view.upper, u"A & b+c");
        EXPECT_TRUE(f.view.log.empty());
    }
}

// Blank or empty text sends nothing and leaves the upper pane untouched; kind 4 throws before
// anything is sent or logged.
TEST(RequestTranslation, BlankTextAndWrongKind) {
    Fixture f;
    f.translator.RequestTranslation(1, u" \r\n\t ");
    f.translator.RequestTranslation(1, u"");
    EXPECT_TRUE(f.sent.empty());
    EXPECT_TRUE(f.view.upper.empty());
    try {
        f.translator.RequestTranslation(4, u"x");
        FAIL();
    } catch (const Error& e) {
        EXPECT_STREQ(e.what(), "Wrong trans type");
    }
    EXPECT_TRUE(f.sent.empty());
    EXPECT_TRUE(f.view.log.empty());
}

TEST(RequestTranslation, RussianTypedInLatinIsSentInCyrillic) {
    Fixture f("Russian-English");
    f.params.settings.fromRussianAsTranslit = true;
    BuildPairList(f.choice, f.params.languagePairs, true);  // the caption gains " Rt"
    // Russian is the source here, so the table turns "da net" into "да нет" for sending, while the
    // item keeps the text as typed.
    f.translator.RequestTranslation(f.params.settings.transDirection, u"da net");
    ASSERT_EQ(f.sent.size(), 1u);
    EXPECT_EQ(f.sent[0].item.direction, "65538");
    EXPECT_EQ(f.sent[0].text, u"да нет");
    EXPECT_EQ(f.sent[0].item.sourceText, u"da net");

    // The other direction is sent as typed.
    Fixture g("English-Russian");
    g.params.settings.fromRussianAsTranslit = true;
    // Kind 1 sends English, so nothing is transliterated.
    g.translator.RequestTranslation(1, u"da");
    EXPECT_EQ(g.sent.at(0).text, u"da");
}

// A Translit pair is worked locally: nothing is sent, the converted text goes to the log and the
// clipboard, kinds 0 and 1 show style 3 and kinds 2 and 3 style 1, and the capital in " Da net "
// is matched by the lower-case rule.
TEST(RequestTranslation, TranslitEntryWorksLocally) {
    const struct {
        const char* selected;
        std::uint8_t kind;
        std::u16string typed, result;
        std::uint8_t translationStyle;
    } cases[] = {
        {"Translit-Russian", 0, u" Da net ", u"да нет", 3},
        {"Translit-Russian", 2, u"da", u"да", 1},
        {"Russian-Translit", 1, u"Да нет", u"da net", 3},
        {"Russian-Translit", 3, u"нет", u"net", 1},
    };
    for (const auto& c : cases) {
        Fixture f(c.selected);
        // Odd kinds choose Russian to Translit and even ones Translit to Russian, by the entry's
        // code.
        f.choice.Choose(f.choice.IndexOfCode(c.kind % 2 ? kRussianToTranslit : kTranslitToRussian));
        ASSERT_EQ(f.choice.Kind(), PairKind::Translit);
        f.params.settings.copyToClipboard = true;
        f.translator.RequestTranslation(c.kind, c.typed);
        EXPECT_TRUE(f.sent.empty());
        ASSERT_FALSE(f.view.log.empty());
        EXPECT_EQ(f.view.log.front(), (Line{c.result, c.translationStyle}));
        ASSERT_EQ(f.view.copies.size(), 1u);
        // 1033 for a Latin result, 1049 for a Cyrillic one.
        EXPECT_EQ(f.view.copies[0].second, c.kind % 2 ? 1033 : 1049);
    }
}

TEST(RequestTranslation, NoChosenPairIsAnErrorNotACrash) {
    Fixture f;
    f.params.languagePairs.clear();
    PairList empty(f.params.settings);
    BuildPairList(empty, f.params.languagePairs, false);
    // The sender fails the test if called; the request must throw Error instead.
    Translator t(f.params, empty, f.translit, f.view, [](auto, auto) { FAIL(); });
    EXPECT_THROW(t.RequestTranslation(1, u"x"), Error);
}

// Kind 3 uses toRightCode, which must read as a number; "x12" throws, naming the code, before
// anything is sent or shown.
TEST(RequestTranslation, DirectionCodeThatIsNoNumberSendsNothing) {
    Fixture f;
    f.params.languagePairs[0].toRightCode = "x12";
    try {
        f.translator.RequestTranslation(3, u"x");
        FAIL();
    } catch (const Error& e) {
        EXPECT_STREQ(e.what(), "Unknown translation direction 'x12'");
    }
    EXPECT_TRUE(f.sent.empty());
    EXPECT_TRUE(f.view.upper.empty());
}

// The 12 units are CR, LF, a blank, six letters, a blank, CR, LF; the framing passes and the
// payload is trimmed to "привет", shown in style 1 after "hello" and the separator.
TEST(TranslationReply, DecodesFramesTrimsAndShows) {
    Fixture f;
    f.params.settings.bothLangsInLog = true;
    f.params.settings.keepLog = true;
    TranslateItem item{3, u"hello", "131073"};
    // "привет" is 6 units; the payload carries blanks round it.
    f.translator.TranslationReply(item, Reply("\r\n \xD0\xBF\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82 \r\n", 12));
    EXPECT_EQ(f.view.log, (std::vector<Line>{{u"привет", 1}, {u"hello", 0}, {u" ", 2}}));

    // A reply into Russian is shown in Latin through the table, and kind 1 gives style 3.
    f.params.settings.toRussianAsTranslit = true;
    item.kind = 1;
    f.translator.TranslationReply(item, Reply("\xD0\xB4\xD0\xB0", 2));  // "да"
    EXPECT_EQ(f.view.log.front(), (Line{u"da", 3}));

    // Not Russian: never transliterated.
    TranslateItem spanish{1, u"hello", "2097153"};
    // Direction 2097153 is English to Spanish, so the Cyrillic reply stays as it is.
    f.translator.TranslationReply(spanish, Reply("\xD0\xB4\xD0\xB0", 2));
    EXPECT_EQ(f.view.log.front(), (Line{u"да", 3}));
}

TEST(TranslationReply, BadRepliesShowNothing) {
    const std::string cases[] = {
        "type=1;length=2\r\nda",      // another post type's reply
        "type=2;length=3\r\nda",      // wrong length
        "no header line",
        "type=2;length=x\r\nda",
        "type=2;length=3\r\nx\xC3y",  // broken UTF-8: one replacement unit
    };
    // Cases 0-3 throw and log nothing; case 4 is accepted because "x\xC3y" decodes to three units
    // (x, U+FFFD, y), matching length=3.
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        Fixture f;
        TranslateItem item{1, u"s", "131073"};
        if (i == 4) {
            f.translator.TranslationReply(item, cases[i]);
            EXPECT_EQ(f.view.log.front().text, u"x\uFFFDy");
            continue;
        }
        EXPECT_THROW(f.translator.TranslationReply(item, cases[i]), std::exception) << i;
        EXPECT_TRUE(f.view.log.empty()) << i;
    }
}

TEST(TranslationReply, OverlongTranslationIsCutWithoutSplittingAPair) {
    Fixture f;
    TranslateItem item{3, u"s", "131073"};
    // A surrogate pair straddles the limit: it goes as a whole.
    std::string payload(kMaxTranslationLength - 1, 'a');
    payload += "\xF0\x9F\x98\x80" + std::string(100000, 'b');
    f.translator.TranslationReply(item, Reply(payload, payload.size() - 2));
    EXPECT_EQ(f.view.log.front().text, std::u16string(kMaxTranslationLength - 1, u'a'));
}

TEST(TranslationRoundTrip, EveryScriptIsSentAndShownUnchanged) {
    for (const auto& s : test::kScriptSamples) {
        Fixture f("English-Spanish");
        f.params.settings.copyToClipboard = true;
        f.translator.RequestTranslation(1, s.typed);
        if (s.trimmed.empty()) {
            EXPECT_TRUE(f.sent.empty()) << s.name;
            continue;
        }
        ASSERT_EQ(f.sent.size(), 1u) << s.name;
        EXPECT_EQ(f.sent[0].text, s.trimmed) << s.name;
        EXPECT_EQ(f.view.upper, s.trimmed) << s.name;
        // The reply carries the same text with its blanks: shown and copied less them.
        std::string utf8;
        // Encodes the typed UTF-16 as UTF-8 by hand, joining each high surrogate with the unit
        // after it.
        for (std::size_t i = 0; i < s.typed.size(); ++i) {
            char32_t c = s.typed[i];
            if (c >= 0xD800 && c <= 0xDBFF)
                c = 0x10000 + ((c - 0xD800) << 10) + (s.typed[++i] - 0xDC00);
            if (c < 0x80) {
                utf8 += char(c);
            } else if (c < 0x800) {
                utf8 += {char(0xC0 | c >> 6), char(0x80 | (c & 0x3F))};
            } else if (c < 0x10000) {
                utf8 += {char(0xE0 | c >> 12), char(0x80 | (c >> 6 & 0x3F)), char(0x80 | (c & 0x3F))};
            } else {
                utf8 += {char(0xF0 | c >> 18), char(0x80 | (c >> 12 & 0x3F)),
                         char(0x80 | (c >> 6 & 0x3F)), char(0x80 | (c & 0x3F))};
            }
        }
        // The header length is the typed unit count, which the decoded payload matches.
        f.translator.TranslationReply(f.sent[0].item, Reply(utf8, s.typed.size()));
        EXPECT_EQ(f.view.log.front().text, s.trimmed) << s.name;
        ASSERT_EQ(f.view.copies.size(), 1u) << s.name;
        EXPECT_EQ(f.view.copies[0].first, s.trimmed) << s.name;
    }
}

TEST(TranslationReply, TransliterationOfAReplyIsBounded) {
    // A served table that turns one Cyrillic letter into 100,000 Latin ones.
    Fixture f;
    // The rule's key byte is the letter sent below, so each of the 8,192 letters would become
    // 100,000 'b'; the result stops at kMaxTranslationLength units.
    f.translit.LoadFromBytes("\xE0=" + std::string(100000, 'b') + "\n");
    f.params.settings.toRussianAsTranslit = true;
    TranslateItem item{1, u"s", "131073"};
    std::string payload;
    for (int i = 0; i < 8192; ++i) payload += "\xD0\xB0";  // "а" 8,192 times
    f.translator.TranslationReply(item, Reply(payload, 8192));
    EXPECT_EQ(f.view.log.front().text, std::u16string(kMaxTranslationLength, u'b'));
}

// Each broken sequence becomes U+FFFD; C0 AF gives two replacements, whereas the three-byte
// overlong form, the encoded surrogate, the truncated sequence and the value above U+10FFFF give
// one each. NUL passes through.
TEST(Utf8ToUtf16, ValidAndBrokenSequences) {
    const struct {
        std::string in;
        std::u16string out;
    } cases[] = {
        {"abc", u"abc"},
        {"\xD0\x96\xE2\x82\xAC", u"Ж€"},
        {"\xF0\x9F\x98\x80", u"\U0001F600"},
        {"a\x80" "b", u"a\uFFFDb"},
        {"\xC0\xAF", u"\uFFFD\uFFFD"},         // overlong lead is never valid
        {"\xE0\x80\xAF", u"\uFFFD"},           // overlong three-byte form
        {"\xED\xA0\x80", u"\uFFFD"},           // encoded surrogate
        {"\xE2\x82", u"\uFFFD"},               // truncated at the end
        {"\xE2\x82" "x", u"\uFFFDx"},
        {"\xF4\x90\x80\x80", u"\uFFFD"},       // above U+10FFFF
        {std::string("\0z", 2), std::u16string(u"\0z", 2)},
    };
    for (const auto& c : cases) EXPECT_EQ(Utf8ToUtf16(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace quill
