// The error type the program raises for conditions the user is told about.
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
