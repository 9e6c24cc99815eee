// Locale identifiers and the GDI character sets written into RTF font tables.
#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace quill {

inline constexpr std::uint32_t kLocaleEnglish = 1033;
inline constexpr std::uint32_t kLocaleRussian = 1049;

// Zero extension: the default sort order.
inline std::uint32_t LcidFromLangId(std::uint16_t langId) { return langId; }
inline std::uint16_t LangIdFromLcid(std::uint32_t lcid) { return static_cast<std::uint16_t>(lcid); }

// The character set of the locale's language, or nothing for a language we do not know.
std::optional<std::uint8_t> CharsetOfLocale(std::uint32_t lcid);

// As CharsetOfLocale, but an unknown language throws quill::Error
// "Cannot convert <name> Locale to Charset", the name coming from languageName(langId).
std::uint8_t LocaleToCharset(std::uint32_t lcid,
                             const std::function<std::string(std::uint16_t)>& languageName);

}  // namespace quill
