// Whole-file reads and atomic saves through the C runtime, wide paths on Windows.
#include "core/support/file_io.h"

#include <chrono>
#include <cstdio>
#include <memory>
#include <system_error>
#include <thread>

#include "core/support/error.h"

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace quill {
namespace {

// Deleter for FilePtr. unique_ptr skips the deleter for null, so fclose never sees a failed open.
struct FileCloser {
    void operator()(std::FILE* f) const noexcept { std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// Binary mode means bytes pass unchanged, with no newline translation on Windows. Returns null
// when the open is refused.
FilePtr OpenFile(const std::filesystem::path& path, bool write) {
#ifdef _WIN32
    return FilePtr(_wfopen(path.c_str(), write ? L"wb" : L"rb"));
#else
    return FilePtr(std::fopen(path.c_str(), write ? "wb" : "rb"));
#endif
}

// fflush moves the C runtime's buffer to the OS, then _commit or fsync asks the OS to put it on
// the device. Either failing gives false.
bool FlushToDisk(std::FILE* f) {
    if (std::fflush(f) != 0) return false;
#ifdef _WIN32
    return _commit(_fileno(f)) == 0;
#else
    return fsync(fileno(f)) == 0;
#endif
}

[[noreturn]] void ThrowUnableToWrite(const std::filesystem::path& path) {
    throw Error("Unable to write to " + PathText(path));
}

}  // namespace

std::string PathText(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

// Reads the size the filesystem reports, then keeps reading 4096-byte chunks only when that first
// read was full, so a file that grew is read to its end. For example, size 10 but now 5000 bytes
// reads as 10, 4096, 894, then 0.
std::string ReadWholeFile(const std::filesystem::path& path) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) return {};
    const std::uintmax_t size = std::filesystem::file_size(path, ec);
    if (ec || size > kMaxReadFileSize) return {};
    FilePtr f = OpenFile(path, false);
    if (!f) return {};
    std::string bytes;
    try {
        bytes.resize(static_cast<std::size_t>(size));
        std::size_t got = std::fread(bytes.data(), 1, bytes.size(), f.get());
        // The file may have grown or shrunk since its size was taken.
        bytes.resize(got);
        char chunk[4096];
        while (got == size && bytes.size() < kMaxReadFileSize) {
            const std::size_t more = std::fread(chunk, 1, sizeof chunk, f.get());
            if (more == 0) break;
            bytes.append(chunk, more);
        }
    } catch (const std::bad_alloc&) {
        return {};
    }
    // ferror tells a failed read from end of file. The chunk loop can pass the limit by up to one
    // chunk, which is caught here.
    if (std::ferror(f.get()) || bytes.size() > kMaxReadFileSize) return {};
    return bytes;
}

// The temporary file is the target's path plus ".saving", so it sits in the same directory as the
// target.
void SaveFileAtomic(const std::filesystem::path& path, std::string_view bytes) {
    std::filesystem::path temp = path;
    temp += ".saving";
    std::error_code ec;
    FilePtr f = OpenFile(temp, true);
    if (!f) ThrowUnableToWrite(path);
    bool written = std::fwrite(bytes.data(), 1, bytes.size(), f.get()) == bytes.size() &&
                   FlushToDisk(f.get());
    // release hands the FILE to fclose once, so FilePtr does not close it again. A failed close
    // counts as a failed write because buffered bytes may be lost.
    written = std::fclose(f.release()) == 0 && written;
    if (!written) {
        std::filesystem::remove(temp, ec);
        ThrowUnableToWrite(path);
    }
    if (!ReplaceFileWith(temp, path)) {
        std::filesystem::remove(temp, ec);
        ThrowUnableToWrite(path);
    }
}

// The error_code overload of rename reports failure in ec instead of throwing. On Windows, 20
// retries at 50 ms apart give up to 21 tries over about a second.
bool ReplaceFileWith(const std::filesystem::path& from, const std::filesystem::path& to) {
    std::error_code ec;
    std::filesystem::rename(from, to, ec);
#ifdef _WIN32
    // Windows refuses to replace a file that anyone has open, a virus scanner or indexer
    // reading it for a moment included; such a moment passes.
    for (int attempt = 0; ec && attempt < kReplaceAttempts; ++attempt) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        std::filesystem::rename(from, to, ec);
    }
#endif
    return !ec;
}

}  // namespace quill
