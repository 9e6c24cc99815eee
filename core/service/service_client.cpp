// The post queue, its completion state machine and the reply handlers.
#include "core/service/service_client.h"

#include <algorithm>
#include <array>
#include <system_error>

#include "core/config/ini_file.h"
#include "core/config/params.h"
#include "core/service/form.h"
#include "core/service/reply.h"
#include "core/service/service_view.h"
#include "core/shell/link_filter.h"
#include "core/support/error.h"
#include "core/support/scope_exit.h"
#include "core/support/file_io.h"
#include "core/support/trace.h"

namespace quill {

namespace fs = std::filesystem;

namespace {

// The resource whose address and version a post type uses.
ResourceKind KindOf(std::uint8_t postType) { return PostKindOf(postType)->resource; }

bool IsFileDownload(std::uint8_t postType) {
    const PostKind* kind = PostKindOf(postType);
    return kind && kind->fileDownload;
}

bool IsResourceRequest(std::uint8_t postType) {
    const PostKind* kind = PostKindOf(postType);
    return kind && kind->resourceRequest;
}

PostPane PaneOf(std::uint8_t postType) {
    const PostKind* kind = PostKindOf(postType);
    return kind ? kind->pane : PostPane::kNone;
}

[[noreturn]] void Corrupted() { throw Error(std::string(kReceivedDataCorrupted)); }

void RemoveQuietly(const fs::path& file) {
    std::error_code ec;
    fs::remove(file, ec);
}

// A file holding none of the resource list's sections is no resource list.
bool LooksLikeResourceList(const fs::path& file) {
    const IniFile ini = IniFile::Load(file);
    return std::any_of(kResourceSections.begin(), kResourceSections.end(),
                       [&](std::string_view s) { return ini.SectionExists(s); });
}

// Whether a downloaded page or picture can be shown: a page is text (UTF-16 ones start with
// their byte-order mark), a picture starts with its format's signature.
bool Displayable(std::uint8_t postType, const fs::path& file) {
    const std::string bytes = ReadWholeFile(file);  // bounded by the download's limit
    if (bytes.empty()) return false;
    const auto starts = [&](std::string_view sig) { return bytes.starts_with(sig); };
    switch (postType) {
        case ptAd2: case ptLogo2: return starts("GIF87a") || starts("GIF89a");
        case ptAd3: case ptLogo3: return starts("\xFF\xD8\xFF");
        default:
            return starts("\xFF\xFE") || starts("\xFE\xFF") ||
                   bytes.find('\0') == std::string::npos;
    }
}

class Counter {
public:
    explicit Counter(int& n) : n_(n) { ++n_; }
    ~Counter() { --n_; }
    Counter(const Counter&) = delete;
    Counter& operator=(const Counter&) = delete;

private:
    int& n_;
};

}  // namespace

std::uint64_t DownloadLimit(std::uint8_t postType) {
    const PostKind* kind = PostKindOf(postType);
    return kind ? kind->limit : kMaxListReply;
}

ServiceClient::ServiceClient(Params& params, Loader& loader, ServiceView& view, SystemText text)
    : params_(params), loader_(loader), view_(view), text_(std::move(text)),
      startServerIndex_(params.settings.serverIndex) {}

ServiceClient::~ServiceClient() = default;

TServerRec* ServiceClient::CurrentServer() {
    const std::int32_t i = params_.settings.serverIndex;
    if (i < 0 || static_cast<std::size_t>(i) >= params_.servers.size()) return nullptr;
    return &params_.servers[static_cast<std::size_t>(i)];
}

fs::path ServiceClient::TargetFile(std::uint8_t postType) const {
    const fs::path& dir = params_.paths.dataDir;
    if (postType == ptProgram) {
        // The file name part of the address, never a path of the server's choosing.
        const std::string& url = params_.remoteResources[rkProgram].path;
        std::string name = url.substr(url.find_last_of("/\\:") + 1);
        if (name.empty() || name == "." || name == "..") name = "Program.download";
        return dir / name;
    }
    if (const PostKind* kind = PostKindOf(postType); kind && !kind->fileName.empty())
        return dir / kind->fileName;
    return {};
}

fs::path ServiceClient::DownloadFile(std::uint8_t postType) const {
    if (postType == ptResourceList || postType == ptServerList) return params_.paths.tempFile;
    // Files the user already has are replaced only by a complete download.
    if (IsFileDownload(postType)) {
        fs::path file = TargetFile(postType);
        file += ".part";
        return file;
    }
    return TargetFile(postType);
}

void ServiceClient::Enqueue(bool atTail, std::uint8_t postType,
                            std::unique_ptr<TranslateItem> item, std::string postData) {
    // A request of this type in transfer is stopped first; its completion runs at once.
    if (inTransfer_ && inTransfer_->postType == postType && loader_.Busy()) loader_.Cancel();
    std::erase_if(queue_, [&](const std::unique_ptr<PostItem>& e) {
        if (e->postType != postType) return false;
        if (e.get() == inTransfer_) inTransfer_ = nullptr;
        return true;
    });
    auto entry = std::make_unique<PostItem>();
    entry->postType = postType;
    entry->postData = std::move(postData);
    entry->item = std::move(item);
    if (atTail)
        queue_.push_back(std::move(entry));
    else
        queue_.insert(queue_.begin(), std::move(entry));
    trace::Mark("queued");
    view_.PostSendNextPost();
}

void ServiceClient::SendNextPost() {
    if (sending_) return;
    {
        sending_ = true;
        ScopeExit clear([this] { sending_ = false; });
        view_.ProcessPendingMessages();
    }
    // While a completion is handled (a modal question may be open) its request is still the
    // head as far as the queue's rules go: nothing is sent before it has ended.
    if (completing_ > 0 || loader_.Busy() || queue_.empty()) return;

    PostItem& head = *queue_.front();
    if (head.postType >= ptCount) throw Error(std::string(kUnknownPostType));
    std::string url;
    if (head.postType == ptResourceList) {
        const TServerRec* server = CurrentServer();
        if (!server) return;
        url = server->path;
    } else {
        url = params_.remoteResources[KindOf(head.postType)].path;
    }
    const bool inMemory = head.postType == ptUserId || head.postType == ptLanguages ||
                          head.postType == ptTranslation;
    const fs::path file = inMemory ? fs::path{} : DownloadFile(head.postType);
    static const std::string kNoData;
    const std::string& postData = head.postType == ptTranslation ? head.postData : kNoData;

    // A loader may complete inside Load and the completion frees the entry: nothing of it is
    // read after Load but its address.
    const PostItem* const sent = &head;
    const bool translation = head.postType == ptTranslation && head.item;
    const std::uint8_t kind = translation ? head.item->kind : 0;
    inTransfer_ = &head;
    trace::Mark("send");
    try {
        loader_.Load(url, file, postData, DownloadLimit(head.postType));
    } catch (...) {
        if (inTransfer_ == sent) inTransfer_ = nullptr;
        throw;
    }
    if (translation && inTransfer_ == sent) view_.StartTranslatingIndicator(kind);
    trace::Mark("sent");
}

void ServiceClient::HttpLoaderComplete(RequestResult result) {
    trace::Mark("complete");
    PostItem* entry = inTransfer_;
    inTransfer_ = nullptr;
    Complete(entry, result);
}

void ServiceClient::Complete(PostItem* entry, RequestResult result) {
    view_.StopTranslatingIndicator();
    {
        Counter completing(completing_);
        try {
            if (entry && result != RequestResult::rrComplete && IsFileDownload(entry->postType))
                RemoveQuietly(DownloadFile(entry->postType));
            if (entry && result == RequestResult::rrError) {
                Fail(entry);
            } else if (entry && result == RequestResult::rrTooLarge) {
                // Like any corrupt reply: the old data stays, the server is not to blame.
                Remove(entry);
                Corrupted();
            } else if (entry && result == RequestResult::rrComplete) {
                // Taken out of the queue first: a handler may open a modal question, and the
                // entry must outlive whatever the user does meanwhile.
                std::unique_ptr<PostItem> owned;
                auto it = std::find_if(queue_.begin(), queue_.end(),
                                       [&](const auto& e) { return e.get() == entry; });
                if (it != queue_.end()) {
                    owned = std::move(*it);
                    queue_.erase(it);
                    Handle(*owned);
                }
            }
        } catch (...) {
            view_.ReportCurrentException();
        }
    }
    const TServerRec* server = CurrentServer();
    if (server && server->resourceFailed &&
        std::none_of(queue_.begin(), queue_.end(),
                     [](const auto& e) { return IsResourceRequest(e->postType); })) {
        SwitchServer();
        return;
    }
    view_.PostSendNextPost();
}

void ServiceClient::Fail(PostItem* entry) {
    TServerRec* server = CurrentServer();
    switch (entry->postType) {
        case ptResourceList:
            if (server) server->visited = true;
            Remove(entry);
            // No server left: what waits is failed too, without being sent.
            if (!SwitchServer() && !queue_.empty())
                Complete(queue_.front().get(), RequestResult::rrError);
            break;
        case ptTranslation:
            if (queue_.size() == 1 && queue_.front().get() == entry) {
                if (!SwitchServer()) {
                    // Out of the queue before the box: a translation asked for while it is open
                    // replaces nothing and is sent when it closes.
                    const std::unique_ptr<PostItem> failed = std::move(queue_.front());
                    queue_.erase(queue_.begin());
                    view_.ShowErrorMessage(kServiceUnavailable);
                }
            } else {
                auto it = std::find_if(queue_.begin(), queue_.end(),
                                       [&](const auto& e) { return e.get() == entry; });
                if (it != queue_.end()) std::rotate(it, it + 1, queue_.end());
            }
            break;
        default:
            Remove(entry);
            if (server) server->resourceFailed = true;
            break;
    }
}

void ServiceClient::Remove(const PostItem* entry) {
    std::erase_if(queue_, [&](const auto& e) { return e.get() == entry; });
}

void ServiceClient::Handle(PostItem& entry) {
    switch (entry.postType) {
        case ptResourceList: HandleResourceList(); break;
        case ptServerList: HandleServerList(); break;
        case ptUserId: HandleUserId(); break;
        case ptLanguages: HandleLanguages(); break;
        case ptTranslation:
            if (entry.item) view_.TranslationReply(*entry.item, loader_.Data());
            break;
        default:
            if (IsFileDownload(entry.postType)) HandleDownloadedFile(entry.postType);
            break;  // the program package: nothing
    }
}

void ServiceClient::RecordVersion(ResourceKind kind) {
    // Memory follows the file only once it is written.
    Resources local = params_.localResources;
    local[kind] = params_.remoteResources[kind];
    WriteResourceList(params_.paths.resourcesFile, local, text_.dateFormat);
    params_.localResources = std::move(local);
}

void ServiceClient::HandleResourceList() {
    const fs::path& temp = params_.paths.tempFile;
    TServerRec* server = CurrentServer();
    if (!LooksLikeResourceList(temp)) {
        // A broken list must not blank the addresses we have; the server is left instead.
        RemoveQuietly(temp);
        if (server) server->visited = server->resourceFailed = true;
        Corrupted();
    }
    ReadResourceList(temp, params_.remoteResources, text_.dateFormat);
    view_.EnableTranslate();
    RemoveQuietly(temp);
    RecordVersion(rkTranslation);
    server = CurrentServer();
    if (!server || server->visited) return;
    server->visited = true;

    const Resources& local = params_.localResources;
    const Resources& remote = params_.remoteResources;
    const auto older = [&](ResourceKind k) { return local[k].version < remote[k].version; };
    if (older(rkServerList)) Enqueue(true, ptServerList);
    if (older(rkProgram) && params_.settings.askUpdate) {
        if (view_.AskForUpdate() == kDialogYes) OpenDownloadPage();
        // The answer is acted on first; a settings file that cannot be written loses neither
        // it nor the requests below.
        try {
            view_.SaveSettings();
        } catch (...) {
            view_.ReportCurrentException();
        }
    }
    if (older(rkUserID) || params_.settings.userId.empty()) Enqueue(true, ptUserId);
    std::error_code ec;
    if (older(rkLanguages) || !fs::exists(params_.paths.languagesFile, ec))
        Enqueue(true, ptLanguages);
    if (older(rkTranslit) || !fs::exists(TargetFile(ptTranslit), ec)) Enqueue(true, ptTranslit);
    for (std::uint8_t t = 0; t < ptCount; ++t)
        if (kPostKinds[t].pane != PostPane::kNone) Enqueue(true, t);
}

void ServiceClient::HandleServerList() {
    const fs::path& temp = params_.paths.tempFile;
    Servers fresh;
    std::int32_t index = params_.settings.serverIndex;
    ReadServerList(temp, fresh, index, text_.fold);
    RemoveQuietly(temp);
    // A list without a server would leave the program unable to start: keep ours.
    if (fresh.empty()) return;
    // Written first: a failed write leaves the list in memory as the one on disk.
    WriteServerList(params_.paths.serversFile, fresh);
    params_.servers = std::move(fresh);
    params_.settings.serverIndex = index;
    if (startServerIndex_ < 0 ||
        static_cast<std::size_t>(startServerIndex_) >= params_.servers.size())
        startServerIndex_ = index;
    RecordVersion(rkServerList);
}

std::u16string_view ServiceClient::FramedPayload(std::uint8_t postType, std::u16string& text) {
    const std::string& data = loader_.Data();
    if (data.size() > kMaxFramedReply) Corrupted();
    text = text_.decode(data);
    return SplitReply(postType, text);
}

void ServiceClient::HandleUserId() {
    std::u16string text;
    const std::u16string_view payload = FramedPayload(ptUserId, text);
    // It is stored in the settings file: a line break would forge other keys.
    if (std::any_of(payload.begin(), payload.end(), [](char16_t c) { return c < 0x20; }))
        Corrupted();
    params_.settings.userId = text_.encode(payload);
    view_.SaveSettings();
    RecordVersion(rkUserID);
}

void ServiceClient::HandleLanguages() {
    std::u16string text;
    const std::u16string_view payload = FramedPayload(ptLanguages, text);
    LanguagePairs pairs = ParseLanguageReply(text_.encode(payload), text_.fold);
    // Written first: after a failed write the pairs shown, the pairs used to pick a direction
    // and the file are still the same old list.
    WriteLanguageList(params_.paths.languagesFile, pairs);
    params_.languagePairs = std::move(pairs);
    view_.LanguageListChanged();
    RecordVersion(rkLanguages);
}

void ServiceClient::HandleDownloadedFile(std::uint8_t postType) {
    const fs::path from = DownloadFile(postType), to = TargetFile(postType);
    std::error_code ec;
    const auto size = fs::file_size(from, ec);
    const PostPane pane = PaneOf(postType);
    const bool shown = pane != PostPane::kNone;
    if (shown && (ec || !Displayable(postType, from))) {
        // An empty or broken page or picture is not worth a box: the old one stays.
        RemoveQuietly(from);
        return;
    }
    if (ec || size == 0) {
        RemoveQuietly(from);
        Corrupted();
    }
    if (!ReplaceFileWith(from, to)) {
        RemoveQuietly(from);
        throw Error("Unable to write to " + PathText(to));
    }
    RecordVersion(KindOf(postType));
    if (pane == PostPane::kAd)
        view_.ReloadAdPane();
    else if (pane == PostPane::kLogo)
        view_.ReloadLogoPane();
    else if (postType == ptTranslit)
        view_.ReloadTranslitTable();
}

bool ServiceClient::SwitchServer() {
    if (TServerRec* server = CurrentServer()) server->resourceFailed = false;
    const auto n = static_cast<std::int32_t>(params_.servers.size());
    if (n == 0) return false;
    // A cycle must have a start inside the list, or it would never end.
    if (startServerIndex_ < 0 || startServerIndex_ >= n)
        startServerIndex_ = std::clamp(params_.settings.serverIndex, 0, n - 1);
    std::int32_t next = params_.settings.serverIndex + 1;
    if (next >= n || next < 0) next = 0;
    if (next == startServerIndex_) return false;
    Enqueue(false, ptResourceList);
    params_.settings.serverIndex = next;
    return true;
}

void ServiceClient::NetworkChanged(bool online) {
    if (!online) return;
    const TServerRec* server = CurrentServer();
    if (!server || server->visited) return;
    startServerIndex_ = params_.settings.serverIndex;
    if (queue_.empty() || queue_.front()->postType != ptResourceList)
        Enqueue(false, ptResourceList);
}

void ServiceClient::RequestTranslation(std::unique_ptr<TranslateItem> item,
                                       std::u16string_view textToSend) {
    startServerIndex_ = params_.settings.serverIndex;
    std::string body =
        BuildTranslationBody(kApplicationId, params_.settings.userId, item->direction, textToSend);
    Enqueue(true, ptTranslation, std::move(item), std::move(body));
}

void ServiceClient::OpenDownloadPage() {
    const std::string& url = params_.remoteResources[rkProgram].path;
    // A server must not make the shell start a program.
    if (IsOpenableLink(url, LinkSchemes::kWeb)) view_.OpenDownloadPage(url);
}

}  // namespace quill
