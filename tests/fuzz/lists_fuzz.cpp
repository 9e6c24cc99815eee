// Any bytes as the server, resource and language list files: what is read writes and reads
// back the same, and reading is bounded (a language list never passes 30 directions).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/config/ini_file.h"
#include "core/config/lists.h"
#include "core/support/file_io.h"
#include "fuzz_files.h"

namespace {

// True when both lists have the same length and each position agrees on path and rank; only those
// two fields are compared.
bool SameServers(const quill::Servers& a, const quill::Servers& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i].path != b[i].path || a[i].rank != b[i].rank) return false;
    return true;
}

// Walks the entries of `a` in order and compares path, version, date and description at each
// position.
bool SameResources(const quill::Resources& a, const quill::Resources& b) {
    for (std::size_t k = 0; k < a.size(); ++k)
        if (a[k].path != b[k].path || a[k].version != b[k].version || a[k].date != b[k].date ||
            a[k].description != b[k].description)
            return false;
    return true;
}

// True when both lists have the same length and each position agrees on both language names and
// both direction codes.
bool SamePairs(const quill::LanguagePairs& a, const quill::LanguagePairs& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i].leftLanguage != b[i].leftLanguage || a[i].rightLanguage != b[i].rightLanguage ||
            a[i].toLeftCode != b[i].toLeftCode || a[i].toRightCode != b[i].toRightCode)
            return false;
    return true;
}

// What writing over a file holding `bytes` leaves in it: the writers start from the file.
template <class Write>
std::string Saved(const std::string& bytes, Write write) {
    // Parsing the original input first means the write lands on top of whatever the input already
    // held, so the result can be compared byte for byte with what a file writer leaves in a copy
    // of the input.
    quill::IniFile ini{bytes};
    write(ini);
    return ini.Serialize();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    // One parsed model of the input serves all three list readers.
    const quill::IniFile ini{bytes};
    const bool throughFile = fuzz::ThroughFile(bytes);
    // About one input in 64 is also written to disk once, as "list.ini", and read back by each
    // file reader.
    const auto file = throughFile ? fuzz::WriteInput("list.ini", bytes) : std::filesystem::path();
    const quill::DateFormat formats[] = {
        {}, {quill::DateOrder::MDY, false, false, false}, {quill::DateOrder::YMD, true, false, true}};
    // The input's length picks the date form. For example, size 7 gives 7 % 3 = 1, the
    // month-day-year form.
    const quill::DateFormat& format = formats[size % 3];

    quill::Servers servers;
    // The starting index runs from -1 to 5, so the reader also sees negative indexes and indexes
    // past the list. For example, size 10 gives 10 % 7 - 1 = 2.
    const std::int32_t indexBefore = static_cast<std::int32_t>(size % 7) - 1;
    std::int32_t index = indexBefore;
    quill::ReadServerList(ini, servers, index);
    if (!servers.empty()) {
        // Whatever index it started with, a reader that found servers must leave it pointing
        // inside the list.
        if (index < 0 || static_cast<std::size_t>(index) >= servers.size()) std::abort();
        // The selected path is kept so the round trip can show that the index still picks the same
        // server.
        const std::string path = servers[static_cast<std::size_t>(index)].path;
        const std::string saved =
            Saved(bytes, [&](quill::IniFile& out) { quill::WriteServerList(out, servers); });
        quill::Servers again;
        quill::ReadServerList(quill::IniFile{saved}, again, index);
        if (!SameServers(servers, again) || again[static_cast<std::size_t>(index)].path != path)
            std::abort();
        if (throughFile) {
            const auto copy = fuzz::WriteInput("servers.ini", bytes);
            // The file writer over a fresh copy of the input must leave exactly the bytes of the
            // in-memory save.
            quill::WriteServerList(copy, servers);
            if (quill::ReadWholeFile(copy) != saved) std::abort();
        }
    }
    if (throughFile) {
        quill::Servers fromFile;
        std::int32_t fileIndex = indexBefore;
        // This also runs when no server was read: the file reader must then agree with the memory
        // reader on an empty list and on the index it left.
        quill::ReadServerList(file, fromFile, fileIndex);
        if (!SameServers(fromFile, servers) || fileIndex != index) std::abort();
    }

    quill::Resources resources;
    quill::ReadResourceList(ini, resources, format);
    const std::string savedResources = Saved(
        bytes, [&](quill::IniFile& out) { quill::WriteResourceList(out, resources, format); });
    quill::Resources again;
    quill::ReadResourceList(quill::IniFile{savedResources}, again, format);
    if (!SameResources(resources, again)) std::abort();
    if (throughFile) {
        quill::Resources fromFile;
        quill::ReadResourceList(file, fromFile, format);
        if (!SameResources(fromFile, resources)) std::abort();
        const auto copy = fuzz::WriteInput("resources.ini", bytes);
        quill::WriteResourceList(copy, resources, format);
        if (quill::ReadWholeFile(copy) != savedResources) std::abort();
    }

    quill::LanguagePairs pairs;
    quill::ReadLanguageList(ini, pairs);
    std::size_t directions = 0;
    // Each pair adds one direction per non-empty code. For example, a pair with both codes counts
    // 2.
    for (const auto& p : pairs) directions += !p.toLeftCode.empty() + !p.toRightCode.empty();
    if (directions > quill::kMaxLanguageDirections) std::abort();
    const std::string savedPairs =
        Saved(bytes, [&](quill::IniFile& out) { quill::WriteLanguageList(out, pairs); });
    quill::LanguagePairs pairsAgain;
    quill::ReadLanguageList(quill::IniFile{savedPairs}, pairsAgain);
    if (!SamePairs(pairs, pairsAgain)) std::abort();
    if (throughFile) {
        quill::LanguagePairs fromFile;
        quill::ReadLanguageList(file, fromFile);
        if (!SamePairs(fromFile, pairs)) std::abort();
        const auto copy = fuzz::WriteInput("languages.ini", bytes);
        quill::WriteLanguageList(copy, pairs);
        // As for the other lists, the file writer must match the in-memory save exactly.
        if (quill::ReadWholeFile(copy) != savedPairs) std::abort();
    }
    return 0;
}
