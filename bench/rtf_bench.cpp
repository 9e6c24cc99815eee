// BuildRtfW throughput on mixed Cyrillic, Greek and Latin text beside a plain copy of the same
// bytes, the floor any writer of the text has to pay.
#include <cstdio>
#include <cstring>
#include <memory>

#include "bench_util.h"
#include "core/text/rtf.h"

int main() {
    const std::u16string paragraph =
        u"Привет, как дела? Γειά σου, κόσμε! Hello, world; {braces} and \\slashes\\. "
        u"Завтра встречаемся в центре города. Καλημέρα. Good morning.\r\n";
    const std::u16string text = bench::Repeat(paragraph, 1 << 20);
    const double bytes = double(text.size() * 2);
    std::printf("RTF: %.2f MB mixed text (UTF-16), RTF %.2f MB\n", bytes / 1e6,
                quill::BuildRtfW({.name = "Arial"}, text).size() / 1e6);

    const double copy = bench::Best(20, [&] {
        std::unique_ptr<char[]> out(new char[text.size() * 2]);
        std::memcpy(out.get(), text.data(), text.size() * 2);
        bench::Keep(out);
    });
    const double rtf = bench::Best(20, [&] {
        bench::Keep(quill::BuildRtfW({.name = "Arial", .size = 10}, text));
    });
    std::printf("  %-22s %8.1f MB/s\n", "copy", bench::MBps(bytes, copy));
    std::printf("  %-22s %8.1f MB/s   %5.1fx the copy's time\n", "BuildRtfW", bench::MBps(bytes, rtf),
                rtf / copy);
    return 0;
}
