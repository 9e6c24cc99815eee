// Whole-file reads and atomic replacement of small text files beside the program.
#pragma once
#include <filesystem>
#include <string>
#include <string_view>

namespace quill {

// Files larger than this are junk, never settings or lists: they read as empty.
inline constexpr std::uintmax_t kMaxReadFileSize = 128u * 1024u * 1024u;

// The whole content as bytes; a missing, unreadable or oversized file reads as empty.
std::string ReadWholeFile(const std::filesystem::path& path);

// Writes the bytes to a temporary file beside the target, flushes it to disk and then replaces
// the target, so a crash or a full disk never leaves a half-written file. Throws
// quill::Error("Unable to write to <path>") when any step is refused; the target is then intact.
void SaveFileAtomic(const std::filesystem::path& path, std::string_view bytes);

// Renames from over to; on Windows a target that another program holds open is tried again for
// about a second before giving up. False when refused; from is then left where it was.
inline constexpr int kReplaceAttempts = 20;
bool ReplaceFileWith(const std::filesystem::path& from, const std::filesystem::path& to);

// The path as UTF-8 text for messages.
std::string PathText(const std::filesystem::path& path);

}  // namespace quill
