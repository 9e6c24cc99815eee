// The translation round trip and the composition of the translation log.
#include "core/translate/translation.h"

#include "core/config/ini_file.h"
#include "core/service/reply.h"
#include "core/support/error.h"
#include "core/text/blanks.h"
#include "core/support/trace.h"
#include "core/text/text_cut.h"

namespace quill {

namespace {

constexpr std::uint32_t kBlue = 0x00FF0000;  // 0x00BBGGRR
constexpr std::uint32_t kBlack = 0;
constexpr char16_t kReplacement = 0xFFFD;

bool Emphasised(std::uint8_t kind) { return kind == 0 || kind == 1; }
// Kinds 1 and 3 go from the pair's left language to its right one.
bool ToRight(std::uint8_t kind) { return kind == 1 || kind == 3; }

}  // namespace

// Only styles 0 to 2 get their own format: style 3 and any unknown value fall to blue italic, so
// style 9 looks the same as lsTranslation.
LogFormat LogStyleFormat(std::uint8_t style) {
    switch (style) {
        case lsPlainSource: return {true, 0, false};
        case lsPlainTranslation: return {false, kBlue, false};
        case lsSeparator: return {false, kBlack, true};
        default: return {false, kBlue, true};
    }
}

// A four-byte sequence becomes a surrogate pair: F0 9F 98 80 gives cp 0x1F600, minus 0x10000 is
// 0xF600, so the output is 0xD800 + 0x3D = 0xD83D and then 0xDC00 + 0x200 = 0xDE00.
std::u16string Utf8ToUtf16(std::string_view bytes) {
    std::u16string out;
    out.reserve(bytes.size());
    std::size_t i = 0;
    const std::size_t n = bytes.size();
    auto cont = [&](std::size_t k) {
        return k < n && (static_cast<unsigned char>(bytes[k]) & 0xC0) == 0x80;
    };
    while (i < n) {
        const unsigned char b = static_cast<unsigned char>(bytes[i]);
        char32_t cp = 0;
        std::size_t len = 0;
        char32_t min = 0;
        // Lead bytes 0x80..0xC1 and 0xF5..0xFF match no branch and keep len 0, which the check
        // below turns into one replacement for one byte.
        if (b < 0x80) {
            out.push_back(b);
            ++i;
            continue;
        } else if (b >= 0xC2 && b <= 0xDF) {
            cp = b & 0x1F, len = 2, min = 0x80;
        } else if (b >= 0xE0 && b <= 0xEF) {
            cp = b & 0x0F, len = 3, min = 0x800;
        } else if (b >= 0xF0 && b <= 0xF4) {
            cp = b & 0x07, len = 4, min = 0x10000;
        }
        // The loop stops at the first byte that is not a continuation, so k counts the lead byte
        // plus the valid continuations read.
        std::size_t k = 1;
        while (len && k < len && cont(i + k)) {
            cp = (cp << 6) | (static_cast<unsigned char>(bytes[i + k]) & 0x3F);
            ++k;
        }
        // The min test rejects overlong forms, such as E0 80 80 decoding to 0; the upper bound
        // rejects F4 90 80 80, which is 0x110000; lone surrogate code points are rejected too.
        if (!len || k < len || cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            out.push_back(kReplacement);
            // Skipping k bytes resumes at the byte that broke the sequence, so it is decoded on
            // its own. A full-length sequence that fails the value checks is skipped whole.
            i += len ? k : 1;  // a broken sequence is one replacement
            continue;
        }
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
        i += len;
    }
    return out;
}

Translator::Translator(const Params& params, const PairList& choice,
                       const TranslitTable& translit, TranslationView& view, SendTranslation send)
    : params_(params), choice_(choice), translit_(translit), view_(view), send_(std::move(send)) {}

// Blank text returns before the kind is checked, so an invalid kind with only blanks throws
// nothing.
void Translator::RequestTranslation(std::uint8_t kind, std::u16string_view typed) {
    const std::u16string text = TrimBlanks(typed);
    if (text.empty()) return;
    if (kind > 3) throw Error(std::string(kWrongTransType));

    // Kinds 1 and 3 transliterate Russian to Latin and are shown as Russian to English. Kinds 0
    // and 2 go the other way.
    if (choice_.Kind() == PairKind::Translit) {
        // Done here and now: no request, no busy indicator.
        const bool toLatin = ToRight(kind);
        const std::u16string result =
            translit_.Transliterate(text, toLatin, kMaxTranslationLength);
        ShowTranslation(text, result, toLatin ? kLangRussian : kLangEnglish,
                        toLatin ? kLangEnglish : kLangRussian, !Emphasised(kind));
        return;
    }

    const std::int32_t p = choice_.CurrentPair();
    // This path needs a real pair chosen and an index inside the server's pair list; anything else
    // throws before the view changes.
    if (choice_.Kind() != PairKind::Pair || p < 0 ||
        static_cast<std::size_t>(p) >= params_.languagePairs.size())
        throw Error("No translation languages are chosen");
    const TLanguageRec& pair = params_.languagePairs[static_cast<std::size_t>(p)];

    auto item = std::make_unique<TranslateItem>();
    item->kind = kind;
    item->sourceText = text;
    item->direction = ToRight(kind) ? pair.toRightCode : pair.toLeftCode;
    // A server list may carry anything there; the server would only refuse it.
    if (!ParseInt32(item->direction))
        throw Error("Unknown translation direction '" + item->direction.substr(0, 32) + "'");

    view_.SetUpperText(text);
    trace::Mark("input shown");

    std::u16string toSend = text;
    const Direction d = SplitDirectionCode(item->direction);
    // toLatin false skips the rules that produce Latin, so only Cyrillic-producing rules turn the
    // typed text into what the server receives.
    if (params_.settings.fromRussianAsTranslit && d.source == kLangRussian)
        // Typed in Latin letters, sent in Cyrillic.
        toSend = translit_.Transliterate(text, false, kMaxTranslationLength);
    send_(std::move(item), toSend);
}

// The reply is cut to kMaxTranslationLength before the optional transliteration, and Transliterate
// cuts its own result to the same limit, since one rule may lengthen the text.
void Translator::TranslationReply(const TranslateItem& item, std::string_view body) {
    trace::Mark("decode");
    const std::u16string reply = Utf8ToUtf16(body);
    std::u16string translation = TrimBlanks(SplitReply(ptTranslation, reply));
    translation.resize(CutLength(translation, kMaxTranslationLength));
    const Direction d = SplitDirectionCode(item.direction);
    if (params_.settings.toRussianAsTranslit && d.target == kLangRussian)
        translation = translit_.Transliterate(translation, true, kMaxTranslationLength);
    trace::Mark("decoded");
    ShowTranslation(item.sourceText, translation, d.source, d.target, !Emphasised(item.kind));
    trace::Mark("shown");
}

// InsertLogLine puts each line above the previous top line, so the entry reads from the top as
// translation, source, then separator. An emphasised entry shows its source in the black italic
// separator style.
void Translator::ShowTranslation(std::u16string_view source, std::u16string_view translation,
                                 std::uint16_t, std::uint16_t targetLanguage, bool plain) {
    AddLogLine(u" ", lsSeparator);
    if (params_.settings.bothLangsInLog) AddLogLine(source, plain ? lsPlainSource : lsSeparator);
    AddLogLine(translation, plain ? lsPlainTranslation : lsTranslation);
    // Once, with the last line: every update of the compact pane lays its text out again.
    view_.SetCompactText(translation);
    if (params_.settings.copyToClipboard) view_.CopyTranslation(translation, targetLanguage);
}

void Translator::AddLogLine(std::u16string_view text, std::uint8_t style) {
    // With keepLog off, the separator and the source line each clear the log before they are
    // written.
    if (!params_.settings.keepLog && (style == lsPlainSource || style == lsSeparator))
        view_.ClearLog();
    WriteLogLine(LogStyleFormat(style), text);
}

void Translator::WriteLogLine(const LogFormat& format, std::u16string_view text) {
    view_.InsertLogLine(text, format);
}

}  // namespace quill
