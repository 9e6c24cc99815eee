// Links handed to the shell: web and mail addresses only.
#include "core/shell/link_filter.h"

#include <gtest/gtest.h>

namespace quill {
namespace {

TEST(LinkFilter, OpensWebAndMailAddressesOnly) {
    struct Case {
        std::u16string_view url;
        bool open;
    };
    const Case cases[] = {
        {u"http://quillon.example/", true},
        {u"https://www.apertium.org/", true},
        {u"HTTPS://Quillon.Example/path?q=1", true},
        {u"mailto:support@quillon.example?subject=Quillon%20%20ver%203.0%20%20build%20011", true},
        {u"MailTo:a@b", true},
        {u"", false},
        {u"http://", false},
        {u"mailto:", false},
        {u"file:///C:/Windows/notepad.exe", false},
        {u"C:\\Windows\\system32\\calc.exe", false},
        {u"calc.exe", false},
        {u"javascript:alert(1)", false},
        {u"ftp://quillon.example/", false},
        {u" http://quillon.example/", false},
        {u"http:/quillon.example/", false},
        {u"httpx://quillon.example/", false},
        {u"https://quillon.example/ -arg", false},
        {u"https://quillon.example/\"x", false},
        {u"https://quillon.example/\nx", false},
        {u"https://\u0444.example/", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsOpenableLink(c.url), c.open)
            << std::string(c.url.begin(), c.url.end());  // narrowed for the message only
    }
}

}  // namespace
}  // namespace quill
