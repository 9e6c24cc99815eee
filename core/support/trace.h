// Opt-in timing marks for finding where a request's time goes. Off unless the environment
// variable QUILLON_TRACE names a file; then a mark is a clock read and a slot in a fixed table,
// and the table is written to that file when the program ends ("<steady ns> <step>" lines).
#pragma once

namespace quill::trace {

extern const bool g_enabled;
void Record(const char* step) noexcept;

// `step` must be a string literal (only its address is kept).
inline void Mark(const char* step) noexcept {
    if (g_enabled) [[unlikely]] Record(step);
}

}  // namespace quill::trace
