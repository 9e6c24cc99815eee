// The kinds of server request and what the queue knows of each: one row a kind, so no rule
// depends on the order of the kinds.
#pragma once
#include <array>
#include <cstdint>
#include <string_view>

#include "core/config/lists.h"

namespace quill {

// A request's kind as it is queued; the numbers are the order the queue was written in. An
// unknown number can be queued (and is refused when its turn comes).
enum PostType : std::uint8_t {
    ptResourceList, ptServerList, ptProgram, ptUserId, ptTranslit, ptLanguages, ptTranslation,
    ptAd1, ptAd2, ptAd3, ptLogo1, ptLogo2, ptLogo3, ptCount
};

// Framed in-memory replies above this size are junk, never a list or an identifier.
inline constexpr std::size_t kMaxFramedReply = 16u * 1024u * 1024u;

// What a download may weigh, checked against the announced length and the bytes read. A
// translation of 500 units is a few kilobytes (longer replies are still read up to the limit and
// cut for showing); lists, tables and the user identifier are a few kilobytes too; pages and
// pictures are small banners. Each limit leaves a wide margin.
inline constexpr std::uint64_t kMaxTranslationReply = 2u * 1024u * 1024u;
inline constexpr std::uint64_t kMaxListReply = 1024u * 1024u;
inline constexpr std::uint64_t kMaxPageReply = 4u * 1024u * 1024u;
inline constexpr std::uint64_t kMaxProgramDownload = 64u * 1024u * 1024u;

inline constexpr std::string_view kTranslitFileName = "Translit.ini";

enum class PostPane : std::uint8_t { kNone, kAd, kLogo };

struct PostKind {
    ResourceKind resource;       // whose address and version the request uses
    std::string_view replyCode;  // the "type" its framed reply carries
    std::string_view fileName;   // where it lands in the data folder; empty: not a fixed file
    bool fileDownload;           // lands in a file of its own, replaced only when complete
    bool resourceRequest;        // while one is queued, a server with a failed download is kept
    PostPane pane;               // the advertisement or logo pane it fills
    std::uint64_t limit;         // what its download may weigh
};

inline constexpr std::array<PostKind, ptCount> kPostKinds = {{
    /* ptResourceList */ {rkServerList, "4", "", false, false, PostPane::kNone, kMaxListReply},
    /* ptServerList   */ {rkServerList, "5", "", false, true, PostPane::kNone, kMaxListReply},
    /* ptProgram      */ {rkProgram, "6", "", false, true, PostPane::kNone, kMaxProgramDownload},
    /* ptUserId       */ {rkUserID, "3", "", false, true, PostPane::kNone, kMaxListReply},
    /* ptTranslit     */
    {rkTranslit, "7", kTranslitFileName, true, true, PostPane::kNone, kMaxListReply},
    /* ptLanguages    */ {rkLanguages, "1", "", false, true, PostPane::kNone, kMaxListReply},
    /* ptTranslation  */
    {rkTranslation, "2", "", false, false, PostPane::kNone, kMaxTranslationReply},
    /* ptAd1          */ {rkAd1, "8", "ad.html", true, true, PostPane::kAd, kMaxPageReply},
    /* ptAd2          */ {rkAd2, "9", "ad.gif", true, true, PostPane::kAd, kMaxPageReply},
    /* ptAd3          */ {rkAd3, "10", "ad.jpg", true, true, PostPane::kAd, kMaxPageReply},
    /* ptLogo1        */ {rkLogo1, "11", "logo.html", true, true, PostPane::kLogo, kMaxPageReply},
    /* ptLogo2        */ {rkLogo2, "12", "logo.gif", true, true, PostPane::kLogo, kMaxPageReply},
    /* ptLogo3        */ {rkLogo3, "13", "logo.jpg", true, true, PostPane::kLogo, kMaxPageReply},
}};

// The row of a queued number; null for an unknown one.
constexpr const PostKind* PostKindOf(std::uint8_t postType) {
    return postType < ptCount ? &kPostKinds[postType] : nullptr;
}

}  // namespace quill
