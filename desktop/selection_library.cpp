#include "desktop/selection_library.h"

#include <thread>

#include "win/handle.h"
#include "win/text.h"
#include "core/support/error.h"

namespace quill {

namespace {
constexpr wchar_t kLibraryName[] = L"QuillLib.dll";
constexpr UINT WM_CAPTUREDONE = WM_APP + 40;
}  // namespace

struct SelectionCapture::Shared {
    SelectionCapture::Result result;
    // Exists while the copy may touch the clipboard; closed by the worker when it is done.
    KernelHandle noClipboard;
    HWND reply = nullptr;
};

SelectionCapture::SelectionCapture(const SelectionLibrary& library)
    : HandleComponent(L"SelectionCapture"), library_(library) {}

bool SelectionCapture::Start(Done done) {
    if (busy_) return false;
    auto shared = std::make_shared<Shared>();
    // The clipboard viewer ignores what a simulated copy does meanwhile.
    shared->noClipboard.reset(CreateEventW(nullptr, TRUE, TRUE, kNoClipboardEvent));
    shared->reply = Handle();
    std::thread([shared, &library = library_]() noexcept {
        try {
            shared->result.selected =
                library.GetSelection(shared->result.appName, shared->result.text);
        } catch (...) {
            shared->result = Result{};  // out of memory: no selection
        }
        shared->noClipboard.reset();
        // Gone when the program ended meanwhile: then nobody waits for the answer.
        PostMessageW(shared->reply, WM_CAPTUREDONE, 0, 0);
    }).detach();
    running_ = std::move(shared);
    done_ = std::move(done);
    busy_ = true;
    return true;
}

void SelectionCapture::HandleMessage(Message& message) {
    if (message.msg != WM_CAPTUREDONE) return DefaultHandler(message);
    message.result = 0;
    if (!busy_) return;
    busy_ = false;
    const std::shared_ptr<Shared> shared = std::move(running_);
    Done done = std::move(done_);
    if (done) done(shared->result);
}

bool ClipboardChangesIgnored() {
    return static_cast<bool>(KernelHandle(OpenEventW(SYNCHRONIZE, FALSE, kNoClipboardEvent)));
}

SelectionLibrary::SelectionLibrary(const std::wstring& folder) {
    // By full path, as Sysapi.dll: no library of this name elsewhere may be loaded.
    module_.reset(LoadLibraryExW((folder + kLibraryName).c_str(), nullptr,
                                 LOAD_WITH_ALTERED_SEARCH_PATH));
    if (!module_)
        throw Error("Unable to load " + WideToUtf8(folder + kLibraryName) +
                    ". Hot-key translation is not available; reinstall the program.");
    getSelection_ = reinterpret_cast<Call>(
        reinterpret_cast<void*>(GetProcAddress(module_.get(), "GetSelection")));
    if (!getSelection_) throw Error("QuillLib.dll has no function GetSelection.");
}

bool SelectionLibrary::GetSelection(char* appName, std::u16string& text) const {
    const char* ansi = nullptr;
    const wchar_t* wide = nullptr;
    // Called from a worker: the library stays loaded for the call even if the program is
    // ending and lets go of it meanwhile.
    const Call call = getSelection_;
    HMODULE pin = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                       reinterpret_cast<LPCWSTR>(reinterpret_cast<void*>(call)), &pin);
    const ModuleHandle unpin(pin);
    if (!call(appName, &ansi, &wide)) return false;
    // The library keeps its texts; only the wide one is used, and copied at once.
    text = wide ? std::u16string(reinterpret_cast<const char16_t*>(wide)) : std::u16string();
    return true;
}

}  // namespace quill
