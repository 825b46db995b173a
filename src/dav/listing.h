// Listing a collection: one PROPFIND, its multistatus body as a cursor, and the host's find
// records made from it entry by entry.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "dav/href_name.h"
#include "util/bounded_text.h"
#include "vodarezazuv/fs_plugin.h"
#include "xml/multistatus.h"

namespace vodarezazuv {

struct Connection;

struct ListingCursor {
    const char* href = nullptr;       // the current entry's href; owned by the multistatus
    DavProps* props = nullptr;        // its property set of status 200, or null
    const char* lockOwner = nullptr;  // owner of its first exclusive write lock, or null
    const char16_t* name = nullptr;   // points into nameBuffer, behind the listed path
    int32_t isCollection = 0;
    int64_t contentLength = 0;
    uint64_t creationDate = 0;  // FILETIME; 0: not given
    uint64_t lastModified = 0;  // FILETIME; 0: not given
    MultistatusPtr multistatus;
    DavResponse* nextResponse = nullptr;
    int32_t depth = 0;                          // path components of the listed path
    char16_t nameBuffer[kEntryNameSize] = u"";  // the decoded href, terminated
    int32_t responseIsUtf8 = 0;
    int32_t urlsUtf8 = 0;
    // Set by NextEntry when the decoded name is not the server's name as it stands: it was
    // cut, a "%00" ended it or an escaped "/" would split it. Such an entry is never handed
    // to the host.
    int32_t nameUnfaithful = 0;
    // Entries passed over as names the host cannot be given or as no members of the listed
    // collection: the listing then does not tell every name the folder holds.
    int32_t skippedEntries = 0;
    // Where the listing was asked for: an href names an entry only when it names a member of
    // this path (see MemberPart).
    char16_t listedPath[kLongPathLimit + 1] = u"";
    // A depth-0 answer for the resource at listedPath: its one entry is the response that
    // names that resource, whatever else the answer holds (see ResourcePart).
    bool resource = false;
};

enum class ListingResult { Listed, Failed };

// Lists the collection at remotePath (backslashes allowed): PROPFIND with "Depth: 1". Listed
// with *out set to a cursor the caller frees with FreeListing, or Failed on any failure
// (logged).
[[nodiscard]] ListingResult DavListCollection(Connection& connection, const char16_t* remotePath,
                                              ListingCursor** out);

// The same exchange for one resource: "Depth: 0", no slash added, and a depth that leaves
// the resource's own name. Results as DavListCollection's.
[[nodiscard]] ListingResult DavQueryResource(Connection& connection, const char16_t* remotePath,
                                             ListingCursor** out);

// Moves to the next response that names an entry below the listed path. 1 when the cursor
// stands on one, 0 when the responses are exhausted (or for a null cursor). A response
// that names no member of the listed collection (another path) is logged with the line of
// skipped names and passed over. For a depth-0 answer the one entry is the response that
// names the resource itself (one that matches its name in every letter before one that
// matches without regard to case); the others are logged as another resource's.
int32_t NextEntry(ListingCursor* cursor);

// Fills record from the next entry the host can hold; false when there is none. outCursor,
// when given, receives the cursor.
[[nodiscard]] bool FillFindData(ListingCursor* cursor, FsFindData* record,
                                ListingCursor** outCursor = nullptr);

// The entity tag of the entry FillFindData handed out last, as the listing sent it (quotes
// included, blanks around it dropped); empty when it gave none or one that cannot be sent
// back as it is (weak, with blanks or quotes inside, longer than 200 characters).
std::string EntityTagOf(const ListingCursor* cursor);

// Frees the cursor and its multistatus; null is ignored. Returns 0.
int32_t FreeListing(ListingCursor* cursor);

}  // namespace vodarezazuv
