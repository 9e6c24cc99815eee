// What the service client needs of an HTTP loader: one transfer at a time, its body to memory
// or to a file, and exactly one completion per request.
#pragma once
#include <filesystem>
#include <string>

namespace quill {

enum class RequestResult { rrError, rrComplete, rrCancel };

class Loader {
public:
    virtual ~Loader() = default;
    virtual bool Busy() const = 0;
    // Starts a transfer: a POST when postData is not empty, the body into `file` when it is
    // not empty (nothing of it left behind after a failure), else into Data().
    virtual void Load(const std::string& url, const std::filesystem::path& file,
                      const std::string& postData) = 0;
    // Stops the transfer; its completion with rrCancel is raised before this returns.
    virtual void Cancel() = 0;
    // The body of the last in-memory transfer.
    virtual const std::string& Data() const = 0;
};

}  // namespace quill
