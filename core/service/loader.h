// What the service client needs of an HTTP loader: one transfer at a time, its body to memory
// or to a file, and exactly one completion per request.
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>

namespace quill {

// rrTooLarge: the announced length or the bytes read passed the request's limit; the transfer
// stopped there and kept nothing.
enum class RequestResult { rrError, rrComplete, rrCancel, rrTooLarge };

class Loader {
public:
    virtual ~Loader() = default;
    virtual bool Busy() const = 0;
    // Starts a transfer: a POST when postData is not empty, the body into `file` when it is
    // not empty (nothing of it left behind after a failure), else into Data(). A body longer
    // than maxSize bytes ends the transfer with rrTooLarge.
    virtual void Load(const std::string& url, const std::filesystem::path& file,
                      const std::string& postData, std::uint64_t maxSize) = 0;
    // Stops the transfer; its completion with rrCancel is raised before this returns.
    virtual void Cancel() = 0;
    // The body of the last in-memory transfer.
    virtual const std::string& Data() const = 0;
};

}  // namespace quill
