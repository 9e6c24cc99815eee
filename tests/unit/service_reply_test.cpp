// Reply framing, form encoding, the translation body and the language-list merge.
#include <gtest/gtest.h>

#include <chrono>

#include "core/config/ini_file.h"
#include "core/config/settings.h"
#include "core/service/form.h"
#include "core/service/reply.h"
#include "core/service/service_client.h"
#include "core/support/error.h"

namespace quill {
namespace {

// Each char becomes one UTF-16 unit, so this suits ASCII text such as the header built with
// std::to_string below.
std::u16string U(std::string_view s) { return {s.begin(), s.end()}; }

// The error text, or "" when the reply was accepted with `payload`.
std::string Split(std::uint8_t type, std::u16string_view reply, std::u16string* payload = nullptr) {
    // Turns the thrown Error into its text, so the table can compare rejected and accepted replies
    // the same way: an empty string means success.
    try {
        // The result is a view, so it is copied into *payload while reply is still alive.
        std::u16string_view p = SplitReply(type, reply);
        if (payload) *payload = std::u16string(p);
        return "";
    } catch (const Error& e) {
        return e.what();
    }
}

// As the cases show, the header ends at the first CR and an LF right after it is skipped, while an
// LF without a CR leaves no header. Items are split on ';' and trimmed, and their names compare
// without case. A type item must equal, as text, the value expected for the requested type: 2 for
// 6, 3 for 3 and 1 for 5. A length item must equal the payload's count of UTF-16 units, so "hello"
// against length=6 is refused. Either item may be absent.
TEST(SplitReply, FramingCases) {
    // The corruption message; every refused framing case expects exactly this text.
    const std::string bad(kReceivedDataCorrupted);
    struct Case {
        std::uint8_t type;
        std::u16string reply;
        std::string error;
        std::u16string payload;
    };
    // Each case gives the requested type, the raw reply, the expected error ("" when accepted) and
    // the payload expected on acceptance.
    for (const Case& c : {
             Case{6, u"type=2;length=5\r\nhello", "", u"hello"},
             Case{6, u"type=2;length=6\r\nhello", bad, u""},
             Case{6, u"length=5\r\nhello", "", u"hello"},
             Case{6, u"\r\nanything at all", "", u"anything at all"},
             Case{6, u"type=2;length=5\nhello", bad, u""},  // LF without CR
             Case{6, u"  TYPE = 2 ; Length = 5 \r\nhello", "", u"hello"},
             Case{6, u"type=2\rhello\r\n", "", u"hello\r\n"},  // CR alone, payload untrimmed
             Case{6, u"", bad, u""},
             Case{6, u"\r", "", u""},
             Case{6, u"type=2;length=0\r", "", u""},
             Case{3, u"type=2;length=1\r\nx", bad, u""},  // a translation type on an identifier
             Case{3, u"type=3 ;;; other=1;flag;length=1\r\nx", "", u"x"},
             Case{3, u"type=03\r\nx", bad, u""},         // the type compares as text
             Case{5, u"type=1;length=2\r\n\xD83D\xDE00", "", u"\xD83D\xDE00"},  // UTF-16 units
             Case{6, std::u16string(u"type=2;length=3\r\na\0b", 20), "",
                  std::u16string(u"a\0b", 3)},
             Case{6, u"type=2;length=abc\r\nabc", "'abc' is not a valid integer value", u""},
             Case{6, u"type=2;length=99999999999\r\nabc",
                  "'99999999999' is not a valid integer value", u""},
             Case{6, u"type=2;length=\r\n", "'' is not a valid integer value", u""},
             Case{6, u"type=2;length=-1\r\n", bad, u""},
         }) {
        // The trace narrows each unit to a char so a failing case names its reply; units above
        // 0xFF print garbled, but only in the trace.
        SCOPED_TRACE(std::string(c.reply.begin(), c.reply.end()));
        std::u16string payload;
        // A length that is not an integer (abc, 99999999999, empty) fails with the integer-parse
        // message rather than the corruption text, and -1 parses but is refused as corrupt.
        EXPECT_EQ(Split(c.type, c.reply, &payload), c.error);
        // The payload is only written on acceptance, so it is checked only then.
        if (c.error.empty()) {
            EXPECT_EQ(payload, c.payload);
        }
    }
}

// All three parses together must finish in 20 seconds on about 52 million units each, so neither
// the header scan nor the payload check may be quadratic.
TEST(SplitReply, HugePayloadIsLinear) {
    // 100 * 1024 * 1024 / 2 = 52,428,800 units, 100 MiB at two bytes per unit.
    const std::size_t n = 100u * 1024u * 1024u / 2;  // 100 MB of UTF-16
    std::u16string reply = U("type=2;length=" + std::to_string(n) + "\r\n");
    // The length item equals exactly the n units of 'a' appended, so the reply is accepted.
    reply.resize(reply.size() + n, u'a');
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(SplitReply(6, reply).size(), n);
    // One buffer at a time: the 32-bit build has little address space to spare.
    std::u16string().swap(reply);
    // A header line without CR of the same size is rejected just as fast, and one of
    // millions of empty items is parsed in one pass.
    std::u16string items(n, u';');
    // n semicolons and no CR leave no end to the header, so the reply is corrupt.
    EXPECT_EQ(Split(6, items), kReceivedDataCorrupted);
    // With the last unit a CR, the header is n-1 empty items, which are skipped, and the payload
    // is empty; with no type or length item, nothing is refused.
    items.back() = u'\r';
    EXPECT_EQ(Split(6, items), "");
    // t0 was taken before the first parse, so the bound covers all three.
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(20));
}

// Blanks round names and values are trimmed, empty items (";;" and the trailing one) are dropped,
// the first '=' splits name from value so "c=x=y" keeps "x=y", an item without '=' gets an empty
// value, and an empty name is kept.
TEST(ParseReplyParams, ItemsNamesAndValues) {
    ParamArray p = ParseReplyParams(u" a = 1 ;b;; c=x=y ; =v;");
    ASSERT_EQ(p.size(), 4u);
    EXPECT_EQ(p[0].name, u"a");
    EXPECT_EQ(p[0].value, u"1");
    EXPECT_EQ(p[1].name, u"b");
    EXPECT_EQ(p[1].value, u"");
    EXPECT_EQ(p[2].name, u"c");
    EXPECT_EQ(p[2].value, u"x=y");
    EXPECT_EQ(p[3].name, u"");
    EXPECT_EQ(p[3].value, u"v");
}

// Input bytes are taken as they are: a space becomes '+', letters, digits and "!$'()*-.@_" pass
// through, and the other bytes tested become %XX in upper-case hex, including '~', '/' and NUL.
TEST(UrlEncode, Table) {
    struct Case {
        std::string in, out;
    };
    for (const Case& c : {Case{"a b&c", "a+b%26c"}, Case{"\xC3\xA9", "%C3%A9"}, Case{"~", "%7E"},
                          Case{"@", "@"}, Case{"!$'()*-.@_", "!$'()*-.@_"},
                          Case{"%&=+", "%25%26%3D%2B"},
                          Case{std::string("\0\r\n\x7F", 4), "%00%0D%0A%7F"},
                          Case{"AZaz09", "AZaz09"}, Case{"\xFF/?#", "%FF%2F%3F%23"}, Case{"", ""}})
        EXPECT_EQ(UrlEncode(c.in), c.out) << c.in;
}

// The fields always come in the order appid, userid, directions, source; the source is turned from
// UTF-16 into UTF-8 before encoding.
TEST(TranslationBody, FieldsInOrder) {
    EXPECT_EQ(BuildTranslationBody("3", "", "131073", u"Привет, мир & co"),
              "appid=3&userid=&directions=131073&source="
              "%D0%9F%D1%80%D0%B8%D0%B2%D0%B5%D1%82%2C+%D0%BC%D0%B8%D1%80+%26+co");
    // The userid is encoded too ("a b" to "a+b"); the pair D83D DE00 becomes F0 9F 98 80, and the
    // lone D800 becomes U+FFFD, EF BF BD.
    EXPECT_EQ(BuildTranslationBody("3", "a b", "1", u"\xD83D\xDE00\xD800"),
              "appid=3&userid=a+b&directions=1&source=%F0%9F%98%80%EF%BF%BD");
}

// The case fold handed to the language parser, which uses it to match names; only ASCII letters
// change.
std::string Fold(std::string_view s) { return LowerAscii(s); }

// Each line is "code,Source-Target". A direction and its reverse merge into one pair with English
// on the left whichever line comes first: c2 goes into English, the left language, so it is
// toLeftCode. A trailing CRLF is optional.
TEST(LanguageReply, ReverseDirectionsMergeInEitherOrder) {
    for (const char* payload : {"c1,English-Russian\r\nc2,Russian-English",
                                "c2,Russian-English\r\nc1,English-Russian\r\n"}) {
        LanguagePairs pairs = ParseLanguageReply(payload, Fold);
        ASSERT_EQ(pairs.size(), 1u) << payload;
        EXPECT_EQ(pairs[0].leftLanguage, "English");
        EXPECT_EQ(pairs[0].rightLanguage, "Russian");
        EXPECT_EQ(pairs[0].toLeftCode, "c2");
        EXPECT_EQ(pairs[0].toRightCode, "c1");
    }
}

TEST(LanguageReply, NormalisedSortedAndInvalidLinesSkipped) {
    LanguagePairs pairs = ParseLanguageReply(
        "7,spanish-English\r\n\r\nbroken line\r\n9,German-french\r\n,x-y\r\n5,a-\r\n"
        "3,English-German\r\n4,german-english\r\n8,Zulu-x-Yoruba\r\n",
        Fold);
    // The empty line, "broken line", ",x-y" (no code) and "5,a-" (no target) are skipped. 3 and 4
    // merge although their case differs, and the pairs come out as English/German,
    // English/spanish, french/German, x-Yoruba/Zulu.
    ASSERT_EQ(pairs.size(), 4u);
    // English/German: "3" into German, "4" from german into english (found ignoring case).
    EXPECT_EQ(pairs[0].leftLanguage, "English");
    EXPECT_EQ(pairs[0].rightLanguage, "German");
    EXPECT_EQ(pairs[0].toRightCode, "3");
    EXPECT_EQ(pairs[0].toLeftCode, "4");
    // spanish-English normalised: left English, only the code into English.
    EXPECT_EQ(pairs[1].leftLanguage, "English");
    EXPECT_EQ(pairs[1].rightLanguage, "spanish");
    EXPECT_EQ(pairs[1].toLeftCode, "7");
    EXPECT_EQ(pairs[1].toRightCode, "");
    EXPECT_EQ(pairs[2].leftLanguage, "french");
    EXPECT_EQ(pairs[2].toLeftCode, "9");
    // The source ends at the first dash after the comma.
    EXPECT_EQ(pairs[3].leftLanguage, "x-Yoruba");
    EXPECT_EQ(pairs[3].rightLanguage, "Zulu");
    EXPECT_EQ(pairs[3].toLeftCode, "8");

    // A reply that gives no valid pair, or one holding a bare LF, throws Error.
    for (const char* junk : {"", "\r\n\r\n", "no comma here", "1,nodash", "1,-x", "x",
                             "1,a-b\nwith LF"})
        EXPECT_THROW(ParseLanguageReply(junk, Fold), Error) << junk;
}

// More directions than six languages make, or one direction twice, is no list; the reply is
// refused as soon as that shows, however long it is.
TEST(LanguageReply, AbsurdListsAreRefused) {
    // thirty gets all 6 × 5 ordered pairs of distinct names, each coded by the string's length so
    // far, so no code repeats.
    std::string thirty, huge;
    const char* names[] = {"English", "Russian", "German", "French", "Italian", "Spanish"};
    // a != b compares pointers, which differ for each distinct element of names.
    for (const char* a : names)
        for (const char* b : names)
            if (a != b) thirty += std::to_string(thirty.size()) + "," + a + "-" + b + "\r\n";
    // The 30 directions merge into 15 pairs, the most six languages allow.
    EXPECT_EQ(ParseLanguageReply(thirty, Fold).size(), 15u);
    // 100,000 lines with a new language each.
    for (int i = 0; i < 100000; ++i)
        huge += std::to_string(i) + ",L" + std::to_string(i) + "-R\r\n";
    for (const std::string& payload : {
             // The payloads: a seventh language, the huge list, Russian-English twice,
             // English-Russian repeated in other case, and Klingon-Klingon twice.
             thirty + "99,Zulu-English\r\n", huge,
             std::string("1,English-Russian\r\n2,Russian-English\r\n3,Russian-English\r\n"),
             std::string("1,English-Russian\r\n2,ENGLISH-russian\r\n"),
             std::string("1,Klingon-Klingon\r\n2,Klingon-Klingon\r\n")}) {
        try {
            ParseLanguageReply(payload, Fold);
            // Reached only if an absurd list was accepted.
            ADD_FAILURE() << payload.substr(0, 80);
        } catch (const Error& e) {
            // The refusal must carry the corruption text, not some other Error.
            EXPECT_EQ(std::string(e.what()), kReceivedDataCorrupted);
        }
    }
}

}  // namespace
}  // namespace quill
