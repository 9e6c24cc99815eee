// The main window's translation part: pair list and menu, Translate, the log in the lower pane
// and the clipboard copy.
#include "app/main_window/translate.h"

#include <commctrl.h>
#include <richedit.h>

#include "app/main_window/service.h"
#include "win/text.h"
#include "core/config/params.h"
#include "core/support/scope_exit.h"
#include "core/support/trace.h"
#include "core/text/locale.h"
#include "desktop/clipboard.h"
#include "text/locale_utils_win.h"
#include "text/rich_edit.h"

namespace quill {

namespace {

constexpr wchar_t kTranslitFile[] = L"Translit.ini";

// The font of a pane's new text, as the RTF copy describes it.
RtfFormat PaneFormat(HWND edit) {
    CHARFORMAT2W cf{};
    cf.cbSize = sizeof cf;
    SendMessageW(edit, EM_GETCHARFORMAT, SCF_DEFAULT, reinterpret_cast<LPARAM>(&cf));
    RtfFormat f;
    f.fontName = cf.szFaceName[0] ? cf.szFaceName : L"Tahoma";
    f.bold = (cf.dwEffects & CFE_BOLD) != 0;
    f.italic = (cf.dwEffects & CFE_ITALIC) != 0;
    f.size = cf.yHeight > 0 ? static_cast<int>((cf.yHeight + 10) / 20) : 10;
    f.color = (cf.dwEffects & CFE_AUTOCOLOR) ? (0x80000000u | COLOR_WINDOWTEXT) : cf.crTextColor;
    return f;
}

}  // namespace

MainWindow::TranslateLink::TranslateLink(MainWindow& window)
    : window_(window),
      pairs_(window.params_.settings),
      translator_(window.params_, pairs_, translit_, *this,
                  [this](std::unique_ptr<TranslateItem> item, std::u16string_view text) {
                      if (window_.service_)
                          window_.service_->Client().RequestTranslation(std::move(item), text);
                  }) {
    Action& translate = window_.actions_.Get(ids::kCmdTranslate);
    translate.onExecute = [this] { TranslateExecute(); };
}

MainWindow::TranslateLink::~TranslateLink() = default;

void MainWindow::TranslateLink::LoadTranslitTable() {
    translit_.Load(window_.params_.paths.dataDir / kTranslitFile);
}

void MainWindow::TranslateLink::BuildPairList() {
    const PairUpdate update =
        quill::BuildPairList(pairs_, window_.params_.languagePairs, !translit_.empty());
    Render();
    Apply(update);
}

void MainWindow::TranslateLink::LanguageListChanged() {
    pairs_.ForgetPair();
    BuildPairList();
}

void MainWindow::TranslateLink::Render() {
    HWND combo = window_.pairs_;
    SendMessageW(combo, CB_RESETCONTENT, 0, 0);
    menu_.reset(CreatePopupMenu());
    const auto& entries = pairs_.Entries();
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const std::wstring caption = AnsiToWide(entries[i].caption);
        SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(caption.c_str()));
        if (kLanguageCommandFirst + i <= kLanguageCommandLast)
            AppendMenuW(menu_.get(), MF_STRING, kLanguageCommandFirst + i, caption.c_str());
    }
}

void MainWindow::TranslateLink::RefreshSelection() {
    const int selected = pairs_.Selected();
    SendMessageW(window_.pairs_, CB_SETCURSEL, static_cast<WPARAM>(selected), 0);
    const int count = GetMenuItemCount(menu_.get());
    if (count > 0 && selected >= 0 && selected < count)
        CheckMenuRadioItem(menu_.get(), kLanguageCommandFirst, kLanguageCommandFirst + count - 1,
                           kLanguageCommandFirst + selected, MF_BYCOMMAND);
    EnableWindow(window_.reverse_, pairs_.ReverseEnabled());
    EnableWindow(window_.compactReverse_, pairs_.ReverseEnabled());
    // The window's own fields mirror the model for code that still reads them.
    window_.currentPair_ = pairs_.CurrentPair();
    window_.pairKind_ = static_cast<std::uint8_t>(pairs_.Kind());
}

void MainWindow::TranslateLink::Apply(const PairUpdate& update) {
    RefreshSelection();
    if (update.save) window_.SaveSettings();
}

void MainWindow::TranslateLink::ComboChange() {
    const int index = static_cast<int>(SendMessageW(window_.pairs_, CB_GETCURSEL, 0, 0));
    Apply(pairs_.Choose(index < 0 ? 0 : index));
}

bool MainWindow::TranslateLink::MenuCommand(UINT id) {
    if (id < kLanguageCommandFirst || id > kLanguageCommandLast) return false;
    Apply(pairs_.Choose(static_cast<int>(id - kLanguageCommandFirst)));
    return true;
}

void MainWindow::TranslateLink::ReverseClick() { Apply(pairs_.Reverse()); }

void MainWindow::TranslateLink::TranslateExecute() {
    trace::Mark("click");
    const std::u16string text = ToU16(window_.inputPane_->GetTextW(false));
    trace::Mark("input read");
    paneInput_ = &text;
    ScopeExit reading([this] { paneInput_ = nullptr; });
    RequestTranslation(window_.params_.settings.transDirection, text);
}

void MainWindow::TranslateLink::RequestTranslation(std::uint8_t kind, std::u16string_view text) {
    translator_.RequestTranslation(kind, text);
}

void MainWindow::TranslateLink::TranslationReply(const TranslateItem& item,
                                                 const std::string& body) {
    translator_.TranslationReply(item, body);
}

void MainWindow::TranslateLink::ClearLog() { window_.outputPane_->SetTextW(false, L""); }

void MainWindow::TranslateLink::InsertLogLine(std::u16string_view text, const LogFormat& format) {
    trace::Mark("pane update");
    LangRichEdit& log = *window_.outputPane_;
    HWND h = log.hwnd();
    // A new first line, and the text into it in the line's format: set at the insertion point
    // first, so the control lays the text out once rather than again for a format change.
    SendMessageW(h, EM_SETSEL, 0, 0);
    log.SetTextW(true, L"\r");
    SendMessageW(h, EM_SETSEL, 0, 0);
    CHARFORMAT2W cf{};
    cf.cbSize = sizeof cf;
    cf.dwMask = CFM_COLOR | CFM_ITALIC;
    cf.dwEffects = (format.italic ? CFE_ITALIC : 0) | (format.windowTextColor ? CFE_AUTOCOLOR : 0);
    cf.crTextColor = format.color;
    SendMessageW(h, EM_SETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&cf));
    log.SetTextW(true, ToWide(text));
    SendMessageW(h, EM_SETSEL, 0, 0);
    trace::Mark("pane updated");
}

void MainWindow::TranslateLink::SetCompactText(std::u16string_view text) {
    // The compact editor shows the translation; the input pane keeps the source text.
    bool& syncing = window_.syncingPanes_;
    syncing = true;
    try {
        window_.compactPane_->SetTextW(false, ToWide(text));
    } catch (...) {
        syncing = false;
        throw;
    }
    syncing = false;
}

void MainWindow::TranslateLink::SetUpperText(std::u16string_view text) {
    // Setting the same text again would only cost a pane update and the compact pane's copy.
    if (paneInput_ && *paneInput_ == text) return;
    window_.inputPane_->SetTextW(false, ToWide(text));
}

void MainWindow::TranslateLink::CopyTranslation(std::u16string_view translation,
                                                std::uint16_t targetLanguage) {
    trace::Mark("copy");
    const std::wstring text = ToWide(translation);
    const RtfFormat format = PaneFormat(window_.inputWindow_);
    // The RTF's bytes are in the code page of the character set its font table names, which is
    // the target language's, not the system's.
    std::string rtf;
    const LCID lcid = LcidFromLangId(targetLanguage);
    if (CharsetOfLocale(lcid)) {
        std::string ansi;
        WideToAnsiForLocale(lcid, text, ansi);
        rtf = BuildRtf(format, ansi, LocaleToCharset(lcid));
    } else {
        rtf = BuildRtfW(format, text);  // no known target: the text picks its own charsets
    }
    // Another program holding the clipboard delays the copy, never the window.
    SharedClipboard().WriteWhenFree({AnsiItem(CF_TEXT, WideToAnsi(text)),
                                     AnsiItem(ClipboardFormatRtf(), rtf),
                                     WideItem(CF_UNICODETEXT, text)});
    trace::Mark("copied");
}

}  // namespace quill
