// The main window's link to its servers: the loader, the network detector, the busy indicator
// and the service client, with the window playing the client's view.
#pragma once
#include <windows.h>

#include <memory>
#include <string>

#include "app/main_window/main_window.h"
#include "core/service/loader.h"
#include "core/service/service_client.h"
#include "core/service/service_view.h"
#include "service/http_loader.h"
#include "service/net_detector.h"
#include "app/translating_indicator.h"

namespace quill {

class MainWindow::ServiceLink : public ServiceView, public Loader {
public:
    static constexpr int kLoaderTimeOut = 30000;
    static constexpr unsigned kDetectInterval = 5000;

    // The queue and the loader exist from here on; the detector waits for EnableDetector.
    explicit ServiceLink(MainWindow& window);
    ~ServiceLink() override;

    void EnableDetector();
    ServiceClient& Client() { return *client_; }
    // The indicator's place follows the top pane's height.
    void PlaceIndicator(int top);
    // A translation is on its way (the indicator runs).
    bool Translating() const { return indicator_.Running(); }

    // Loader
    bool Busy() const override { return loader_.Busy(); }
    void Load(const std::string& url, const std::filesystem::path& file,
              const std::string& postData, std::uint64_t maxSize) override;
    void Cancel() override { loader_.Cancel(); }
    const std::string& Data() const override { return loader_.Data(); }

    // ServiceView
    void PostSendNextPost() override;
    void ProcessPendingMessages() override;
    void StartTranslatingIndicator(std::uint8_t kind) override;
    void StopTranslatingIndicator() override;
    void EnableTranslate() override;
    int AskForUpdate() override;
    void OpenDownloadPage(const std::string& url) override;
    void ReloadAdPane() override;
    void ReloadLogoPane() override;
    void ReloadTranslitTable() override;
    void LanguageListChanged() override;
    void ShowErrorMessage(std::string_view text) override;
    void ReportCurrentException() override;
    void SaveSettings() override;
    void TranslationReply(const TranslateItem& item, const std::string& body) override;

private:
    MainWindow& window_;
    HttpLoader loader_;
    NetDetector detector_;
    TranslatingIndicator indicator_;
    std::unique_ptr<ServiceClient> client_;
};

}  // namespace quill
