// The names of a listing's entries from the hrefs of its responses: percent-decoding, the
// choice between UTF-8 and the ANSI code page, and the part below the listed collection.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vodarezazuv {

// A decoded href, terminated: at most kEntryNameSize - 1 units.
inline constexpr size_t kEntryNameSize = 1024;

// How a listing's hrefs are read: as UTF-8 when the connection says so (utf8urls), or when
// the answer declared UTF-8 and the escapes decode to UTF-8; otherwise in the ANSI code page.
struct HrefCharset {
    int32_t responseIsUtf8;
    int32_t urlsUtf8;
};

// Decodes href into name (kEntryNameSize units). A "%" and two hexadecimal digits after it
// are one byte; any other "%" stays as it is written. True when the name is the server's
// name as it stands; false when it was cut, a "%00" or an overlong form of 0 ended it, an
// escaped "/" would split it, or a UTF-8 sequence was cut at its end.
bool DecodeHref(const char* href, const HrefCharset& charset, char16_t* name);

// Where a listing was asked for: the listed path ("/" or "\" separated) of which the first
// depth components must begin every member's href.
struct ListedPlace {
    const char16_t* path;
    int32_t depth;
};

// The part of the decoded href below the listed collection: empty for the collection
// itself, nullptr when the href names no member of it. Membership is decided by the path
// alone: an absolute href (http:// or https://, any case) counts by its path whatever host,
// port or scheme it names. The path's first depth components must be those of the listed
// path, compared without regard to the case of A to Z.
const char16_t* MemberPart(const char16_t* decoded, const ListedPlace& place);

// The resource itself in the decoded href of a depth-0 answer: place.path names the resource
// and place.depth counts its components but the last. Its last component as the href writes
// it (a collection's with its trailing "/"), or nullptr when the href names another
// resource: a sibling, a member, one of another path. *sameCase tells whether the last
// component matched in every letter or only without regard to the case of A to Z.
const char16_t* ResourcePart(const char16_t* decoded, const ListedPlace& place, bool* sameCase);

// Whether the host can hold name as the server's name: a name it would read as "here",
// "up", a path or another resource is never handed to it.
bool UsableName(const char16_t* name);

}  // namespace vodarezazuv
