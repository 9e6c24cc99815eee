// Any bytes as a transliteration file: loading must not fail, and the table must be usable
// both ways on text made from the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/text/code_pages.h"
#include "core/text/translit.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    quill::TranslitTable table;
    table.LoadFromBytes(bytes);
    const auto& rules = table.rules();
    for (std::size_t i = 1; i < rules.size(); ++i) {
        if (rules[i - 1].key > rules[i].key || rules[i].key.empty()) std::abort();
    }
    const std::u16string text = quill::DecodeCp1251(bytes.substr(0, 256));
    for (bool toLatin : {true, false}) {
        const std::u16string out = table.Transliterate(text, toLatin);
        if (table.empty() && out != quill::ToLower(text)) std::abort();
    }
    return 0;
}
