// The error type the program raises for conditions the user is told about. Its message is
// UTF-8 text; the Windows layer converts it where it shows or hands it on.
#pragma once
#include <stdexcept>
#include <string>

namespace quill {

class Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
    // Name handed to crash reports.
    virtual const char* className() const noexcept { return "Exception"; }
};

}  // namespace quill
