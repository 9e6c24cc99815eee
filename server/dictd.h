// Dictionaries in the dictd format: a sorted text index ("headword TAB offset TAB length", numbers
// in base 64) and the entries, plain or compressed with a random-access chunk table. The index is
// mapped and hashed at open; entries are inflated chunk by chunk when asked for.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace quill::server {

// A headword or query in look-up form: lower case, letters and digits only, words separated by
// one space ("Haus der Begegnung" and "haus  der begegnung!" both give "haus der begegnung").
// Punctuation inside a word is dropped, as the dictionaries' own indexes do ("l'eau" -> "leau").
std::string LookupKey(std::string_view text);

// UTF-8 case helpers for the gloss (whole code points, any script).
std::string ToLower(std::string_view text);
std::string ToUpper(std::string_view text);
std::string CapitalizeFirst(std::string_view text);
bool IsCapitalized(std::string_view word);  // first letter upper case
bool IsAllUpper(std::string_view word);     // two or more letters, none lower case

struct EntrySpan {
    std::uint64_t offset;
    std::uint32_t length;
};

class DictdFile {
public:
    // `base` is the path without ".index" / ".dict.dz" (or ".dict"); nullptr and *error when
    // either file is missing or unreadable.
    static std::unique_ptr<DictdFile> Open(const std::string& base, std::string* error);
    ~DictdFile();

    DictdFile(const DictdFile&) = delete;
    DictdFile& operator=(const DictdFile&) = delete;

    // The entries filed under a look-up key, in index order.
    std::vector<EntrySpan> Find(std::string_view key) const;
    // One entry's text; nullopt when the data is damaged. Safe from many threads.
    std::optional<std::string> Read(EntrySpan span) const;
    // Every entry of the index in index order (for building a reverse index), with the whole
    // data inflated once; nullopt when it is damaged.
    std::optional<std::vector<std::string>> ReadAll() const;
    std::size_t IndexLines() const { return lines_; }

private:
    DictdFile() = default;
    bool LoadIndex(const std::string& path, std::string* error);
    bool LoadData(const std::string& base, std::string* error);
    std::optional<std::string> Chunk(std::uint32_t number) const;
    std::shared_ptr<const std::string> CachedChunk(std::uint32_t number) const;
    std::optional<EntrySpan> ParseLine(std::uint32_t start, std::string_view* headword) const;

    // The index, mapped.
    const char* index_ = nullptr;
    std::size_t index_size_ = 0;
    std::size_t lines_ = 0;
    // Open addressing: (hash, line start + 1); 0 marks an empty slot.
    std::vector<std::uint64_t> slots_;

    // The data: plain, or chunks of chunk_length_ bytes compressed one by one.
    int data_fd_ = -1;
    bool compressed_ = false;
    std::uint32_t chunk_length_ = 0;
    std::vector<std::uint64_t> chunk_offsets_;  // file offset of each chunk, and the end

    // Recently inflated chunks: neighbouring look-ups tend to share them.
    static constexpr std::size_t kCachedChunks = 64;
    mutable std::mutex cache_mutex_;
    mutable std::unordered_map<std::uint32_t, std::shared_ptr<const std::string>> cache_;
    mutable std::deque<std::uint32_t> cache_order_;
};

}  // namespace quill::server
