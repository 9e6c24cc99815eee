// The main window's service part: start-up of the queue and the detector, the window's side of
// every request and reply, and the update command.
#include "app/main_window/service.h"

#include "app/main_window/translate.h"

#include "app/browser_pane.h"
#include "win/application.h"
#include "win/helpers.h"
#include "win/text.h"
#include "app/system_locale.h"
#include "core/config/params.h"
#include "service/ask_update.h"
#include "text/rich_edit.h"

namespace quill {

namespace {

SystemText WindowsSystemText() {
    SystemText t;
    t.decode = [](std::string_view bytes) { return ToU16(AnsiToWide(bytes)); };
    t.encode = [](std::u16string_view text) { return WideToAnsi(ToWide(text)); };
    t.fold = SystemCaseFold;
    t.dateFormat = SystemDateFormat();
    return t;
}

}  // namespace

MainWindow::ServiceLink::ServiceLink(MainWindow& window) : window_(window) {
    loader_.SetTimeOut(kLoaderTimeOut);
    loader_.AcceptTypes = {"*/*"};
    client_ = std::make_unique<ServiceClient>(window_.params_, *this, *this, WindowsSystemText());
    loader_.OnComplete = [this](HttpLoader::Result r) {
        client_->HttpLoaderComplete(ToRequestResult(r));
    };
    // Checking starts with the end of the window's start-up.
    detector_.SetEnabled(false);
    detector_.SetDetectInterval(kDetectInterval);
    detector_.OnChange = [this](bool online) { client_->NetworkChanged(online); };
    indicator_.Create(window_.hwnd(), 0, static_cast<HFONT>(window_.uiFont_.get()));
    // The compact panel is the main window's own background; its cursor is the window's.
    indicator_.SetBusyCursorWindows(window_.compactPane_->hwnd(), nullptr);
}

MainWindow::ServiceLink::~ServiceLink() {
    detector_.OnChange = nullptr;
    detector_.SetEnabled(false);
    // A transfer still running ends without reaching the queue that is going away.
    loader_.OnComplete = nullptr;
    loader_.Cancel();
}

void MainWindow::ServiceLink::EnableDetector() { detector_.SetEnabled(true); }

void MainWindow::ServiceLink::PlaceIndicator(int top) { indicator_.SetTop(top); }

void MainWindow::ServiceLink::Load(const std::string& url, const std::filesystem::path& file,
                                   const std::string& postData, std::uint64_t maxSize) {
    loader_.FileName = file.wstring();
    loader_.PostData = postData;
    loader_.MaxSize = maxSize;
    loader_.Load(url);
}

void MainWindow::ServiceLink::PostSendNextPost() {
    PostMessageW(window_.hwnd(), WM_SENDNEXTPOST, 0, 0);
}

void MainWindow::ServiceLink::ProcessPendingMessages() { PumpMessages(); }

void MainWindow::ServiceLink::StartTranslatingIndicator(std::uint8_t kind) {
    indicator_.Start(kind);
}

void MainWindow::ServiceLink::StopTranslatingIndicator() { indicator_.Stop(); }

void MainWindow::ServiceLink::EnableTranslate() {
    // The button and Ctrl+Enter alike.
    window_.actions_.Get(ids::kCmdTranslate).enabled = true;
    window_.RefreshCommands();
}

int MainWindow::ServiceLink::AskForUpdate() {
    bool askUpdate = window_.params_.settings.askUpdate;
    const int result = quill::AskForUpdate(window_.hwnd(), askUpdate);
    window_.params_.settings.askUpdate = askUpdate;
    return result;
}

void MainWindow::ServiceLink::OpenDownloadPage(const std::string& url) {
    quill::OpenDownloadPage(window_.hwnd(), url);
}

void MainWindow::ServiceLink::ReloadAdPane() {
    window_.adPane_->Navigate(window_.params_.paths.dataDir.wstring() + L"ad.html");
}

void MainWindow::ServiceLink::ReloadLogoPane() {
    window_.logoPane_->Navigate(window_.params_.paths.dataDir.wstring() + L"logo.html");
}

void MainWindow::ServiceLink::ReloadTranslitTable() {
    // The new "Translit.ini" is in place; the transliteration entries may come or go with it.
    window_.translation_->LoadTranslitTable();
    window_.translation_->BuildPairList();
}

void MainWindow::ServiceLink::LanguageListChanged() {
    // The choice pointed into the old list; the pair list is rebuilt from the new one.
    window_.translation_->LanguageListChanged();
}

void MainWindow::ServiceLink::ShowErrorMessage(std::string_view text) {
    MessageBoxW(window_.hwnd(), Utf8ToWide(text).c_str(), window_.caption_.c_str(),
                MB_OK | MB_ICONERROR);
}

void MainWindow::ServiceLink::ReportCurrentException() { HandleCurrentException(); }

void MainWindow::ServiceLink::SaveSettings() { window_.SaveSettings(); }

void MainWindow::ServiceLink::TranslationReply(const TranslateItem& item,
                                               const std::string& body) {
    window_.translation_->TranslationReply(item, body);
}

}  // namespace quill
