// From multistatus answers to the host's find records: href decoding, stripping the listed
// path, attributes, sizes and dates, and the names the host is never given.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dav/listing.h"
#include "host/host_channel.h"
#include "platform/host_conventions.h"
#include "temp_dir.h"

namespace vodarezazuv {
namespace {

using testsupport::U16;
using testsupport::U8;

// One response element: href, and the props of a 200 propstat (empty: no propstat).
std::string Response(const std::string& href, const std::string& props = "<D:resourcetype/>") {
    std::string text = "<D:response><D:href>" + href + "</D:href>";
    if (!props.empty())
        text += "<D:propstat><D:prop>" + props +
                "</D:prop><D:status>HTTP/1.1 200 OK</D:status></D:propstat>";
    return text + "</D:response>";
}

std::string Body(const std::vector<std::string>& responses) {
    std::string body = "<?xml version=\"1.0\" encoding=\"utf-8\"?><D:multistatus xmlns:D=\"DAV:\">";
    for (const std::string& response : responses)
        body += response;
    return body + "</D:multistatus>";
}

struct Entry {
    std::string name;
    uint32_t attributes;
    FsFindData record;
};

// Lists body as a cursor for the listed path would; with resource, as the answer of a
// depth-0 request for the resource at that path.
std::vector<Entry> List(const std::string& body, const std::u16string& listedPath,
                        int32_t responseIsUtf8 = 1, int32_t urlsUtf8 = 0, bool resource = false) {
    int32_t depth = 0;
    auto separator = [](char16_t c) { return c == u'/' || c == u'\\'; };
    for (size_t i = 0; i + 1 < listedPath.size(); ++i)
        depth += separator(listedPath[i]) && !separator(listedPath[i + 1]) ? 1 : 0;
    if (resource)
        depth = depth > 0 ? depth - 1 : 0;
    BodyBuffer* buffer = nullptr;
    EXPECT_EQ(CreateBodyBuffer(&buffer), kBodyOk);
    buffer->Append(buffer, body.data(), static_cast<int32_t>(body.size()));
    auto* cursor = new ListingCursor;
    Multistatus* parsed = nullptr;
    EXPECT_EQ(ParseMultistatus(&parsed, buffer), kMultistatusOk);
    cursor->multistatus.reset(parsed);
    DestroyBodyBuffer(&buffer);
    cursor->nextResponse = cursor->multistatus->responses.first;
    cursor->depth = depth;
    std::copy(listedPath.begin(), listedPath.end(), cursor->listedPath);
    cursor->resource = resource;
    cursor->responseIsUtf8 = responseIsUtf8;
    cursor->urlsUtf8 = urlsUtf8;
    std::vector<Entry> entries;
    FsFindData record;
    ListingCursor* handedOut = nullptr;
    while (FillFindData(cursor, &record, &handedOut)) {
        EXPECT_EQ(handedOut, cursor);
        entries.push_back({U8(record.name), record.attributes, record});
    }
    EXPECT_FALSE(FillFindData(cursor, &record)) << "an exhausted cursor stays exhausted";
    FreeListing(cursor);
    return entries;
}

std::string Names(const std::vector<Entry>& entries) {
    std::string names;
    for (const Entry& entry : entries)
        names += (names.empty() ? "" : "|") + entry.name +
                 ((entry.attributes & FileAttributeDirectory) != 0 ? "/" : "");
    return names;
}

class ListingEntriesTest : public ::testing::Test {
  protected:
    static void Log(int32_t, int32_t, char16_t* text) { logs.push_back(U8(text)); }
    void SetUp() override {
        logs.clear();
        saved = Host();
        Host().log = &Log;
    }
    void TearDown() override { Host() = saved; }
    static inline std::vector<std::string> logs;
    HostChannel saved;
};

TEST_F(ListingEntriesTest, TheListedPathIsStrippedFromEveryHref) {
    struct Case {
        const char* what;
        std::vector<std::string> responses;
        std::u16string listed;
        const char* names;
    } cases[] = {
        {"the collection itself is skipped",
         {Response("/dav/dir/"), Response("/dav/dir/a.txt"),
          Response("/dav/dir/sub/", "<D:resourcetype><D:collection/></D:resourcetype>")},
         u"/dav/dir",
         "a.txt|sub/"},
        {"the root has depth 0", {Response("/"), Response("/file.txt")}, u"/", "file.txt"},
        {"absolute hrefs, any case of the scheme",
         {Response("https://host:8443/dav/dir/a%20b.txt"), Response("HTTPS://host/dav/dir/c.txt"),
          Response("http://host/dav/dir/d.txt"), Response("http://host/dav/dir/")},
         u"/dav/dir",
         "a b.txt|c.txt|d.txt"},
        {"an href shorter than its scheme gives no entry",
         {Response("http:/"), Response("/dav/dir/ok")},
         u"/dav/dir",
         "ok"},
        {"a collection without a slash is a directory",
         {Response("/dav/dir/sub", "<D:resourcetype><D:collection/></D:resourcetype>")},
         u"/dav/dir",
         "sub/"},
        {"a deeper href lists its first component as a directory",
         {Response("/dav/dir/sub/x.txt"), Response("/dav/dir/a/b/c.txt")},
         u"/dav/dir",
         "sub/|a/"},
        // Servers behind a reverse proxy or an alias name themselves as they see themselves.
        {"absolute hrefs count by their path whatever server they name",
         {Response("http://internal.example/dav/dir/other-host.txt"),
          Response("http://host:9999/dav/dir/other-port.txt"),
          Response("https://host/dav/dir/other-scheme.txt"),
          Response("https://[::1]:8443/dav/dir/literal.txt"),
          Response("http://internal.example/dav/dir/")},
         u"/dav/dir",
         "other-host.txt|other-port.txt|other-scheme.txt|literal.txt"},
        {"hrefs of another path are no members, on any server",
         {Response("http://evil.example/other/abs.txt"), Response("http://host/dav/x.txt"),
          Response("http://host"), Response("/other/dir/x.txt"), Response("/dav/other/y.txt"),
          Response("/dav/dirty/z.txt"), Response("relative.txt"), Response("/dav/dir/ok.txt")},
         u"/dav/dir",
         "ok.txt"},
        {"the own server and path in any case of A to Z",
         {Response("HTTP://HOST:8443/DAV/Dir/a.txt"), Response("/Dav/DIR/b.txt"),
          Response("/dav/dir")},
         u"/dav/dir",
         "a.txt|b.txt"},
        {"a response without href ends the listing",
         {Response("/dav/dir/a"), "<D:response></D:response>", Response("/dav/dir/b")},
         u"/dav/dir",
         "a"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Names(List(Body(c.responses), c.listed)), c.names) << c.what;
}

// A depth-0 answer may hold more than the resource, or another resource first: the entry is
// the response that names the resource itself, however its href is written.
TEST_F(ListingEntriesTest, ADepthZeroAnswerGivesTheResourceItselfOrNothing) {
    const std::string length5 = "<D:getcontentlength>5</D:getcontentlength>";
    const std::string collection = "<D:resourcetype><D:collection/></D:resourcetype>";
    struct Case {
        const char* what;
        std::vector<std::string> responses;
        std::u16string path;
        const char* names;  // the one entry, "" for none
    } cases[] = {
        {"a sibling first",
         {Response("/d/locked.txt"), Response("/d/future.txt", length5)},
         u"/d/future.txt",
         "future.txt"},
        {"only a sibling", {Response("/d/locked.txt")}, u"/d/future.txt", ""},
        {"only the parent and a member of the resource",
         {Response("/d/"), Response("/d/dir/x.txt")},
         u"/d/dir",
         ""},
        {"a sibling whose name begins with the resource's",
         {Response("/d/a.txt.bak")},
         u"/d/a.txt",
         ""},
        {"a collection with its trailing slash",
         {Response("/d/locked/"), Response("/d/dir/")},
         u"/d/dir",
         "dir/"},
        {"a collection without it", {Response("/d/dir", collection)}, u"/d/dir", "dir/"},
        {"escapes and their case",
         {Response("/d/a%20b.txt"), Response("/d/%c3%a4%20b.txt")},
         u"/d/\u00e4 b.txt",
         "\xC3\xA4 b.txt"},
        {"an unescaped blank", {Response("/d/a b.txt")}, u"/d/a b.txt", "a b.txt"},
        {"an absolute href of any server",
         {Response("https://internal:8443/d/f.txt")},
         u"/d/f.txt",
         "f.txt"},
        {"backslashes of the asked-for path",
         {Response("/d/sub/f.txt")},
         u"/d\\sub\\f.txt",
         "f.txt"},
        {"another parent", {Response("/e/f.txt")}, u"/d/f.txt", ""},
        {"the same letters first, then another case",
         {Response("/d/a.txt"), Response("/d/A.txt", length5)},
         u"/d/A.txt",
         "A.txt"},
        {"another case when nothing matches exactly", {Response("/D/a.TXT")}, u"/d/A.txt", "a.TXT"},
    };
    for (const Case& c : cases) {
        std::vector<Entry> entries = List(Body(c.responses), c.path, 1, 0, true);
        EXPECT_EQ(Names(entries), c.names) << c.what;
    }
    logs.clear();
    std::vector<Entry> sized =
        List(Body({Response("/d/locked.txt"), Response("/d/future.txt", length5)}),
             u"/d/future.txt", 1, 0, true);
    ASSERT_EQ(sized.size(), 1u);
    EXPECT_EQ(sized[0].record.sizeLow, 5u) << "the properties are the resource's own";
    EXPECT_EQ(logs,
              std::vector<std::string>{"Skipped a response for another resource: /d/locked.txt"});
}

TEST_F(ListingEntriesTest, HrefsDecodeByTheirRoute) {
    struct Case {
        const char* what;
        const char* href;
        int32_t responseIsUtf8, urlsUtf8;
        const char* name;
    } cases[] = {
        {"B: declared UTF-8, escapes of UTF-8", "/d/%C3%A4.txt", 1, 0, "ä.txt"},
        {"C: declared UTF-8, escapes that are no UTF-8", "/d/%E4.txt", 1, 0, "ä.txt"},
        {"C: raw UTF-8 and an ANSI escape together", "/d/\xC3\xA4%E4", 1, 0, "ää"},
        {"A: nothing declared, ANSI escapes", "/d/%E4%DF", 0, 0, "äß"},
        {"A: UTF-8 escapes read as ANSI", "/d/%C3%A4", 0, 0, "Ã¤"},
        {"B: the connection says UTF-8", "/d/%C3%A4", 0, 1, "ä"},
        {"lower-case hex", "/d/%c3%a4", 1, 0, "ä"},
        // A "%" without two hexadecimal digits is no escape: it stays as written.
        {"A: an invalid escape", "/d/%2zq", 0, 0, "%2zq"},
        {"B: an invalid escape", "/d/%2zq", 0, 1, "%2zq"},
        {"C: an invalid escape beside a valid one", "/d/%zz%E4", 1, 0, "%zzä"},
        {"B: an invalid escape beside a UTF-8 one", "/d/%zz%C3%A4", 1, 0, "%zzä"},
        {"letters beyond F are no digits", "/d/%G1", 0, 0, "%G1"},
        {"C: a % without two characters", "/d/ab%4", 1, 0, "ab%4"},
        {"A: a % without two characters", "/d/ab%4", 0, 0, "ab%4"},
        {"B: a % at the very end", "/d/ab%", 0, 1, "ab%"},
        {"the Euro sign of the code page", "/d/%80", 0, 0, "€"},
    };
    for (const Case& c : cases) {
        std::string body = Body({Response(std::string(c.href))});
        std::vector<Entry> entries = List(body, u"/d", c.responseIsUtf8, c.urlsUtf8);
        // A control character reaches the host as it is.
        ASSERT_EQ(entries.size(), 1u) << c.what;
        EXPECT_EQ(entries[0].name, c.name) << c.what;
    }
}

TEST_F(ListingEntriesTest, SizesDatesAndLocksBecomeTheRecord) {
    std::string lock = [](const char* scope, const char* owner) {
        return std::string(
                   "<D:lockdiscovery><D:activelock><D:locktype><D:write/></D:locktype>"
                   "<D:lockscope><D:") +
               scope + "/></D:lockscope>" + owner + "</D:activelock></D:lockdiscovery>";
    }("exclusive", "<D:owner>alice</D:owner>");
    std::string body = Body({
        Response("/d/big",
                 "<D:getcontentlength>5368709120</D:getcontentlength>"
                 "<D:getlastmodified>Tue, 12 Jan 1998 09:25:56 GMT</D:getlastmodified>"
                 "<D:creationdate>1997-12-01T17:42:21Z</D:creationdate>"),
        Response("/d/noprops", ""),
        Response("/d/locked", lock),
        Response("/d/lockeddir/", lock),
        Response("/d/shared",
                 "<D:lockdiscovery><D:activelock><D:locktype><D:write/>"
                 "</D:locktype><D:lockscope><D:shared/></D:lockscope><D:owner>bob"
                 "</D:owner></D:activelock></D:lockdiscovery>"),
        Response("/d/ownerless",
                 "<D:lockdiscovery><D:activelock><D:locktype><D:write/>"
                 "</D:locktype><D:lockscope><D:exclusive/></D:lockscope>"
                 "</D:activelock></D:lockdiscovery>"),
        Response("/d/negative", "<D:getcontentlength>-5</D:getcontentlength>"),
    });
    std::vector<Entry> entries = List(body, u"/d");
    ASSERT_EQ(entries.size(), 7u);
    const FsFindData& big = entries[0].record;
    EXPECT_EQ(big.sizeHigh, 1u);
    EXPECT_EQ(big.sizeLow, 1073741824u);
    uint64_t written = (uint64_t{big.lastWriteTime.high} << 32) | big.lastWriteTime.low;
    EXPECT_EQ(written, 125290707560000000ull) << "1998-01-12 09:25:56 UTC";
    uint64_t created = (uint64_t{big.creationTime.high} << 32) | big.creationTime.low;
    EXPECT_EQ(created, 125254717410000000ull) << "1997-12-01 17:42:21 UTC";
    EXPECT_EQ(big.lastAccessTime.low | big.lastAccessTime.high, 0u);
    EXPECT_EQ(big.attributes, 0u);

    const FsFindData& bare = entries[1].record;
    EXPECT_EQ(bare.sizeHigh | bare.sizeLow | bare.creationTime.low | bare.creationTime.high, 0u);
    // The host's mark for a missing time where hosts read it; hosts on Linux get 0.
    bool mark = HostsReadMissingTimeMark();
    EXPECT_EQ(bare.lastWriteTime.low, mark ? 0xFFFFFFFEu : 0u);
    EXPECT_EQ(bare.lastWriteTime.high, mark ? 0xFFFFFFFFu : 0u);

    EXPECT_EQ(entries[2].attributes, uint32_t{FileAttributeReadonly});
    EXPECT_EQ(entries[3].attributes, uint32_t{FileAttributeReadonly | FileAttributeDirectory});
    EXPECT_EQ(entries[4].attributes, 0u) << "a shared lock changes nothing";
    EXPECT_EQ(entries[5].attributes, 0u) << "nor an exclusive lock without owner";
    EXPECT_EQ(entries[6].record.sizeHigh | entries[6].record.sizeLow, 0u)
        << "a negative length is no size";
}

TEST_F(ListingEntriesTest, NamesTheHostWouldMisreadAreNeverHandedOut) {
    std::string longName(300, 'x');
    std::string body = Body({
        Response("/d/."),
        Response("/d/.."),
        Response("/d/./"),
        Response("/d/%2E%2E"),
        Response("/d//"),
        Response("/d/back%5Cslash"),
        Response("/d/nul%00tail"),
        Response("/d/" + longName),
        Response("/d/kept"),
        Response("/d/" + std::string(258, 'y')),
    });
    std::vector<Entry> entries = List(body, u"/d");
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].name, "kept");
    EXPECT_EQ(entries[1].name.size(), 258u) << "a name that fits is whole";
    // The skipped names that are not just "here" or "up" are logged, once each.
    std::string joined;
    for (const std::string& line : logs)
        joined += line + "\n";
    EXPECT_NE(joined.find("back\\slash"), std::string::npos) << joined;
    EXPECT_NE(joined.find("nul"), std::string::npos) << joined;
    EXPECT_NE(joined.find(longName.substr(0, 100)), std::string::npos);
    EXPECT_EQ(joined.find("\n.."), std::string::npos) << joined;
}

TEST_F(ListingEntriesTest, NonMembersAndEscapedSlashesAreSkippedWithTheirLogLine) {
    std::string body = Body({
        Response("/dav/dir/"),
        Response("http://evil.example/other/abs.txt"),
        Response("/dav/dir/a%2fb.txt"),
        Response("/dav/dir/c%2F"),
        Response("/dav/dir/kept.txt"),
    });
    EXPECT_EQ(Names(List(body, u"/dav/dir")), "kept.txt") << "no \"a\" folder from a%2fb.txt";
    EXPECT_EQ(logs, (std::vector<std::string>{
                        "Skipped an entry whose name cannot be shown as it is: "
                        "http://evil.example/other/abs.txt",
                        "Skipped an entry whose name cannot be shown as it is: a/b.txt",
                        "Skipped an entry whose name cannot be shown as it is: c/",
                    }))
        << "the listed collection itself is no skipped entry";
}

TEST_F(ListingEntriesTest, AUtf8SequenceCutAtTheEndIsNoWholeName) {
    // The connection says UTF-8; the last escape starts a sequence that never ends.
    EXPECT_TRUE(List(Body({Response("/d/ab%C3")}), u"/d", 0, 1).empty());
    EXPECT_EQ(Names(List(Body({Response("/d/ab%C3%A4")}), u"/d", 0, 1)), "abä");
}

TEST_F(ListingEntriesTest, AnEmptyOrMissingCursorHasNoEntry) {
    FsFindData record;
    EXPECT_FALSE(FillFindData(nullptr, &record));
    EXPECT_EQ(NextEntry(nullptr), 0);
    EXPECT_EQ(FreeListing(nullptr), 0);
    EXPECT_TRUE(List(Body({}), u"/d").empty());
}

// An answer that declares UTF-8 has its escapes read as UTF-8 only when they decode to
// well-formed UTF-8 (overlong forms allowed); otherwise each escape is one character of the
// code page. The names show which reading was taken.
TEST_F(ListingEntriesTest, DeclaredUtf8IsTrustedOnlyForWellFormedEscapes) {
    struct Case {
        const char* escapes;
        const char* name;  // "" when the entry is never handed out
    } cases[] = {
        {"%C3%A4", "x\xC3\xA4"},                     // UTF-8: one character
        {"%E2%82%AC", "x\xE2\x82\xAC"},              // UTF-8: the euro sign
        {"%F0%9F%98%80", "x\xF0\x9F\x98\x80"},       // UTF-8: a pair of surrogates
        {"%E4", "x\xC3\xA4"},                        // a lead without continuation: code page
        {"%C3", "x\xC3\x83"},                        // cut at the end: code page
        {"%A4x", "x\xC2\xA4x"},                      // a continuation without lead
        {"%C3%A4%E4", "x\xC3\x83\xC2\xA4\xC3\xA4"},  // one bad sequence spoils all
        {"%C0%80", ""},                              // an overlong 0 ends the name
        {"%FC%80%80%80%80%80", ""},                  // a six-byte form of 0: the same
        {"%E2%82x", "x\xC3\xA2\xE2\x80\x9Ax"},       // a sequence cut by a plain byte
    };
    for (const Case& c : cases) {
        std::string names = Names(List(Body({Response(std::string("/d/x") + c.escapes)}), u"/d"));
        EXPECT_EQ(names, c.name) << c.escapes;
    }
}

}  // namespace
}  // namespace vodarezazuv
