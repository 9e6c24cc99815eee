// Direction codes and the translators that need no engine.
#include "server/translator.h"

#include "server/codec.h"

#include <iostream>

namespace quill::server {
namespace {

// Each language has its own single bit, and LanguageFromBit hands out pointers into this table, so
// two Directions name the same language exactly when their pointers are equal.
const Language kLanguages[] = {
    {1, "English", "en"}, {2, "Russian", "ru"}, {4, "German", "de"},
    {8, "French", "fr"},  {16, "Italian", "it"}, {32, "Spanish", "es"},
};

}  // namespace

// A value with more than one bit set, or zero, matches no entry and gives nullptr.
const Language* LanguageFromBit(unsigned bit) {
    for (const Language& language : kLanguages) {
        if (language.bit == bit) return &language;
    }
    return nullptr;
}

// Example: Russian to English is (1 << 16) | 2 = 65538. A half that is zero, has two bits or names
// an unknown bit gives nullopt, and so does the same language on both sides.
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

RoutingTranslator::RoutingTranslator(std::vector<Engine> engines) : engines_(std::move(engines)) {}

// An empty result means no route. The engine list is searched in order, so the first engine that
// offers a direction wins it. The const_cast exists because a Leg needs a non-const Engine to call
// Translate through.
std::vector<RoutingTranslator::Leg> RoutingTranslator::Route(const Direction& d) const {
    if (!d.source || !d.target) return {};
    auto serving = [&](const Direction& leg) -> Engine* {
        for (const Engine& e : engines_) {
            if (e.translator && e.translator->Offers(leg)) return const_cast<Engine*>(&e);
        }
        return nullptr;
    };
    if (Engine* direct = serving(d)) return {{direct, d}};
    const Language* english = LanguageFromBit(1);
    // With English at one end, a way through English would need an English-to-English leg, so only
    // the direct lookup counts.
    if (d.source == english || d.target == english) return {};
    Direction first{d.source, english}, second{english, d.target};
    Engine* a = serving(first);
    Engine* b = serving(second);
    if (!a || !b) return {};
    return {{a, first}, {b, second}};
}

bool RoutingTranslator::Offers(const Direction& direction) const {
    return !Route(direction).empty();
}

std::string RoutingTranslator::EngineFor(const Direction& direction) const {
    std::vector<Leg> route = Route(direction);
    if (route.size() == 1) return route[0].engine->name;
    if (route.size() == 2) {
        return route[0].engine->name + ", then " + route[1].engine->name + " (through English)";
    }
    return {};
}

std::optional<std::string> RoutingTranslator::Translate(const Direction& direction,
                                                        std::string_view text) {
    std::vector<Leg> route = Route(direction);
    if (route.empty()) return std::nullopt;
    // The log line is built as one string and written with one insertion, so each call's line is
    // written whole.
    std::cerr << (std::string("quillon-server: ") + direction.source->iso + ">" +
                  direction.target->iso + " by " + EngineFor(direction) + ", " +
                  std::to_string(text.size()) + " bytes\n")
              << std::flush;
    std::string current(text);
    // Each leg's output is the next leg's input, and a failure in either leg fails the whole
    // translation.
    for (const Leg& leg : route) {
        auto answer = leg.engine->translator->Translate(leg.direction, current);
        if (!answer) return std::nullopt;
        current = std::move(*answer);
    }
    return current;
}

}  // namespace quill::server
