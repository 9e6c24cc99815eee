// Links handed to the shell: web addresses, and mail addresses where our own window offers them.
#include "core/shell/link_filter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace quill {
namespace {

// Only http and https with something after "//" pass under kWeb; kWebAndMail also lets mailto with
// an address through. Scheme case does not matter and non-ASCII letters pass. A link is rejected
// by a leading or inner blank, a quote, a line break, DEL, a single slash or any other scheme.
TEST(LinkFilter, OpensSafeSchemesOnly) {
    struct Case {
        std::u16string_view url;
        bool web;   // with LinkSchemes::kWeb (a server's address)
        bool mail;  // with LinkSchemes::kWebAndMail (the About box)
    };
    const Case cases[] = {
        {u"http://quillon.example/", true, true},
        {u"https://www.apertium.org/", true, true},
        {u"HTTPS://Quillon.Example/path?q=1", true, true},
        {u"http://example.org/download", true, true},
        {u"HTTPS://example.org/q?a=1&b=2", true, true},
        {u"http://127.0.0.1:8080/program", true, true},
        {u"mailto:support@quillon.example?subject=Quillon%20%20ver%203.0%20%20build%20011", false,
         true},
        {u"MailTo:a@b", false, true},
        {u"", false, false},
        {u"http://", false, false},
        {u"mailto:", false, false},
        {u"file:///C:/Windows/notepad.exe", false, false},
        {u"C:\\Windows\\system32\\calc.exe", false, false},
        {u"calc.exe", false, false},
        {u"javascript:alert(1)", false, false},
        {u"ftp://quillon.example/", false, false},
        {u" http://quillon.example/", false, false},
        {u"http:/quillon.example/", false, false},
        {u"httpx://quillon.example/", false, false},
        {u"https://quillon.example/ -arg", false, false},
        {u"https://quillon.example/\"x", false, false},
        {u"http://x\" & calc", false, false},
        {u"\\\\server\\share\\x.exe", false, false},
        {u"https://quillon.example/\nx", false, false},
        {u"https://quillon.example/\x7Fx", false, false},
        {u"https://\u0444.example/", true, true},
    };
    for (const Case& c : cases) {
        // Only all-ASCII cases also go through the 8-bit overload, because narrowing a unit at or
        // above 0x80 to char would not give its UTF-8 bytes.
        const bool ascii =
            std::all_of(c.url.begin(), c.url.end(), [](char16_t u) { return u < 0x80; });
        const std::string narrow(c.url.begin(), c.url.end());  // the 8-bit form of ASCII cases
        for (LinkSchemes schemes : {LinkSchemes::kWeb, LinkSchemes::kWebAndMail}) {
            const bool open = schemes == LinkSchemes::kWeb ? c.web : c.mail;
            // Each case runs under both scheme sets, and the expected answer comes from the
            // matching column.
            EXPECT_EQ(IsOpenableLink(c.url, schemes), open) << narrow;
            if (ascii) {
                EXPECT_EQ(IsOpenableLink(narrow, schemes), open) << narrow;
            }
        }
    }
    // UTF-8 bytes above ASCII are neither blanks nor controls.
    EXPECT_TRUE(IsOpenableLink(std::string_view("https://\xD1\x84.example/"), LinkSchemes::kWeb));
}

}  // namespace
}  // namespace quill
