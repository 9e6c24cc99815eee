// Direction codes and the translators that need no engine.
#include "server/translator.h"

#include "server/codec.h"

namespace quill::server {
namespace {

const Language kLanguages[] = {
    {1, "English", "en"}, {2, "Russian", "ru"}, {4, "German", "de"},
    {8, "French", "fr"},  {16, "Italian", "it"}, {32, "Spanish", "es"},
};

}  // namespace

const Language* LanguageFromBit(unsigned bit) {
    for (const Language& language : kLanguages) {
        if (language.bit == bit) return &language;
    }
    return nullptr;
}

std::optional<Direction> ParseDirection(std::string_view code) {
    auto value = ParseDecimal(code, 0x7FFFFFFF);
    if (!value) return std::nullopt;
    const Language* source = LanguageFromBit(static_cast<unsigned>(*value & 0xFFFF));
    const Language* target = LanguageFromBit(static_cast<unsigned>(*value >> 16));
    if (!source || !target || source == target) return std::nullopt;
    return Direction{source, target};
}

std::optional<std::string> UnavailableTranslator::Translate(const Direction&, std::string_view) {
    return std::nullopt;
}

std::optional<std::string> TestTranslator::Translate(const Direction& direction,
                                                     std::string_view text) {
    std::string out = "[";
    out += direction.source->name;
    out += ">";
    out += direction.target->name;
    out += "] ";
    out += text;
    return out;
}

}  // namespace quill::server
