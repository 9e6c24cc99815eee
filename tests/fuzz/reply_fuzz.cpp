// Any bytes as a framed reply of every post type and as a language-list payload: a payload is
// a piece of the reply, the pair list is bounded, normalised, sorted and free of duplicates.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>

#include "core/service/reply.h"
#include "core/service/service_client.h"
#include "core/support/error.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    std::u16string reply;
    // Each byte becomes one UTF-16 unit, so only units 0 to 255 occur.
    for (unsigned char c : bytes) reply += static_cast<char16_t>(c);
    for (std::uint8_t type = 0; type < quill::ptCount; ++type) {
        try {
            // Rejecting a reply with quill::Error is allowed. A reply that is accepted must yield
            // a payload that is a tail of the reply, ending where the reply ends.
            const std::u16string_view payload = quill::SplitReply(type, reply);
            if (payload.data() < reply.data() ||
                payload.data() + payload.size() != reply.data() + reply.size())
                std::abort();
        } catch (const quill::Error&) {
        }
    }
    // Parsed names and values never contain ';'.
    for (const auto& p : quill::ParseReplyParams(reply))
        if (p.name.find(u';') != p.name.npos || p.value.find(u';') != p.value.npos) std::abort();

    try {
        // A rejected payload is fine; a payload that is accepted must meet every check below.
        const quill::LanguagePairs pairs = quill::ParseLanguageReply(bytes, quill::FoldAscii);
        std::size_t directions = 0;
        std::set<std::pair<std::string, std::string>> seen;
        for (std::size_t i = 0; i < pairs.size(); ++i) {
            const auto& p = pairs[i];
            directions += !p.toLeftCode.empty() + !p.toRightCode.empty();
            const auto key = std::pair(quill::FoldAscii(p.leftLanguage),
                                       quill::FoldAscii(p.rightLanguage));
            // Within each pair, after folding, the left language must not sort after the right
            // one, and no folded pair may appear twice.
            if (key.first > key.second || !seen.insert(key).second) std::abort();
            // Folded pairs must rise strictly from one entry to the next.
            if (i > 0 && key <= std::pair(quill::FoldAscii(pairs[i - 1].leftLanguage),
                                          quill::FoldAscii(pairs[i - 1].rightLanguage)))
                std::abort();
        }
        // An accepted list must offer at least one direction and no more than the bound.
        if (directions == 0 || directions > quill::kMaxLanguageDirections) std::abort();
    } catch (const quill::Error&) {
    }
    return 0;
}
