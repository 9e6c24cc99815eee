// Transliteration throughput on 1 MB of Russian text, both directions, beside the ICU
// transliterator "Russian-Latin/BGN" (and its Latin-to-Russian counterpart) on the same text.
#include <unicode/translit.h>
#include <unicode/unistr.h>

#include <cstdio>
#include <memory>

#include "bench_util.h"
#include "core/text/translit.h"

namespace {

// The text bench::Repeat builds the Cyrillic input from; it ends in a newline, so copies join at
// line boundaries.
const std::u16string kParagraph =
    u"Привет! Как у тебя дела? Я вчера ходил в кино с друзьями, фильм был очень интересный, "
    u"хотя немного длинный. Съешь же ещё этих мягких французских булок да выпей чаю. Завтра "
    u"встречаемся в центре города в шесть часов, не опаздывай. Мне кажется, что эта схема "
    u"работает хорошо, но нам ещё нужно её проверить.\n";

// Prints ICU's error name and returns null when the id cannot be created, so the caller skips that
// ICU comparison; the unique_ptr owns the instance that createInstance returns.
std::unique_ptr<icu::Transliterator> Icu(const char* id) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Transliterator> t(
        icu::Transliterator::createInstance(id, UTRANS_FORWARD, status));
    if (U_FAILURE(status)) {
        std::printf("  ICU %s: %s\n", id, u_errorName(status));
        return nullptr;
    }
    return t;
}

// An ICU time of 0 means no ICU transliterator was made, so only our rate is printed; the ratio
// divides ICU's value by ours.
void Row(const char* what, double bytes, double ours, double icu) {
    if (icu > 0) {
        std::printf("  %-22s ours %8.1f MB/s   ICU %7.1f MB/s   ratio %6.1fx\n", what,
                    bench::MBps(bytes, ours), bench::MBps(bytes, icu), icu / ours);
    } else {
        std::printf("  %-22s ours %8.1f MB/s\n", what, bench::MBps(bytes, ours));
    }
}

}  // namespace

int main() {
    quill::TranslitTable table;
    table.Load(QUILLON_TRANSLIT_INI);
    const std::u16string cyrillic = bench::Repeat(kParagraph, 1 << 20);
    // The Latin input is made once by our own table, so our reverse run and ICU's Latin-Cyrillic
    // both read the same text.
    const std::u16string latin = table.Transliterate(cyrillic, true);
    // Both sizes count two bytes per UTF-16 code unit, the form both our strings and ICU's
    // UnicodeString hold, so the rates compare on one measure.
    const double cyrBytes = double(cyrillic.size() * 2), latBytes = double(latin.size() * 2);
    std::printf("transliteration: %zu rules, %.2f MB Russian text (UTF-16), %.2f MB Latin\n",
                table.size(), cyrBytes / 1e6, latBytes / 1e6);

    // Best of five runs, with the result handed to bench::Keep.
    const double toLatin = bench::Best(5, [&] { bench::Keep(table.Transliterate(cyrillic, true)); });
    const double toCyr = bench::Best(5, [&] { bench::Keep(table.Transliterate(latin, false)); });

    double icuToLatin = 0, icuToCyr = 0;
    if (auto t = Icu("Russian-Latin/BGN")) {
        // The UnicodeString is built inside the timed lambda because transliterate rewrites it in
        // place, so each run starts again from the input; the copy's cost is counted in ICU's
        // time.
        icuToLatin = bench::Best(3, [&] {
            icu::UnicodeString s(cyrillic.data(), int32_t(cyrillic.size()));
            t->transliterate(s);
            bench::Keep(s);
        });
    }
    // ICU has no reverse of the BGN romanisation; its generic Latin-Cyrillic is the nearest.
    if (auto t = Icu("Latin-Cyrillic")) {
        icuToCyr = bench::Best(3, [&] {
            icu::UnicodeString s(latin.data(), int32_t(latin.size()));
            t->transliterate(s);
            bench::Keep(s);
        });
    }
    // Each direction's rate uses the size of its own input text.
    Row("Russian -> Latin", cyrBytes, toLatin, icuToLatin);
    Row("Latin -> Russian", latBytes, toCyr, icuToCyr);
    return 0;
}
