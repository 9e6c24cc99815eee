// Any bytes as the server, resource and language list files: what is read writes and reads
// back the same, and reading is bounded (a language list never passes 30 directions).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/config/lists.h"
#include "fuzz_files.h"

namespace {

bool SameServers(const quill::Servers& a, const quill::Servers& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i].path != b[i].path || a[i].rank != b[i].rank) return false;
    return true;
}

bool SameResources(const quill::Resources& a, const quill::Resources& b) {
    for (std::size_t k = 0; k < a.size(); ++k)
        if (a[k].path != b[k].path || a[k].version != b[k].version || a[k].date != b[k].date ||
            a[k].description != b[k].description)
            return false;
    return true;
}

bool SamePairs(const quill::LanguagePairs& a, const quill::LanguagePairs& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i].leftLanguage != b[i].leftLanguage || a[i].rightLanguage != b[i].rightLanguage ||
            a[i].toLeftCode != b[i].toLeftCode || a[i].toRightCode != b[i].toRightCode)
            return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const auto file = fuzz::WriteInput("list.ini", bytes);
    const quill::DateFormat formats[] = {
        {}, {quill::DateOrder::MDY, false, false, false}, {quill::DateOrder::YMD, true, false, true}};
    const quill::DateFormat& format = formats[size % 3];

    quill::Servers servers;
    std::int32_t index = static_cast<std::int32_t>(size % 7) - 1;
    quill::ReadServerList(file, servers, index);
    if (!servers.empty()) {
        if (index < 0 || static_cast<std::size_t>(index) >= servers.size()) std::abort();
        const std::string path = servers[static_cast<std::size_t>(index)].path;
        const auto copy = fuzz::WriteInput("servers.ini", bytes);
        quill::WriteServerList(copy, servers);
        quill::Servers again;
        quill::ReadServerList(copy, again, index);
        if (!SameServers(servers, again) || again[static_cast<std::size_t>(index)].path != path)
            std::abort();
    }

    quill::Resources resources;
    quill::ReadResourceList(file, resources, format);
    const auto resourceCopy = fuzz::WriteInput("resources.ini", bytes);
    quill::WriteResourceList(resourceCopy, resources, format);
    quill::Resources again;
    quill::ReadResourceList(resourceCopy, again, format);
    if (!SameResources(resources, again)) std::abort();

    quill::LanguagePairs pairs;
    quill::ReadLanguageList(file, pairs);
    std::size_t directions = 0;
    for (const auto& p : pairs) directions += !p.toLeftCode.empty() + !p.toRightCode.empty();
    if (directions > quill::kMaxLanguageDirections) std::abort();
    const auto languageCopy = fuzz::WriteInput("languages.ini", bytes);
    quill::WriteLanguageList(languageCopy, pairs);
    quill::LanguagePairs pairsAgain;
    quill::ReadLanguageList(languageCopy, pairsAgain);
    if (!SamePairs(pairs, pairsAgain)) std::abort();
    return 0;
}
