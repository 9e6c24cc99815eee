// The translation round trip: a typed text to a local transliteration or a queued request, the
// reply to styled lines at the top of the translation log, and the clipboard copy.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "core/config/params.h"
#include "core/lang/pairs.h"
#include "core/service/service_client.h"
#include "core/text/translit.h"

namespace quill {

inline constexpr std::string_view kWrongTransType = "Wrong trans type";
// A translation longer than this is cut: a reply that size is no translation of a 500-unit
// text, and the system's rich edit control gives out on a megabyte.
inline constexpr std::size_t kMaxTranslationLength = 8192;

// How the log shows a line: the four styles of AddLogLine.
enum LogStyle : std::uint8_t {
    lsPlainSource = 0,       // window-text colour, regular
    lsPlainTranslation = 1,  // blue, regular
    lsSeparator = 2,         // black, italic (also the source of an emphasised entry)
    lsTranslation = 3,       // blue, italic
};

struct LogFormat {
    bool windowTextColor = false;  // the system's window-text colour instead of `color`
    std::uint32_t color = 0;       // 0x00BBGGRR
    bool italic = false;
    friend bool operator==(const LogFormat&, const LogFormat&) = default;
};
LogFormat LogStyleFormat(std::uint8_t style);

// What the round trip does to the window. Every call comes on the user-interface thread.
class TranslationView {
public:
    virtual ~TranslationView() = default;
    // Empties the lower pane.
    virtual void ClearLog() = 0;
    // Inserts a line before the first line of the lower pane holding `text` in `format`.
    virtual void InsertLogLine(std::u16string_view text, const LogFormat& format) = 0;
    // Replaces the compact editor's text without echoing it into the upper pane.
    virtual void SetCompactText(std::u16string_view text) = 0;
    // Replaces the whole upper pane.
    virtual void SetUpperText(std::u16string_view text) = 0;
    // Puts the translation on the clipboard (8-bit, RTF and UTF-16); may throw.
    virtual void CopyTranslation(std::u16string_view translation, std::uint16_t targetLanguage) = 0;
};

// Hands a translation request to the queue: `textToSend` is what the server translates.
using SendTranslation =
    std::function<void(std::unique_ptr<TranslateItem> item, std::u16string_view textToSend)>;

// UTF-8 to UTF-16; every invalid or truncated sequence becomes one U+FFFD.
std::u16string Utf8ToUtf16(std::string_view bytes);

class Translator {
public:
    Translator(const Params& params, const PairList& choice, const TranslitTable& translit,
               TranslationView& view, SendTranslation send);

    // Kinds 0 and 1 show emphasised, 2 and 3 plain; 0 and 2 use the pair's ToLeftCode, 1 and 3
    // its ToRightCode. Throws quill::Error("Wrong trans type") for any other kind.
    void RequestTranslation(std::uint8_t kind, std::u16string_view text);
    // The reply body of a translation request. Throws "Received data corrupted" and shows
    // nothing when the framing is wrong.
    void TranslationReply(const TranslateItem& item, std::string_view body);

    void ShowTranslation(std::u16string_view source, std::u16string_view translation,
                         std::uint16_t sourceLanguage, std::uint16_t targetLanguage,
                         bool plain = false);
    void AddLogLine(std::u16string_view text, std::uint8_t style);
    void WriteLogLine(const LogFormat& format, std::u16string_view text);

private:
    const Params& params_;
    const PairList& choice_;
    const TranslitTable& translit_;
    TranslationView& view_;
    SendTranslation send_;
};

}  // namespace quill
