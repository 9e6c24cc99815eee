// The queue of server requests and what becomes of their replies: one request at a time
// through one loader, server fail-over, the list and page updates and the update question.
#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/config/lists.h"
#include "core/service/loader.h"
#include "core/service/post_kind.h"

namespace quill {

struct Params;
class ServiceView;

inline constexpr std::string_view kServiceUnavailable =
    "Sorry, this service temporary is not available. It will be back soon.";
inline constexpr std::string_view kUnknownPostType = "Unknown post type";

struct TranslateItem {
    std::uint8_t kind = 0;      // 0..3, how the translation is shown
    std::u16string sourceText;  // as the user typed it, trimmed
    std::string direction;      // direction code, sent as "directions"
};

struct PostItem {
    std::uint8_t postType = 0;  // a PostType, or an unknown number
    std::string postData;  // the body of a translation request
    std::unique_ptr<TranslateItem> item;
};

// The system's 8-bit text conversions and comparison rules, given by the platform layer.
struct SystemText {
    std::function<std::u16string(std::string_view)> decode;  // system code page -> UTF-16
    std::function<std::string(std::u16string_view)> encode;  // UTF-16 -> system code page
    CaseFold fold = FoldAscii;
    DateFormat dateFormat;
};

std::uint64_t DownloadLimit(std::uint8_t postType);

class ServiceClient {
public:
    ServiceClient(Params& params, Loader& loader, ServiceView& view, SystemText text);
    ~ServiceClient();
    ServiceClient(const ServiceClient&) = delete;
    ServiceClient& operator=(const ServiceClient&) = delete;

    // Queues a request at the tail or the head, replacing any queued request of its type (the
    // one in transfer is cancelled first), and posts the send message.
    void Enqueue(bool atTail, std::uint8_t postType, std::unique_ptr<TranslateItem> item = {},
                 std::string postData = {});
    // Handler of the send message: sends the head unless a transfer or a completion runs.
    // Throws "Unknown post type" for a head it cannot send.
    void SendNextPost();
    // The loader's completion.
    void HttpLoaderComplete(RequestResult result);

    // Moves to the next server and queues its resource list at the head; false when the cycle
    // that began at StartServerIndex is complete.
    bool SwitchServer();
    // The network detector's report: the first time online, fetch the server's resource list.
    void NetworkChanged(bool online);
    // Queues a translation at the tail; the cycle of servers to try starts at the current one.
    void RequestTranslation(std::unique_ptr<TranslateItem> item, std::u16string_view textToSend);
    // The "Program" address of the server, when it is a web address.
    void OpenDownloadPage();

    std::int32_t StartServerIndex() const { return startServerIndex_; }
    void SetStartServerIndex(std::int32_t index) { startServerIndex_ = index; }
    const std::vector<std::unique_ptr<PostItem>>& Queue() const { return queue_; }
    const PostItem* InTransfer() const { return inTransfer_; }

    // Where a download of this post type is written while it runs and where it ends up.
    std::filesystem::path DownloadFile(std::uint8_t postType) const;
    std::filesystem::path TargetFile(std::uint8_t postType) const;

private:
    TServerRec* CurrentServer();
    void Complete(PostItem* entry, RequestResult result);
    void Fail(PostItem* entry);
    void Handle(PostItem& entry);
    void HandleResourceList();
    void HandleServerList();
    void HandleUserId();
    void HandleLanguages();
    void HandleDownloadedFile(std::uint8_t postType);
    void RecordVersion(ResourceKind kind);
    std::u16string_view FramedPayload(std::uint8_t postType, std::u16string& text);
    void Remove(const PostItem* entry);

    Params& params_;
    Loader& loader_;
    ServiceView& view_;
    SystemText text_;
    std::vector<std::unique_ptr<PostItem>> queue_;
    // The request the loader works on; a head insertion during its transfer must not take
    // over its result.
    PostItem* inTransfer_ = nullptr;
    std::int32_t startServerIndex_ = 0;
    bool sending_ = false;     // SendNextPost is running
    int completing_ = 0;       // a completion is being handled (it may ask a modal question)
};

}  // namespace quill
