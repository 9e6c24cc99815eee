// The server's engine time per translation request (no HTTP): a short sentence and a text of about
// 500 characters, direct (English to Spanish) and through the Spanish pivot (English to French).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "server/apertium_translator.h"

// Needs the installed eng-spa mode; without it the run is skipped with status 0, whereas a failed
// request exits with 1.
int main() {
    using namespace quill::server;
    if (!std::filesystem::exists("/usr/share/apertium/modes/eng-spa.mode")) {
        std::printf("apertium: eng-spa not installed, skipped\n");
        return 0;
    }
    ApertiumTranslator engine{ApertiumOptions{}};
    const std::string sentence = "Hello, how are you today? I would like a cup of coffee.";
    std::string text;
    // The loop overshoots 500 bytes and resize cuts to exactly 500. The text is ASCII, so bytes
    // and characters agree, though the cut may split a word.
    while (text.size() < 500) {
        text += "The weather is nice today and I would like to go for a walk in the park. ";
    }
    text.resize(500);
    const Direction to_spanish{LanguageFromBit(1), LanguageFromBit(32)};
    const Direction to_french{LanguageFromBit(1), LanguageFromBit(8)};
    struct Case {
        const char* name;
        Direction direction;
        const std::string* text;
    } cases[] = {{"eng>spa sentence", to_spanish, &sentence},
                 {"eng>spa 500 chars", to_spanish, &text},
                 {"eng>fra sentence (pivot)", to_french, &sentence},
                 {"eng>fra 500 chars (pivot)", to_french, &text}};
    std::printf("apertium: time per request, %zu-byte sentence and %zu-byte text\n",
                sentence.size(), text.size());
    for (const Case& c : cases) {
        // A direction the engine does not offer is skipped silently, and nothing is printed for
        // that case.
        if (!engine.Offers(c.direction)) continue;
        std::vector<double> ms;
        for (int i = 0; i < 40; ++i) {
            auto start = std::chrono::steady_clock::now();
            auto answer = engine.Translate(c.direction, *c.text);
            std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
            // The first failed answer in any case ends the whole run with status 1.
            if (!answer) {
                std::printf("  %s: failed\n", c.name);
                return 1;
            }
            ms.push_back(took.count());
        }
        std::sort(ms.begin(), ms.end());
        // With 40 sorted samples, the median printed is ms[20], the upper of the two middle
        // values, and the best is ms[0].
        std::printf("  %-26s median %6.2f ms   best %6.2f ms\n", c.name, ms[ms.size() / 2], ms[0]);
    }
    return 0;
}
