// Text of many scripts through the real program: what is typed is sent less the blanks at its
// ends, the server's reply is shown and copied as it came (less its outer blanks), and a paste
// lands as the clipboard held it. The samples are the core tests' own.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tests/e2e/main_window_driver.h"
#include "tests/e2e/translate_session.h"
#include "tests/script_samples.h"

namespace e2e {
namespace {

std::wstring Wide(const std::u16string& s) { return std::wstring(s.begin(), s.end()); }

std::string Utf8(const std::u16string& s) {
    const std::wstring w = Wide(s);
    const int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), int(w.size()), nullptr, 0, nullptr,
                                      nullptr);
    std::string out(n, '\0');
    WideCharToMultiByte(CP_UTF8, 0, w.data(), int(w.size()), out.data(), n, nullptr, nullptr);
    return out;
}

// The "source" field of a request body, decoded from its form encoding.
std::string SentSource(const std::string& body) {
    const std::size_t at = body.find("&source=");
    if (at == std::string::npos) return "<no source in " + body + ">";
    std::string out;
    for (std::size_t i = at + 8; i < body.size() && body[i] != '&'; ++i) {
        if (body[i] == '+') {
            out += ' ';
        } else if (body[i] == '%' && i + 2 < body.size()) {
            out += static_cast<char>(std::stoi(body.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += body[i];
        }
    }
    return out;
}

TEST(Scripts, EveryScriptIsSentShownCopiedAndPastedUnchanged) {
    Session s("bKeepLog=0\r\nBothLangsInLog=0\r\nCopyToClipboard=1\r\n"
              "SelectedPair=English-Russian\r\n");
    ASSERT_NE(s.peer.Port(), 0) << "no reference server fixture";
    ASSERT_TRUE(s.Start());
    int sent = 0;
    for (const auto& sample : quill::test::kScriptSamples) {
        SCOPED_TRACE(sample.name);
        const std::wstring typed = Wide(sample.typed), trimmed = Wide(sample.trimmed);
        // The reply is the typed text again, blanks and all, framed with its UTF-16 length.
        s.peer.Script(kTranslatePath, "",
                      "type=2;length=" + std::to_string(sample.typed.size()) + "\r\n" +
                          Utf8(sample.typed));
        s.Translate(typed);
        ASSERT_TRUE(s.WaitLogStartsWith(trimmed + L"\r\n"));
        EXPECT_EQ(s.Log(), trimmed + L"\r\n \r\n");
        ASSERT_EQ(s.peer.Count(kTranslatePath), ++sent);
        EXPECT_EQ(SentSource(s.peer.Body(kTranslatePath, sent - 1)), Utf8(sample.trimmed));
        EXPECT_TRUE(WaitFor([&] { return ClipboardText() == trimmed; }))
            << ::testing::PrintToString(ClipboardText());

        // A paste into the emptied upper pane.
        SendMessageW(s.Item(kInputPane), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L""));
        ASSERT_TRUE(SetClipboardText(typed));
        SendMessageW(s.Item(kInputPane), WM_PASTE, 0, 0);
        EXPECT_TRUE(WaitFor([&] { return Text(s.Item(kInputPane)) == trimmed; }))
            << ::testing::PrintToString(Text(s.Item(kInputPane)));
    }
    EXPECT_EQ(s.app.CloseAll(), 0u);
}

TEST(Scripts, AServedTransliterationTableCannotBlowAReplyUp) {
    // Russian shown in Latin letters, with a served table that turns "а" into 100,000 letters.
    Session s("bKeepLog=0\r\nBothLangsInLog=0\r\nSelectedPair=English-Russian Rt\r\n"
              "ToRussianAsTranslit=1\r\n");
    ASSERT_NE(s.peer.Port(), 0) << "no reference server fixture";
    WriteFile(s.app.File("Translit.ini"), "\xE0=" + std::string(100000, 'b') + "\r\n");
    std::string reply;
    for (int i = 0; i < 8192; ++i) reply += "\xD0\xB0";
    s.peer.Script(kTranslatePath, "", "type=2;length=8192\r\n" + reply);
    ASSERT_TRUE(s.Start());
    s.Translate(L"a");
    ASSERT_TRUE(s.WaitLogStartsWith(L"bbbb", 60s));
    EXPECT_EQ(s.Log(), std::wstring(8192, L'b') + L"\r\n \r\n");
    EXPECT_EQ(s.app.CloseAll(), 0u);
}

}  // namespace
}  // namespace e2e
