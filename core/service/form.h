// Form encoding of request fields and the body of a translation request.
#pragma once
#include <string>
#include <string_view>

namespace quill {

// Letters, digits and !$'()*-.@_ stay, a space becomes "+", every other byte "%XX".
std::string UrlEncode(std::string_view bytes);

// UTF-16 to UTF-8; an unpaired surrogate becomes U+FFFD.
std::string Utf16ToUtf8(std::u16string_view text);

// "appid=...&userid=...&directions=...&source=...": the user identifier and the UTF-8 source
// encoded, the direction code as it is.
std::string BuildTranslationBody(std::string_view appId, std::string_view userId,
                                 std::string_view direction, std::u16string_view source);

}  // namespace quill
