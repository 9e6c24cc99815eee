// The framing the server puts round in-memory replies (a header line of name=value items, a
// CR, an optional LF, the payload) and the language-list payload it carries.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/config/lists.h"

namespace quill {

inline constexpr std::string_view kReceivedDataCorrupted = "Received data corrupted";

struct ParamRec {
    std::u16string name;
    std::u16string value;
};
using ParamArray = std::vector<ParamRec>;

// The "type" value a reply to each post type must carry.
std::string_view ReplyTypeCode(std::uint8_t postType);

// Items separated by ";", each "name=value" or a bare name, both parts trimmed; empty items
// are skipped.
ParamArray ParseReplyParams(std::u16string_view line);

// Checks the header line against the post type ("type" must match exactly, "length" must be
// the payload's length in UTF-16 units) and returns the payload, a view into `reply`.
// Throws quill::Error("Received data corrupted"); a "length" that is no number throws the
// integer parser's message.
std::u16string_view SplitReply(std::uint8_t postType, std::u16string_view reply);

// Rebuilds the pair list from a language-list payload: lines "code,Source-Target" separated by
// CR LF; a line whose reverse was seen fills that pair's other direction. Pairs are normalised
// so the left language sorts first, then sorted. A line lacking a part or holding control
// characters is skipped; a payload without any valid line, with a direction twice or with
// more than kMaxLanguageDirections directions throws "Received data corrupted".
LanguagePairs ParseLanguageReply(std::string_view payload, const CaseFold& fold);

}  // namespace quill
