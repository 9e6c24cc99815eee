// Where translations come from. The service asks a Translator; the real engine plugs in here, and
// until it is there the server says it cannot translate rather than inventing an answer.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quill::server {

struct Language {
    unsigned bit;      // its bit in a direction code
    const char* name;  // as in the language list: "English"
    const char* iso;   // "en"
};

// The languages a direction code can name; nullptr for any other bit value.
const Language* LanguageFromBit(unsigned bit);

struct Direction {
    const Language* source;
    const Language* target;
};

// A direction code is a decimal number: the source language's bit in the low 16 bits, the
// target's in the high 16 bits. nullopt when it is not a number or names no two languages.
std::optional<Direction> ParseDirection(std::string_view code);

class Translator {
public:
    virtual ~Translator() = default;
    // The translation of UTF-8 text as UTF-8, or nullopt when it cannot be had now (the client
    // then gets 503 and tries another server). Called from many threads at once.
    virtual std::optional<std::string> Translate(const Direction& direction,
                                                 std::string_view text) = 0;
    // Whether the direction belongs in the served language list.
    virtual bool Offers(const Direction&) const { return true; }
};

// No engine: every translation is unavailable and no direction is offered.
class UnavailableTranslator final : public Translator {
public:
    std::optional<std::string> Translate(const Direction&, std::string_view) override;
    bool Offers(const Direction&) const override { return false; }
};

// Test mode: "[English>Russian] text", plainly not a translation but easy to check.
class TestTranslator final : public Translator {
public:
    std::optional<std::string> Translate(const Direction& direction,
                                         std::string_view text) override;
};

// Several engines behind one: each direction goes to the first engine that serves it, and a
// direction none serves goes through English when engines serve both halves. Logs the engine
// of every request.
class RoutingTranslator final : public Translator {
public:
    struct Engine {
        std::string name;  // "apertium", "dictionary"
        std::unique_ptr<Translator> translator;
    };
    explicit RoutingTranslator(std::vector<Engine> engines);

    std::optional<std::string> Translate(const Direction& direction,
                                         std::string_view text) override;
    bool Offers(const Direction& direction) const override;

    // Which engine serves a direction: "apertium", "dictionary", or for a way through English
    // "dictionary, then apertium (through English)"; empty when none does.
    std::string EngineFor(const Direction& direction) const;

private:
    struct Leg {
        Engine* engine;
        Direction direction;
    };
    std::vector<Leg> Route(const Direction& direction) const;

    std::vector<Engine> engines_;
};

}  // namespace quill::server
