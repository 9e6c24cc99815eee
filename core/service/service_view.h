// What the service client needs from the window it works for. Every call comes on the
// user-interface thread.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace quill {

struct TranslateItem;

inline constexpr int kDialogYes = 6;
inline constexpr int kDialogNo = 7;

class ServiceView {
public:
    virtual ~ServiceView() = default;
    // Posts the message whose handler calls ServiceClient::SendNextPost.
    virtual void PostSendNextPost() = 0;
    // Lets pending window messages run (nested SendNextPost calls among them).
    virtual void ProcessPendingMessages() = 0;

    virtual void StartTranslatingIndicator(std::uint8_t kind) = 0;
    virtual void StopTranslatingIndicator() = 0;
    virtual void EnableTranslate() = 0;

    // The modal update question; returns the dialog result (kDialogYes to open the page). It
    // may change settings.askUpdate; the client saves the settings afterwards.
    virtual int AskForUpdate() = 0;
    // Only ever called with an http:// or https:// address.
    virtual void OpenDownloadPage(const std::string& url) = 0;

    virtual void ReloadAdPane() = 0;
    virtual void ReloadLogoPane() = 0;
    // "Translit.ini" was replaced: reload the table and rebuild the pair list.
    virtual void ReloadTranslitTable() = 0;
    // The language pairs were replaced: reset the pair choice and rebuild the pair list.
    virtual void LanguageListChanged() = 0;

    // An error box with the window caption as title.
    virtual void ShowErrorMessage(std::string_view text) = 0;
    // Reports the exception being handled (called inside a catch block).
    virtual void ReportCurrentException() = 0;
    // Writes the settings with the window's own values.
    virtual void SaveSettings() = 0;

    // A translation reply (post type 6) for `item`; `body` is the raw reply.
    virtual void TranslationReply(const TranslateItem& item, const std::string& body) = 0;
};

}  // namespace quill
