// Byte-level helpers of the server: form decoding, UTF-8 checks and UTF-16 lengths, base64.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quill::server {

using FormFields = std::vector<std::pair<std::string, std::string>>;

// Decodes "+" and "%XX"; nullopt when a "%" is not followed by two hexadecimal digits.
std::optional<std::string> FormDecode(std::string_view text);

// Splits an application/x-www-form-urlencoded body (or a query) into decoded name/value pairs in
// order. Empty segments are skipped; a segment without "=" is a name with an empty value.
std::optional<FormFields> ParseForm(std::string_view body);

// The value of the first field called name, if any.
const std::string* FindField(const FormFields& fields, std::string_view name);

bool IsValidUtf8(std::string_view text);

// Length of valid UTF-8 text in UTF-16 code units (a character beyond U+FFFF counts 2).
std::size_t Utf16Length(std::string_view utf8);

std::string Base64Encode(std::string_view bytes);

// A framed reply: the header line "type=T;length=N", CR LF, then the payload.
std::string Frame(std::string_view type, std::string_view utf8_payload);

bool EqualsIgnoreCase(std::string_view a, std::string_view b);

// A non-negative decimal number without sign or blanks, within the range of T.
std::optional<long long> ParseDecimal(std::string_view text, long long max);

}  // namespace quill::server
