#include "dav/listing.h"

#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <utility>

#include "dav/href_name.h"
#include "host/host_channel.h"
#include "http/connection.h"
#include "http/errors.h"
#include "http/exchange.h"
#include "http/status.h"
#include "http/url_escape.h"
#include "platform/codepage.h"
#include "platform/local_file.h"
#include "platform/temp_file.h"
#include "util/bounded_text.h"

namespace vodarezazuv {

namespace {

constexpr uint32_t kReadBlock = 8192;
constexpr uint32_t kHeaderQueryBytes = 2047;
constexpr char16_t kInvalidPath[] = u"Invalid Unicode path name!";
constexpr char16_t kListingTooMuchMemory[] =
    u"Error: the listing would take more memory than a listing of its size may";
constexpr char16_t kListingCut[] = u"Error: the listing ended before the server's whole answer";
constexpr char16_t kSkippedName[] = u"Skipped an entry whose name cannot be shown as it is: ";
constexpr char16_t kOtherResource[] = u"Skipped a response for another resource: ";

enum class PropfindKind { Collection, Resource };

// A listing asks only for the properties its records are made of: the type, the length, both
// dates, the entity tag (what a later resume tells the file's version by) and the locks (a
// locked file is read-only). Without a body a server sends every property it has, the lock
// kinds it supports and extras of its own among them: half as much again per entry, for
// nothing. A server that lacks one of these answers it in a propstat of its own (404), which
// the records pass over as they pass over any status but 200.
constexpr char kListingProperties[] =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
    "<D:propfind xmlns:D=\"DAV:\"><D:prop>"
    "<D:resourcetype/><D:getcontentlength/><D:getlastmodified/><D:creationdate/>"
    "<D:getetag/><D:lockdiscovery/>"
    "</D:prop></D:propfind>\n";

// Whether one of the response's header lines declares UTF-8 (at most 2047 bytes of them).
int32_t ResponseHeadersDeclareUtf8(NetHandle request) {
    char16_t headers[kHeaderQueryBytes / 2 + 1];
    uint32_t length = kHeaderQueryBytes;
    if (!NetQueryInfo(request, kNetQueryRawHeaders, headers, &length, nullptr))
        return 0;
    size_t units = length / sizeof(char16_t);
    headers[units < kHeaderQueryBytes / 2 ? units : kHeaderQueryBytes / 2] = 0;
    const char16_t* line = headers;
    const char16_t* end = headers + units;
    while (line < end && *line != 0) {
        char narrow[kHeaderQueryBytes + 1];
        WideToAnsi(line, narrow, sizeof narrow);
        if (HeadersDeclareUtf8(narrow) == 1)
            return 1;
        line += WideLength(line) + 1;
    }
    return 0;
}

// What one answer's body gave, read as it arrived: its records, and its first bytes for the
// charset test.
struct ListingBody {
    MultistatusPtr records;
    char start[kHeaderQueryBytes + 1] = "";
    size_t startLength = 0;
    int64_t length = 0;

    void Keep(const char* bytes, size_t count) {
        size_t room = kHeaderQueryBytes - startLength;
        size_t taken = count < room ? count : room;
        std::memcpy(start + startLength, bytes, taken);
        startLength += taken;
        start[startLength] = 0;
    }
    // Whether the body's first 2047 bytes carry an encoding declaration of UTF-8.
    int32_t DeclaresUtf8() const { return XmlDeclaresUtf8(start); }
};

// Whether a parse failed for want of memory or of budget.
bool IsOutOfMemory(int32_t result) {
    return result == kMultistatusOverBudget || result == kMultistatusNoMemory ||
           result == kXmlNoMemory;
}

// How the reading of a multistatus body ended.
enum class BodyEnd { Complete, Aborted, Cut, NotMultistatus, TooMuchMemory };

// Reads the body of an accepted answer and parses it while it arrives: each block goes into
// the window and on to the parser, and what was parsed is not kept. The host is asked
// between blocks as in a wait, so that a listing that keeps coming can be stopped; what
// was parsed of it is freed then. With detailedlog the
// body is copied to the connection's debug file ("DAV" in the temporary folder, one file
// per connection that each listing overwrites) as it passes.
BodyEnd ReadMultistatus(Exchange& exchange, ListingBody& body) {
    BodyBuffer* created = nullptr;
    if (CreateBodyBuffer(&created) != kBodyOk)
        return BodyEnd::TooMuchMemory;
    BodyBufferPtr window(created);
    MultistatusStream parser;
    Connection& connection = exchange.connection();
    LocalFile debugCopy;
    if (connection.detailedlog != 0)
        OpenTempFile(kListingTempPrefix, &connection.tempFileNumber, debugCopy);
    char block[kReadBlock];
    for (;;) {
        uint32_t read = 0;
        int32_t result = exchange.ReadAsking(block, sizeof block, &read);
        if (result == RequestAborted)
            return BodyEnd::Aborted;
        // A read that fails is a body that ended before its announced length or its last
        // chunk: a part of a listing is never shown as the whole.
        if (result != RequestDone)
            return BodyEnd::Cut;
        if (read == 0)
            break;
        body.Keep(block, read);
        body.length += read;
        if (debugCopy.IsOpen() && !debugCopy.Write(block, read))
            debugCopy.Close();
        int32_t parsed = window->Append(window.get(), block, static_cast<int32_t>(read));
        if (parsed == kBodyOk)
            parsed = parser.Feed(window.get());
        if (parsed != kXmlOk)
            return IsOutOfMemory(parsed) ? BodyEnd::TooMuchMemory : BodyEnd::NotMultistatus;
    }
    Multistatus* records = nullptr;
    int32_t parsed = parser.Finish(window.get(), &records);
    if (parsed != kXmlOk)
        return IsOutOfMemory(parsed) ? BodyEnd::TooMuchMemory : BodyEnd::NotMultistatus;
    body.records.reset(records);
    return BodyEnd::Complete;
}

// Path components of an escaped path: the slashes followed by another character.
int32_t ComponentCount(const char16_t* path) {
    int32_t count = 0;
    for (const char16_t* p = path; *p != 0; ++p) {
        if (*p == u'/' && p[1] != 0)
            ++count;
    }
    return count;
}

// Builds the escaped request target; false (logged) when the path cannot be sent as it is.
// A path that would have to be cut names another collection: it is refused too.
bool EscapedTarget(const char16_t* remotePath, int32_t utf8urls, PropfindKind kind, char16_t* url) {
    if (WideLength(remotePath) > kLongPathLimit) {
        LogLine(kInvalidPath);
        return false;
    }
    CopyBoundedW(url, remotePath, kLongPathLimit);
    if (EscapeUrlPath(url, kLongPathLimit + 1, utf8urls) == nullptr) {
        LogLine(kInvalidPath);
        return false;
    }
    if (kind == PropfindKind::Collection && WideLength(url) > 1)
        EnsureTrailingSlash(url, kLongPathLimit);
    return true;
}

// One PROPFIND exchange into body. The status of the answer; 400 when none was read, or when
// its body was cut, not a multistatus, or larger than the memory a listing may take.
int32_t ExchangeOnce(Connection& connection, const char16_t* url, PropfindKind kind,
                     ListingBody& body, int32_t* retry, int32_t* headerUtf8) {
    Exchange exchange(connection);
    if (!exchange.Open(u"PROPFIND", url, HttpVersion::Http11, RequestKind::Read)) {
        ReportError(kOpenRequestFailedPrefix, exchange.context().lastError);
        return kStatusUnread;
    }
    exchange.AddHeader(u"Depth", kind == PropfindKind::Collection ? u"1" : u"0");
    exchange.AddHeader(u"Content-type", u"text/xml; charset=\"utf-8\"");
    int32_t sent =
        kind == PropfindKind::Collection
            ? exchange.SendWithRecovery(kListingProperties, sizeof kListingProperties - 1)
            : exchange.SendWithRecovery();
    if (sent != RequestDone) {
        // The user stopped it, or said no to a question of it: no second attempt, which
        // would only ask the same question again.
        if (sent == RequestAborted || exchange.declined())
            *retry = 0;
        return kStatusUnread;
    }
    // The body of an accepted answer is parsed as it arrives; any other is dropped.
    BodyEnd end = BodyEnd::Complete;
    if (StatusAccepted(exchange.PeekStatus())) {
        end = ReadMultistatus(exchange, body);
    } else {
        exchange.DropBody(kReadBlock);
        if (exchange.aborted())
            end = BodyEnd::Aborted;
    }
    if (end == BodyEnd::Aborted) {
        *retry = 0;  // the user stopped it: no second attempt, and the request is closed
        return kStatusUnread;
    }
    int32_t status = exchange.Status();
    // Credentials the user would not enter are not asked for again either.
    if (StatusAccepted(status) || exchange.declined())
        *retry = 0;
    if (end == BodyEnd::Cut) {
        LogLine(kListingCut);
        status = kStatusUnread;
    } else if (end == BodyEnd::TooMuchMemory) {
        LogLine(kListingTooMuchMemory);
        status = kStatusUnread;
    } else if (end == BodyEnd::NotMultistatus) {
        status = kStatusUnread;
    }
    if (connection.utf8urls == 0)
        *headerUtf8 = ResponseHeadersDeclareUtf8(exchange.request());
    return status;
}

ListingResult RunPropfind(Connection& connection, const char16_t* remotePath, PropfindKind kind,
                          ListingCursor** out) {
    *out = nullptr;
    int32_t retry = connection.ssl != 0 || connection.proxyuser[0] != 0 ? 1 : 0;
    char16_t line[kLongPathLimit + 1];
    CopyBoundedW(line, kind == PropfindKind::Collection ? u"Get dir: " : u"File info: ",
                 kLongPathLimit);
    AppendBoundedW(line, remotePath, kLongPathLimit);
    LogSeparator();
    LogLine(line);

    char16_t url[kLongPathLimit + 1];
    if (!EscapedTarget(remotePath, connection.utf8urls, kind, url))
        return ListingResult::Failed;
    int32_t headerUtf8 = 0;
    ListingBody body;
    for (;;) {
        body = ListingBody{};
        headerUtf8 = 0;
        int32_t status = ExchangeOnce(connection, url, kind, body, &retry, &headerUtf8);
        if (body.records && body.length > 0 && StatusAccepted(status))
            break;
        if (retry == 0)
            return ListingResult::Failed;
        retry = 0;
        if (!EscapedTarget(remotePath, connection.utf8urls, kind, url))
            return ListingResult::Failed;
    }

    int32_t responseIsUtf8 = headerUtf8;
    if (connection.utf8urls == 0 && responseIsUtf8 == 0)
        responseIsUtf8 = body.DeclaresUtf8();
    auto* cursor = new (std::nothrow) ListingCursor;
    if (cursor == nullptr)
        return ListingResult::Failed;
    cursor->multistatus = std::move(body.records);
    cursor->responseIsUtf8 = responseIsUtf8;
    cursor->urlsUtf8 = connection.utf8urls;
    cursor->nextResponse = cursor->multistatus->responses.first;
    int32_t depth = ComponentCount(url);
    if (kind == PropfindKind::Resource)
        depth = depth > 0 ? depth - 1 : 0;
    cursor->depth = depth;
    CopyBoundedW(cursor->listedPath, remotePath, kLongPathLimit);
    cursor->resource = kind == PropfindKind::Resource;
    *out = cursor;
    return ListingResult::Listed;
}

}  // namespace

ListingResult DavListCollection(Connection& connection, const char16_t* remotePath,
                                ListingCursor** out) {
    return RunPropfind(connection, remotePath, PropfindKind::Collection, out);
}

ListingResult DavQueryResource(Connection& connection, const char16_t* remotePath,
                               ListingCursor** out) {
    return RunPropfind(connection, remotePath, PropfindKind::Resource, out);
}

namespace {

// Makes response, whose decoded href is in the name buffer and names rest, the current entry.
void StandOn(ListingCursor* cursor, DavResponse* response, const char16_t* rest) {
    cursor->href = response->href;
    DavProps* props = FindPropsByStatus(response, 200, 200);
    cursor->props = props;
    cursor->name = rest;
    cursor->contentLength = props != nullptr ? props->contentLength : 0;
    cursor->creationDate = props != nullptr ? props->creationDate : 0;
    cursor->lastModified = props != nullptr ? props->lastModified : 0;
    cursor->isCollection = props != nullptr ? props->isCollection : 0;
    const ActiveLock* lock =
        props != nullptr ? FindActiveLock(props, LockScopeExclusive, LockTypeWrite) : nullptr;
    cursor->lockOwner = lock != nullptr ? lock->owner : nullptr;
}

// Decodes the response's href into the cursor's name buffer.
void DecodeInto(ListingCursor* cursor, const DavResponse* response) {
    bool faithful =
        DecodeHref(response->href, {cursor->responseIsUtf8, cursor->urlsUtf8}, cursor->nameBuffer);
    cursor->nameUnfaithful = faithful ? 0 : 1;
}

// The one entry of a depth-0 answer. A server may answer with more than the resource, or
// with another one first: only the response that names the resource itself is taken.
int32_t NextResource(ListingCursor* cursor) {
    ListedPlace place{cursor->listedPath, cursor->depth};
    DavResponse* chosen = nullptr;
    bool chosenSameCase = false;
    for (DavResponse* response = cursor->nextResponse; response != nullptr && !chosenSameCase;
         response = response->next) {
        if (response->href == nullptr)
            break;
        DecodeInto(cursor, response);
        bool sameCase = false;
        if (ResourcePart(cursor->nameBuffer, place, &sameCase) == nullptr) {
            LogTwo(kOtherResource, cursor->nameBuffer);
        } else if (chosen == nullptr || sameCase) {
            chosen = response;
            chosenSameCase = sameCase;
        }
    }
    cursor->nextResponse = nullptr;
    if (chosen == nullptr)
        return 0;
    DecodeInto(cursor, chosen);
    bool sameCase = false;
    StandOn(cursor, chosen, ResourcePart(cursor->nameBuffer, place, &sameCase));
    return 1;
}

}  // namespace

int32_t NextEntry(ListingCursor* cursor) {
    if (cursor != nullptr && cursor->resource)
        return NextResource(cursor);
    for (;;) {
        if (cursor == nullptr || cursor->nextResponse == nullptr ||
            cursor->nextResponse->href == nullptr)
            return 0;
        DavResponse* response = cursor->nextResponse;
        cursor->nextResponse = response->next;
        DecodeInto(cursor, response);
        ListedPlace place{cursor->listedPath, cursor->depth};
        const char16_t* rest = MemberPart(cursor->nameBuffer, place);
        if (rest == nullptr) {
            LogTwo(kSkippedName, cursor->nameBuffer);
            ++cursor->skippedEntries;
            continue;
        }
        if (*rest == 0)
            continue;
        StandOn(cursor, response, rest);
        return 1;
    }
}

bool FillFindData(ListingCursor* cursor, FsFindData* out, ListingCursor** outCursor) {
    for (;;) {
        if (cursor == nullptr || NextEntry(cursor) == 0)
            return false;
        // Built aside: the host's record changes only when an entry is handed out.
        FsFindData entry;
        std::memset(&entry, 0, sizeof entry);
        FsFindData* record = &entry;
        size_t length = WideLength(cursor->name);
        CopyBoundedW(record->name, cursor->name, kNameLimit);
        uint32_t attributes = 0;
        // A name with a slash stands for a collection below the listed one (a server that
        // answers deeper, or ends a collection's href with "/"): the entry is its first
        // component, a directory.
        char16_t* slash = nullptr;
        for (char16_t* p = record->name; *p != 0; ++p) {
            if (*p == u'/') {
                slash = p;
                break;
            }
        }
        bool cut = length > kNameLimit;
        if (slash != nullptr) {
            cut = static_cast<size_t>(slash - record->name) >= kNameLimit;
            *slash = 0;
            attributes |= FileAttributeDirectory;
        } else if (cursor->isCollection == 1) {
            attributes |= FileAttributeDirectory;
        }
        if (cut || cursor->nameUnfaithful != 0 || !UsableName(record->name)) {
            if (record->name[0] != 0 && !WideEqual(record->name, u".") &&
                !WideEqual(record->name, u"..")) {
                LogTwo(kSkippedName, cursor->name);
                ++cursor->skippedEntries;
            }
            continue;
        }
        if (cursor->lockOwner != nullptr && cursor->lockOwner[0] != 0)
            attributes |= FileAttributeReadonly;
        record->attributes = attributes;
        record->creationTime = {static_cast<uint32_t>(cursor->creationDate),
                                static_cast<uint32_t>(cursor->creationDate >> 32)};
        record->lastAccessTime = {0, 0};
        record->lastWriteTime = cursor->lastModified != 0
                                    ? FsFileTime{static_cast<uint32_t>(cursor->lastModified),
                                                 static_cast<uint32_t>(cursor->lastModified >> 32)}
                                    : MissingLastWriteTime();
        // A negative length is no size: the record says 0, as for a length not given.
        uint64_t size =
            cursor->contentLength > 0 ? static_cast<uint64_t>(cursor->contentLength) : 0;
        record->sizeHigh = static_cast<uint32_t>(size >> 32);
        record->sizeLow = static_cast<uint32_t>(size);
        *out = entry;
        if (outCursor != nullptr)
            *outCursor = cursor;
        return true;
    }
}

std::string EntityTagOf(const ListingCursor* cursor) {
    if (cursor == nullptr || cursor->props == nullptr)
        return {};
    for (const XmlNode* property = cursor->props->otherProps.first; property != nullptr;
         property = property->nextSibling) {
        if (!XmlNodeIs(property, "getetag", "DAV:") || property->text == nullptr)
            continue;
        std::string_view tag(property->text);
        size_t first = tag.find_first_not_of(" \t\r\n");
        if (first == std::string_view::npos)
            return {};
        tag = tag.substr(first, tag.find_last_not_of(" \t\r\n") - first + 1);
        // A plain strong tag: quotes around visible ASCII without quotes. Anything else
        // (a weak tag, a tag with blanks, an endless one) cannot go back in an If-Range line
        // as it is, so it is not worth keeping.
        if (tag.size() < 2 || tag.size() > 200 || tag.front() != '"' || tag.back() != '"')
            return {};
        for (size_t i = 1; i + 1 < tag.size(); ++i) {
            unsigned char c = static_cast<unsigned char>(tag[i]);
            if (c < 0x21 || c > 0x7E || c == '"')
                return {};
        }
        return std::string(tag);
    }
    return {};
}

int32_t FreeListing(ListingCursor* cursor) {
    if (cursor == nullptr)
        return 0;
    delete cursor;
    return 0;
}

}  // namespace vodarezazuv
