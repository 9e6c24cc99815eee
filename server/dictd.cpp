// dictd files: the index mapped and hashed, the data read by chunk through zlib, and the UTF-8
// case and key helpers the dictionaries and the gloss share.
#include "server/dictd.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>
#include <zlib.h>

#include <cstring>

namespace quill::server {
namespace {

// Entries and chunks beyond these are damage, not dictionary text.
constexpr std::uint32_t kMaxEntry = 1 << 20;
// Chunk refuses any compressed chunk larger than this, just as ParseLine and Read refuse entries
// longer than kMaxEntry.
constexpr std::uint32_t kMaxChunk = 1 << 20;
// A key's entries read at most (a word's senses fit), and the longest probe in the table (the
// hash is good; a longer chain means a hostile index, whose extra keys are dropped).
constexpr std::size_t kMaxEntriesPerKey = 1000;
// Insertion in LoadIndex and the probe loop in Find both stop at about this many slots, so a key
// dropped for a long chain is also never searched past that point.
constexpr std::size_t kMaxProbes = 4096;

// U8_APPEND writes one to four bytes; a value it cannot encode, such as a surrogate, sets error,
// and nothing is added.
void AppendCodePoint(std::string& out, UChar32 c) {
    char buffer[4];
    int32_t length = 0;
    UBool error = false;
    U8_APPEND(reinterpret_cast<uint8_t*>(buffer), length, 4, c, error);
    if (!error) out.append(buffer, static_cast<std::size_t>(length));
}

// Calls f(code point) for each code point; bytes that are not UTF-8 come as U+FFFD.
template <class F>
void ForEachCodePoint(std::string_view text, F&& f) {
    const auto* s = reinterpret_cast<const uint8_t*>(text.data());
    int32_t length = static_cast<int32_t>(text.size());
    for (int32_t i = 0; i < length;) {
        UChar32 c;
        U8_NEXT(s, i, length, c);
        // U8_NEXT has already moved i past the sequence, even a malformed one, and gives a
        // negative c for malformed input.
        f(c < 0 ? 0xFFFD : c);
    }
}

bool IsWordChar(UChar32 c) {
    // Combining marks count as word characters, so accents written as separate marks stay in keys.
    return u_isalnum(c) || (U_GET_GC_MASK(c) & U_GC_M_MASK) != 0;
}

template <class Map>
std::string MapCase(std::string_view text, Map map) {
    std::string out;
    out.reserve(text.size());
    // Each code point maps to exactly one code point, but the byte length may change when the
    // mapped letter encodes longer or shorter.
    ForEachCodePoint(text, [&](UChar32 c) { AppendCodePoint(out, map(c)); });
    return out;
}

// dictd's numbers: base 64 with its usual alphabet, most significant digit first.
std::optional<std::uint64_t> Base64Number(std::string_view digits) {
    // Ten base-64 digits hold 60 bits, so n cannot overflow; "B" is 1 and "BA" is 64.
    if (digits.empty() || digits.size() > 10) return std::nullopt;
    std::uint64_t n = 0;
    for (char c : digits) {
        int v;
        if (c >= 'A' && c <= 'Z') v = c - 'A';
        else if (c >= 'a' && c <= 'z') v = c - 'a' + 26;
        else if (c >= '0' && c <= '9') v = c - '0' + 52;
        else if (c == '+') v = 62;
        else if (c == '/') v = 63;
        else return std::nullopt;
        n = n * 64 + static_cast<std::uint64_t>(v);
    }
    return n;
}

// Lower-case ASCII letters and digits, words split by single spaces: LookupKey leaves it as it is.
bool IsPlainKey(std::string_view key) {
    // LookupKey returns such a string unchanged, since it has no capitals, no leading or trailing
    // blank and no run of blanks, so LoadIndex can skip rebuilding it.
    if (key.empty() || key.front() == ' ' || key.back() == ' ') return false;
    char previous = 0;
    for (char c : key) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || (c == ' ' && previous != ' ');
        if (!ok) return false;
        previous = c;
    }
    return true;
}

std::uint64_t Hash(std::string_view key) {
    // FNV-1a 64-bit: the offset basis, then xor and multiply by the prime for each byte.
    std::uint64_t h = 1469598103934665603ULL;
    for (unsigned char c : key) h = (h ^ c) * 1099511628211ULL;
    return h;
}

bool ReadAt(int fd, void* buffer, std::size_t size, std::uint64_t offset) {
    auto* p = static_cast<char*>(buffer);
    while (size > 0) {
        // pread leaves the descriptor's file position alone, so concurrent readers of the same
        // descriptor do not disturb each other.
        ssize_t got = pread(fd, p, size, static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR) continue;
        // End of file before size bytes are read fails, as does any error other than EINTR.
        if (got <= 0) return false;
        p += got;
        size -= static_cast<std::size_t>(got);
        offset += static_cast<std::uint64_t>(got);
    }
    return true;
}

// One chunk: raw deflate data that ends at a full flush.
std::optional<std::string> Inflate(const std::string& compressed, std::uint32_t expected) {
    z_stream z{};
    // Negative window bits select raw deflate without a zlib header.
    if (inflateInit2(&z, -MAX_WBITS) != Z_OK) return std::nullopt;
    // The buffer holds one full uncompressed chunk; a shorter last chunk is cut down to the bytes
    // actually produced.
    std::string out(expected, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data()));
    z.avail_in = static_cast<uInt>(compressed.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    int rc = inflate(&z, Z_SYNC_FLUSH);
    std::size_t produced = out.size() - z.avail_out;
    inflateEnd(&z);
    // Z_BUF_ERROR is accepted along with success, and whatever was produced up to that point is
    // kept.
    if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) return std::nullopt;
    out.resize(produced);
    return out;
}

}  // namespace

// E.g. "  New   York!" becomes "new york"; punctuation is dropped without splitting a word, so
// "rock'n'roll" becomes "rocknroll".
std::string LookupKey(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    bool space = false;
    // A pending space is written only before the next word character and only after some output,
    // so leading blanks, trailing blanks and runs of blanks never appear in the key.
    auto add = [&](auto&& append) {
        if (space && !out.empty()) out += ' ';
        space = false;
        append();
    };
    for (std::size_t i = 0; i < text.size();) {
        unsigned char b = static_cast<unsigned char>(text[i]);
        if (b < 0x80) {  // most keys are ASCII
            const bool lower = (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9');
            // ASCII capitals fold by adding 32; other ASCII punctuation is dropped and does not
            // separate words.
            if (lower || (b >= 'A' && b <= 'Z')) {
                add([&] { out += static_cast<char>(lower ? b : b + ('a' - 'A')); });
            } else if (b == ' ' || b == '\t' || b == '\n' || b == '\r') {
                space = true;
            }
            ++i;
            continue;
        }
        // Cyrillic capitals and small letters, the bulk of the rest, without a table look-up.
        if ((b == 0xD0 || b == 0xD1) && i + 1 < text.size()) {
            unsigned char c = static_cast<unsigned char>(text[i + 1]);
            char pair[2] = {0, 0};
            if (b == 0xD0 && c >= 0x90 && c <= 0x9F) {  // А..П
                pair[0] = '\xD0', pair[1] = static_cast<char>(c + 0x20);
            } else if (b == 0xD0 && c >= 0xA0 && c <= 0xAF) {  // Р..Я
                pair[0] = '\xD1', pair[1] = static_cast<char>(c - 0x20);
            } else if ((b == 0xD0 && c >= 0xB0 && c <= 0xBF) || (b == 0xD1 && c >= 0x80 && c <= 0x8F) ||
                       (b == 0xD1 && c == 0x91)) {  // а..я, ё
                pair[0] = static_cast<char>(b), pair[1] = static_cast<char>(c);
            } else if (b == 0xD0 && c == 0x81) {  // Ё
                pair[0] = '\xD1', pair[1] = '\x91';
            }
            if (pair[0]) {
                add([&] { out.append(pair, 2); });
                i += 2;
                continue;
            }
        }
        // General path: U8_NEXT decodes one code point and moves at past it; a malformed sequence
        // comes back negative and is skipped.
        const auto* s = reinterpret_cast<const uint8_t*>(text.data());
        int32_t at = static_cast<int32_t>(i), length = static_cast<int32_t>(text.size());
        UChar32 c;
        U8_NEXT(s, at, length, c);
        i = static_cast<std::size_t>(at);
        if (c < 0) continue;
        if (IsWordChar(c)) {
            add([&] { AppendCodePoint(out, u_tolower(c)); });
        } else if (u_isUWhiteSpace(c)) {
            space = true;
        }
    }
    return out;
}

// Whole-string case mapping, code point by code point; malformed bytes come out as U+FFFD.
std::string ToLower(std::string_view text) { return MapCase(text, u_tolower); }
std::string ToUpper(std::string_view text) { return MapCase(text, u_toupper); }

std::string CapitalizeFirst(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    bool done = false;
    ForEachCodePoint(text, [&](UChar32 c) {
        // Only the first letter changes, to title case, and non-letters before it pass through, so
        // "¿qué" becomes "¿Qué".
        if (!done && u_isalpha(c)) {
            c = u_totitle(c);
            done = true;
        }
        AppendCodePoint(out, c);
    });
    return out;
}

bool IsCapitalized(std::string_view word) {
    bool first = true, upper = false;
    ForEachCodePoint(word, [&](UChar32 c) {
        // Decided by the first letter alone; a word with no letters counts as not capitalized.
        if (first && u_isalpha(c)) {
            upper = u_isupper(c) || u_istitle(c);
            first = false;
        }
    });
    return upper;
}

bool IsAllUpper(std::string_view word) {
    int letters = 0;
    bool lower = false;
    ForEachCodePoint(word, [&](UChar32 c) {
        if (!u_isalpha(c)) return;
        ++letters;
        if (u_islower(c)) lower = true;
    });
    // Needs at least two letters and no lower-case one: "NATO" passes, while "A" and "X-1" do not;
    // digits and marks count neither way.
    return letters >= 2 && !lower;
}

std::unique_ptr<DictdFile> DictdFile::Open(const std::string& base, std::string* error) {
    std::unique_ptr<DictdFile> file(new DictdFile);
    // The index loads first; if either step fails, the unique_ptr destroys the partly loaded file,
    // and its destructor unmaps and closes what was opened.
    if (!file->LoadIndex(base + ".index", error) || !file->LoadData(base, error)) return nullptr;
    return file;
}

DictdFile::~DictdFile() {
    if (index_) munmap(const_cast<char*>(index_), index_size_);
    if (data_fd_ >= 0) close(data_fd_);
}

bool DictdFile::LoadIndex(const std::string& path, std::string* error) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    // An empty index fails, and one over 2 GiB is refused so that every line offset plus one fits
    // in the 32-bit low half of a slot.
    if (fd < 0 || fstat(fd, &st) != 0 || st.st_size <= 0 || st.st_size > (1LL << 31)) {
        if (fd >= 0) close(fd);
        if (error) *error = "cannot read " + path;
        return false;
    }
    index_size_ = static_cast<std::size_t>(st.st_size);
    // MAP_POPULATE reads the pages in at once, and closing fd afterwards leaves the mapping valid.
    void* map = mmap(nullptr, index_size_, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
    close(fd);
    if (map == MAP_FAILED) {
        if (error) *error = "cannot map " + path;
        index_size_ = 0;
        return false;
    }
    index_ = static_cast<const char*>(map);

    const char* end = index_ + index_size_;
    for (const char* p = index_; (p = static_cast<const char*>(std::memchr(p, '\n', end - p)));
         ++p) {
        // lines_ counts lines here only to size the table; it is reset to the number of stored
        // keys at the end.
        ++lines_;
    }
    ++lines_;  // a last line without its line break
    // Capacity is the least power of two from 16 up that is at least twice the line count, e.g. a
    // count of 10 gives 32, so the table stays at most half full and mask can replace a modulo.
    std::size_t capacity = 16;
    while (capacity < lines_ * 2) capacity <<= 1;
    slots_.assign(capacity, 0);
    const std::uint64_t mask = capacity - 1;
    std::size_t count = 0;
    std::string key_buffer, previous_key;
    for (const char* line = index_; line < end;) {
        const char* next = static_cast<const char*>(std::memchr(line, '\n', end - line));
        if (!next) next = end;
        // A line with no tab, such as a blank line, adds no key.
        const char* tab = static_cast<const char*>(std::memchr(line, '\t', next - line));
        if (tab) {
            // Most index keys are already in look-up form; only the others are rebuilt.
            std::string_view raw(line, tab - line);
            if (!IsPlainKey(raw)) {
                // key_buffer is reused for every line and key may view it, which is why
                // previous_key copies it below.
                key_buffer = LookupKey(raw);
                raw = key_buffer;
            }
            std::string_view key = raw;
            // A sorted index files a headword's entries on neighbouring lines: only the first
            // goes into the table and Find reads on from it, so a key with thousands of entries
            // costs no long probe chain.
            const bool repeat = key == previous_key;
            // An empty key, from a headword of only punctuation, is never filed, and a repeat of
            // the line above is skipped because Find reaches it by reading on.
            if (!key.empty() && !repeat) {
                // The high half holds the hash, the low half where the line starts.
                std::uint64_t h = Hash(key) >> 32;
                std::uint64_t slot = h & mask;
                std::size_t probes = 0;
                while (slots_[slot] && ++probes < kMaxProbes) slot = (slot + 1) & mask;
                // If the chain reached kMaxProbes with every slot in it full, the key is dropped
                // and count does not grow.
                if (!slots_[slot]) {
                    // The stored offset is the line start plus one, so a slot value of 0 means
                    // empty even for the line at offset 0.
                    slots_[slot] = (h << 32) | static_cast<std::uint64_t>(line - index_ + 1);
                    ++count;
                }
            }
            // Copied rather than viewed, since key may point into key_buffer, which the next line
            // overwrites.
            previous_key.assign(key);
        }
        line = next + 1;
    }
    // From here on lines_ holds the number of keys in the table, not the number of lines.
    lines_ = count;
    return true;
}

bool DictdFile::LoadData(const std::string& base, std::string* error) {
    std::string path = base + ".dict.dz";
    // The dictzip file is tried first; the plain ".dict" file is the fallback and needs no header
    // parsing.
    data_fd_ = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (data_fd_ < 0) {
        path = base + ".dict";
        data_fd_ = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (data_fd_ < 0) {
            if (error) *error = "cannot read " + base + ".dict.dz";
            return false;
        }
        // compressed_ stays false, so Read takes an entry straight from its byte offset in this
        // file.
        return true;  // plain text
    }
    auto bad = [&](const char* why) {
        if (error) *error = path + ": " + why;
        return false;
    };
    // gzip header with the chunk table in its extra field (subfield "RA").
    unsigned char head[12];
    // gzip header: magic 1f 8b, method 8 (deflate), and flag bit 4 (FEXTRA), which must be set for
    // the chunk table to be present.
    if (!ReadAt(data_fd_, head, sizeof head, 0) || head[0] != 0x1f || head[1] != 0x8b ||
        head[2] != 8 || !(head[3] & 4)) {
        return bad("not a dictzip file");
    }
    const unsigned flags = head[3];
    // Bytes 10 and 11 are the little-endian length of the extra field that follows the 12 fixed
    // bytes.
    const std::size_t extra_length = head[10] | (head[11] << 8);
    std::string extra(extra_length, '\0');
    if (!ReadAt(data_fd_, extra.data(), extra_length, 12)) return bad("truncated header");
    bool found = false;
    std::uint64_t data_start = 12 + extra_length;
    std::vector<std::uint32_t> sizes;
    for (std::size_t at = 0; at + 4 <= extra_length;) {
        const auto* x = reinterpret_cast<const unsigned char*>(extra.data()) + at;
        // Each subfield is two ID bytes and a two-byte little-endian length; a subfield that
        // overruns the field ends the scan.
        std::size_t length = x[2] | (x[3] << 8);
        if (at + 4 + length > extra_length) break;
        // RA data: version, uncompressed chunk length and chunk count, each two bytes, then one
        // two-byte compressed size per chunk.
        if (x[0] == 'R' && x[1] == 'A' && length >= 6) {
            unsigned version = x[4] | (x[5] << 8);
            chunk_length_ = x[6] | (x[7] << 8);
            std::size_t count = x[8] | (x[9] << 8);
            // The check length >= 6 + 2 * count keeps every size read inside this subfield.
            if (version != 1 || chunk_length_ == 0 || length < 6 + 2 * count) {
                return bad("unknown chunk table");
            }
            for (std::size_t i = 0; i < count; ++i) {
                sizes.push_back(x[10 + 2 * i] | (x[11 + 2 * i] << 8));
            }
            found = true;
        }
        at += 4 + length;
    }
    if (!found) return bad("no chunk table");
    // Skip the name, the comment and the header check that may follow.
    auto skip_string = [&]() {
        char c = 1;
        while (c) {
            if (!ReadAt(data_fd_, &c, 1, data_start++)) return false;
        }
        return true;
    };
    // Flag bits 8 and 16 mark a zero-terminated name and comment, and bit 2 a two-byte header
    // check, all lying before the compressed data.
    if ((flags & 8) && !skip_string()) return bad("truncated header");
    if ((flags & 16) && !skip_string()) return bad("truncated header");
    if (flags & 2) data_start += 2;
    chunk_offsets_.reserve(sizes.size() + 1);
    chunk_offsets_.push_back(data_start);
    // Offsets are cumulative: a data_start of 100 and sizes 50 and 60 give 100, 150, 210, one more
    // offset than chunks, so chunk n lies between offsets n and n+1.
    for (std::uint32_t size : sizes) chunk_offsets_.push_back(chunk_offsets_.back() + size);
    compressed_ = true;
    return true;
}

std::optional<EntrySpan> DictdFile::ParseLine(std::uint32_t start,
                                             std::string_view* headword) const {
    std::string_view rest(index_ + start, index_size_ - start);
    rest = rest.substr(0, rest.find('\n'));
    // A line is "headword TAB offset TAB length", with both numbers in dictd base 64; a line
    // missing either tab is rejected.
    std::size_t tab1 = rest.find('\t');
    std::size_t tab2 = tab1 == std::string_view::npos ? tab1 : rest.find('\t', tab1 + 1);
    if (tab2 == std::string_view::npos) return std::nullopt;
    std::string_view length_digits = rest.substr(tab2 + 1);
    // Some indexes add fields after the length.
    length_digits = length_digits.substr(0, length_digits.find('\t'));
    // Drops a carriage return left by CR LF line ends.
    if (!length_digits.empty() && length_digits.back() == '\r') length_digits.remove_suffix(1);
    auto offset = Base64Number(rest.substr(tab1 + 1, tab2 - tab1 - 1));
    auto length = Base64Number(length_digits);
    // An entry longer than kMaxEntry is rejected like a malformed line.
    if (!offset || !length || *length > kMaxEntry) return std::nullopt;
    if (headword) *headword = rest.substr(0, tab1);
    return EntrySpan{*offset, static_cast<std::uint32_t>(*length)};
}

std::vector<EntrySpan> DictdFile::Find(std::string_view key) const {
    std::vector<EntrySpan> found;
    // The key must already be in LookupKey form, since the table holds only such keys.
    if (key.empty() || slots_.empty()) return found;
    const std::uint64_t mask = slots_.size() - 1;
    const std::uint64_t h = Hash(key) >> 32;
    std::size_t probes = 0;
    for (std::uint64_t slot = h & mask; slots_[slot] && probes++ < kMaxProbes;
         slot = (slot + 1) & mask) {
        // A different top half cannot be this key; an equal one may still belong to another key,
        // which the headword comparison below catches.
        if ((slots_[slot] >> 32) != h) continue;
        // This line and the neighbours filed under the same key.
        std::size_t start = static_cast<std::size_t>(slots_[slot] & 0xFFFFFFFFu) - 1;
        while (start < index_size_ && found.size() < kMaxEntriesPerKey) {
            std::string_view headword;
            auto span = ParseLine(static_cast<std::uint32_t>(start), &headword);
            // Stops at the first line whose headword has another key or that does not parse; for a
            // slot that only shares the hash, this is its very first line.
            if (!span || LookupKey(headword) != key) break;
            found.push_back(*span);
            const void* nl = std::memchr(index_ + start, '\n', index_size_ - start);
            if (!nl) break;
            // Moves on to the start of the next line.
            start = static_cast<const char*>(nl) - index_ + 1;
        }
    }
    return found;
}

std::optional<std::string> DictdFile::Chunk(std::uint32_t number) const {
    // Chunk n needs both its own offset and the next one, so n must be below the number of offsets
    // minus one.
    if (number + 1 >= chunk_offsets_.size()) return std::nullopt;
    std::uint64_t size = chunk_offsets_[number + 1] - chunk_offsets_[number];
    if (size > kMaxChunk) return std::nullopt;
    std::string compressed(size, '\0');
    if (!ReadAt(data_fd_, compressed.data(), size, chunk_offsets_[number])) return std::nullopt;
    // Inflate sizes its output to chunk_length_, the uncompressed length of each chunk; only the
    // last may be shorter.
    return Inflate(compressed, chunk_length_);
}

std::shared_ptr<const std::string> DictdFile::CachedChunk(std::uint32_t number) const {
    {
        std::lock_guard lock(cache_mutex_);
        // The lock covers only the look-up, so inflating happens outside it and does not block
        // other readers.
        auto it = cache_.find(number);
        if (it != cache_.end()) return it->second;
    }
    auto text = Chunk(number);
    if (!text) return nullptr;
    auto chunk = std::make_shared<const std::string>(std::move(*text));
    std::lock_guard lock(cache_mutex_);
    // Two threads may inflate the same chunk at once; emplace keeps the first copy, and the other
    // copy serves only its own caller.
    if (cache_.emplace(number, chunk).second) {
        cache_order_.push_back(number);
        // Evicts in insertion order: a cache hit does not move a chunk, so the oldest inserted
        // chunk goes first once the count exceeds kCachedChunks.
        if (cache_order_.size() > kCachedChunks) {
            cache_.erase(cache_order_.front());
            cache_order_.pop_front();
        }
    }
    return chunk;
}

std::optional<std::string> DictdFile::Read(EntrySpan span) const {
    if (span.length > kMaxEntry) return std::nullopt;
    // For an uncompressed file the span is a direct byte range of the ".dict" file.
    if (!compressed_) {
        std::string out(span.length, '\0');
        if (!ReadAt(data_fd_, out.data(), span.length, span.offset)) return std::nullopt;
        return out;
    }
    std::string out;
    std::uint64_t at = span.offset, end = span.offset + span.length;
    while (at < end) {
        // Entry offsets count uncompressed text: with a chunk_length_ of 1000, a span at 1990 of
        // length 30 reads 10 bytes from chunk 1 at 990, then 20 from chunk 2 at 0.
        auto chunk = CachedChunk(static_cast<std::uint32_t>(at / chunk_length_));
        std::uint64_t within = at % chunk_length_;
        // A failed chunk, or an offset past the end of a short last chunk, fails the whole entry.
        if (!chunk || within >= chunk->size()) return std::nullopt;
        std::size_t take = static_cast<std::size_t>(
            std::min<std::uint64_t>(end - at, chunk->size() - within));
        out.append(*chunk, static_cast<std::size_t>(within), take);
        at += take;
    }
    return out;
}

std::optional<std::vector<std::string>> DictdFile::ReadAll() const {
    std::string data;
    if (compressed_) {
        // Inflates every chunk in order, without the cache, to rebuild the whole text.
        for (std::uint32_t i = 0; i + 1 < chunk_offsets_.size(); ++i) {
            auto chunk = Chunk(i);
            if (!chunk) return std::nullopt;
            data += *chunk;
        }
    } else {
        struct stat st {};
        // Refuses plain data over 1 GiB rather than reading it whole.
        if (fstat(data_fd_, &st) != 0 || st.st_size > (1LL << 30)) return std::nullopt;
        data.resize(static_cast<std::size_t>(st.st_size));
        if (!ReadAt(data_fd_, data.data(), data.size(), 0)) return std::nullopt;
    }
    std::vector<std::string> entries;
    const char* end = index_ + index_size_;
    for (const char* line = index_; line < end;) {
        const char* next = static_cast<const char*>(std::memchr(line, '\n', end - line));
        if (!next) next = end;
        // Parses every index line, repeated headwords included, so entries follow index order;
        // lines that fail to parse or point past the data are skipped.
        auto span = ParseLine(static_cast<std::uint32_t>(line - index_), nullptr);
        if (span && span->offset + span->length <= data.size()) {
            entries.emplace_back(data, static_cast<std::size_t>(span->offset), span->length);
        }
        line = next + 1;
    }
    return entries;
}

}  // namespace quill::server
