// The namespace operations against the servers of the ctest fixture "servers": Apache httpd
// with mod_dav, whose disk and access log show what happened, and the scripted server for
// the answers Apache does not give. The suites' names start with "Apache" so that ctest
// runs them with the fixture; without VODAREZAZUV_SERVERS_ENV they are skipped.
#include "dav/namespace_ops.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "host_recorder.h"
#include "http/auth.h"
#include "http/connection.h"
#include "plugin/plugin_state.h"
#include "servers_env.h"
#include "settings/password.h"
#include "settings/settings_path.h"
#include "temp_dir.h"

namespace vodarezazuv {
namespace {

// Short names so the case tables below fit on one line each. Keep stands for a copy or move that
// must not overwrite an existing target, and Replace for one that may.
constexpr ExistingTarget Keep = ExistingTarget::Keep;
constexpr ExistingTarget Replace = ExistingTarget::Replace;

namespace fs = std::filesystem;
using testing_http::HostRecorder;
using testsupport::U16;
using testsupport::U8;

// Counts the lines that start with prefix: rfind with position 0 can only match at the very start.
// For example, "DELETE /" counts "DELETE /hello HTTP/1.1" but not "/loop/x". An empty prefix
// counts every line.
size_t Count(const std::vector<std::string>& lines, const std::string& prefix) {
    size_t count = 0;
    for (const std::string& line : lines)
        count += line.rfind(prefix, 0) == 0 ? 1 : 0;
    return count;
}

// Compares whole lines, so a line that merely contains the text does not count.
bool Contains(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// Shared by both server suites: it writes a settings file, opens a session on it and closes it
// after each test. A skipped test gets no folder name.
class NamespaceServersTest : public testsupport::ServersTest {
  protected:
    void SetUp() override {
        ServersTest::SetUp();
        if (IsSkipped())
            return;
        // A name unique to the test and process, for example
        // "namespace-TheSlashRuleShowsInTheRequestLine-4242", so tests and runs never work in the
        // same remote folder.
        folder = std::string("namespace-") +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name() + "-" +
                 std::to_string(::getpid());
    }
    // Only the session is closed here; the Apache suite removes its own folder after this.
    void TearDown() override { Close(); }
    // The session is named "test" to match the [test] section written just before. Lines in extra
    // follow utf8urls, so they add keys to [test] or start new sections such as [proxy]. Clearing
    // the recorder afterwards leaves only the lines from the operations the test runs.
    void Open(const std::string& url, const std::string& extra = "") {
        // Reopening with other settings first ends the previous session, so a test can call Open
        // several times.
        Close();
        testsupport::WriteFile(file, "[test]\nserver=" + url + "\nutf8urls=1\n" + extra);
        connection = OpenConnection(u"test", U16(file).c_str());
        ASSERT_TRUE(connection);
        HostRecorder::logs.clear();
    }
    // A no-op when nothing is open; the reset makes a second call, as from TearDown after a test's
    // own Close, harmless.
    void Close() {
        if (connection)
            CloseSession(*connection);
        connection.reset();
    }
    // A remote path below the test's own folder under prefix, with backslashes as the host
    // gives them.
    std::u16string Remote(const std::string& name, const std::string& prefix = "/dav") const {
        // Builds the host's form of the path: with folder F, Remote("a/b") gives "/dav\F\a\b" and
        // Remote("x", "/loop") gives "/loop\F\x". Only the first character is exempt from the
        // slash swap, so the leading slash of the prefix stays, and later slashes in the prefix or
        // name become backslashes.
        std::string path = prefix + "\\" + folder + (name.empty() ? "" : "\\" + name);
        for (char& c : path) {
            if (c == '/' && &c != &path[0])
                c = '\\';
        }
        return U16(path);
    }

    HostRecorder host;
    std::string folder;
    testsupport::TempDir dir;
    // Initialised from dir, so dir must stay declared above file: members are built in declaration
    // order.
    std::string file = dir.File("vodarezazuv.ini");
    // Empty until Open succeeds and again after Close.
    ConnectionPtr connection;
};

// The disk of Apache's DAV tree: each test works in a folder of its own, made here with the
// owner of the tree so that Apache may change it, and removed afterwards.
class ApacheNamespaceTest : public NamespaceServersTest {
  protected:
    // The uid and gid of the DAV root are read first, because MakeDir and Seed hand every path
    // they make to that owner. The test's own folder is made before the session is opened. A
    // skipped test leaves root empty, which TearDown checks.
    void SetUp() override {
        NamespaceServersTest::SetUp();
        if (IsSkipped())
            return;
        root = env["DAV_ROOT"];
        // Zero-initialised so no field is read uninitialised if stat fails before the assertion
        // stops the test.
        struct stat info {};
        ASSERT_EQ(::stat(root.c_str(), &info), 0);
        owner = info.st_uid;
        group = info.st_gid;
        MakeDir("");
        Open(env["DAV_URL"]);
    }
    // The session is closed before the folder is removed. Write rights are added back to every
    // directory first, because a test strips them from a folder and remove_all could not empty it
    // otherwise. All errors go into ignored, so cleanup never fails or throws.
    void TearDown() override {
        NamespaceServersTest::TearDown();
        if (folder.empty() || root.empty())
            return;
        std::error_code ignored;
        for (const auto& entry : fs::recursive_directory_iterator(Disk(""), ignored)) {
            if (entry.is_directory())
                fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add, ignored);
        }
        fs::remove_all(Disk(""), ignored);
    }
    // The local path matching Remote(name): forward slashes below DAV_ROOT; an empty name gives
    // the test folder itself.
    std::string Disk(const std::string& name) const {
        return root + "/" + folder + (name.empty() ? "" : "/" + name);
    }
    // A failed chown fails the test at once rather than leaving a file that Apache may not change.
    void Own(const std::string& name) { ASSERT_EQ(::chown(Disk(name).c_str(), owner, group), 0); }
    // Every folder on the way is made and owned.
    void MakeDir(const std::string& name) {
        // Each prefix up to a slash is made first, for "a/b/c" that is "a" and then "a/b". The
        // recursive call re-walks shorter prefixes, so "a" is reached twice. create_directory only
        // returns false for a folder that already exists, and the second Own repeats the same
        // chown.
        for (size_t slash = name.find('/'); slash != std::string::npos;
             slash = name.find('/', slash + 1))
            MakeDir(name.substr(0, slash));
        fs::create_directory(Disk(name));
        Own(name);
    }
    // Makes no folders itself; the tests call MakeDir for the parents first.
    void Seed(const std::string& name, const std::string& content) {
        testsupport::WriteFile(Disk(name), content);
        Own(name);
    }
    bool Exists(const std::string& name) const { return fs::exists(Disk(name)); }
    std::string Content(const std::string& name) const { return testsupport::ReadFile(Disk(name)); }
    // True when any line of Apache's access log records exactly this request line, for example
    // "DELETE /dav/F/tree/ HTTP/1.1".
    bool AccessLogHas(const std::string& request) const {
        return !testsupport::LogLinesWith(env.at("APACHE_ACCESS_LOG"),
                                          "request=\"" + request + "\"")
                    .empty();
    }
    // Empty when the test is skipped; TearDown then leaves the disk alone.
    std::string root;
    uid_t owner = 0;
    gid_t group = 0;
};

// The three cases run in order on one connection and depend on each other. The first makes "made",
// the second asks for the same name and gets 405, and the third names a folder under a parent that
// does not exist and gets 409.
TEST_F(ApacheNamespaceTest, MakeCollectionCreatesTheFolderOnlyOnce) {
    struct Case {
        const char* name;
        int32_t expected;
        const char* statusLine;
    } cases[] = {
        {"made", NamespaceDone, "201 Created"},
        {"made", NamespaceFailed, "Error: 405 Method Not Allowed"},
        {"missing parent/made", NamespaceFailed, "Error: 409 Conflict"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.statusLine);
        HostRecorder::logs.clear();
        EXPECT_EQ(DavMakeCollection(*connection, Remote(c.name).c_str()), c.expected);
        std::vector<std::string> lines = HostRecorder::Lines();
        ASSERT_EQ(lines.size(), 4u);
        EXPECT_EQ(lines[0], "=================");
        EXPECT_EQ(lines[1], "Create dir: " + U8(Remote(c.name)));
        EXPECT_EQ(lines[3], c.statusLine);
    }
    // After all three cases there is exactly one new folder: neither the repeat nor the orphan
    // left anything.
    EXPECT_TRUE(fs::is_directory(Disk("made")));
    EXPECT_FALSE(Exists("missing parent"));
}

// Each name is made, copied, moved and deleted under its own name on the server's disk.
TEST_F(ApacheNamespaceTest, NamesWithSpacesUmlautsPercentAndHashReachTheDiskAsTyped) {
    // The names carry spaces, non-ASCII letters, "%" and "#". "%41 is not A" must arrive as those
    // characters, not as an already-encoded letter.
    for (const char* name : {"name with spaces", "Grüße aus Köln – Übermaß", "100% sure",
                             "#hash and % both", "%41 is not A"}) {
        SCOPED_TRACE(name);
        std::string n = name;
        Seed(n + ".txt", "content of " + n);
        // The folder is made over DAV, not seeded on disk, so MKCOL is exercised with the same
        // name.
        EXPECT_EQ(DavMakeCollection(*connection, Remote(n + " dir").c_str()), NamespaceDone);
        EXPECT_TRUE(fs::is_directory(Disk(n + " dir")));
        EXPECT_EQ(DavCopy(*connection, Remote(n + ".txt").c_str(),
                          Remote(n + " dir/" + n + ".txt").c_str(), ExistingTarget::Keep,
                          ResourceKind::File),
                  NamespaceDone);
        EXPECT_EQ(Content(n + " dir/" + n + ".txt"), "content of " + n);
        // The move stays within the new folder, so both paths carry the unusual name twice.
        EXPECT_EQ(DavMove(*connection, Remote(n + " dir/" + n + ".txt").c_str(),
                          Remote(n + " dir/" + n + " moved.txt").c_str(), ExistingTarget::Keep,
                          ResourceKind::File),
                  NamespaceDone);
        EXPECT_FALSE(Exists(n + " dir/" + n + ".txt"));
        EXPECT_EQ(Content(n + " dir/" + n + " moved.txt"), "content of " + n);
        EXPECT_EQ(DavDelete(*connection, Remote(n + ".txt").c_str(), ResourceKind::File),
                  NamespaceDone);
        EXPECT_FALSE(Exists(n + ".txt"));
        // The moved file is still inside, so this also shows a collection delete taking its
        // members with it.
        EXPECT_EQ(DavDelete(*connection, Remote(n + " dir").c_str(), ResourceKind::Collection),
                  NamespaceDone);
        EXPECT_FALSE(Exists(n + " dir"));
    }
}

TEST_F(ApacheNamespaceTest, WithoutOverwriteAnExistingTargetIsKept) {
    struct Case {
        const char* name;
        bool move;
        ExistingTarget existing;
        bool targetExists;
        int32_t expected;
        bool sourceStays;
        const char* targetContent;
    } cases[] = {
        {"move to a new name", true, Keep, false, NamespaceDone, false, "source"},
        {"copy to a new name", false, Keep, false, NamespaceDone, true, "source"},
        {"move onto a file", true, Keep, true, NamespaceTargetExists, true, "target"},
        {"copy onto a file", false, Keep, true, NamespaceTargetExists, true, "target"},
        {"move onto a file, overwriting", true, Replace, true, NamespaceDone, false, "source"},
        {"copy onto a file, overwriting", false, Replace, true, NamespaceDone, true, "source"},
    };
    // Each case gets its own subfolder caseN, so a target left by one case never meets the next.
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string sub = "case" + std::to_string(index++);
        MakeDir(sub);
        Seed(sub + "/s.txt", "source");
        if (c.targetExists)
            Seed(sub + "/t.txt", "target");
        // DavMove and DavCopy share one signature, so one call line serves both. For "move onto a
        // file" with Keep, the expected result is NamespaceTargetExists: s.txt stays and t.txt
        // still reads "target".
        auto operation = c.move ? DavMove : DavCopy;
        EXPECT_EQ(operation(*connection, Remote(sub + "/s.txt").c_str(),
                            Remote(sub + "/t.txt").c_str(), c.existing, ResourceKind::File),
                  c.expected);
        EXPECT_EQ(Exists(sub + "/s.txt"), c.sourceStays);
        // t.txt exists after every case, either seeded or made by the operation.
        EXPECT_EQ(Content(sub + "/t.txt"), c.targetContent);
    }
}

// A Destination that fits alone but not with the proxy's line: a cut line would name another
// resource or carry wrong credentials, so nothing is sent.
TEST_F(ApacheNamespaceTest, AMoveWhoseHeadersDoNotFitIsNotSent) {
    // Room for the scrambled password and its terminator, as the size passed to ScramblePassword
    // says.
    char16_t scrambled[kNameLimit + 1];
    ASSERT_EQ(ScramblePassword(u"p", scrambled, kNameLimit + 1), ScrambleResult::Done);
    Open(env["DAV_URL"], "proxynr=1\n[proxy]\nproxytype=2\nproxyserver=" + env["PROXY_AUTH"] +
                             "\nproxyuser=" + std::string(150, 'u') +
                             "\nproxypassword=" + U8(scrambled) + "\n");
    Seed("s.txt", "source");
    // About 300 characters of target path. Together with the 150-character proxy user, the headers
    // no longer fit.
    std::string target = std::string(150, 'a') + "/" + std::string(149, 'b');
    EXPECT_EQ(DavMove(*connection, Remote("s.txt").c_str(), Remote(target).c_str(),
                      ExistingTarget::Replace, ResourceKind::File),
              NamespaceFailed);
    // The untouched source shows the MOVE never reached Apache.
    EXPECT_EQ(Content("s.txt"), "source");
    EXPECT_TRUE(Contains(HostRecorder::Lines(), "Request headers too long: not sent"));
}

TEST_F(ApacheNamespaceTest, CollectionsAreCopiedMovedAndDeletedWithTheirMembers) {
    // With apacheDirWithSlash=1, collection requests end in a slash, as the access-log check below
    // expects.
    Open(env["DAV_URL"], "apacheDirWithSlash=1\n");
    MakeDir("tree/sub");
    Seed("tree/a.txt", "a");
    Seed("tree/sub/b.txt", "b");
    // Copy, move and delete run in sequence: "copy" is made from "tree" and then moved to "moved",
    // and "tree" itself is deleted last.
    EXPECT_EQ(DavCopy(*connection, Remote("tree").c_str(), Remote("copy").c_str(),
                      ExistingTarget::Keep, ResourceKind::Collection),
              NamespaceDone);
    EXPECT_EQ(Content("copy/sub/b.txt"), "b");
    EXPECT_EQ(DavMove(*connection, Remote("copy").c_str(), Remote("moved").c_str(),
                      ExistingTarget::Keep, ResourceKind::Collection),
              NamespaceDone);
    EXPECT_FALSE(Exists("copy"));
    EXPECT_EQ(Content("moved/a.txt"), "a");
    EXPECT_EQ(DavDelete(*connection, Remote("tree").c_str(), ResourceKind::Collection),
              NamespaceDone);
    EXPECT_FALSE(Exists("tree"));
    EXPECT_TRUE(AccessLogHas("DELETE /dav/" + folder + "/tree/ HTTP/1.1"));

    // Cleared so the last recorded line belongs to the repeated delete. Its target is already
    // gone, so Apache answers 404.
    HostRecorder::logs.clear();
    EXPECT_EQ(DavDelete(*connection, Remote("tree").c_str(), ResourceKind::Collection),
              NamespaceFailed);
    EXPECT_EQ(HostRecorder::Lines().back(), "Error: 404 Not Found");
}

TEST_F(ApacheNamespaceTest, TheSlashRuleShowsInTheRequestLine) {
    struct Case {
        int32_t slashRule;
        ResourceKind kind;
        const char* ending;
    } cases[] = {
        {1, ResourceKind::Collection, "/"},
        {1, ResourceKind::File, ""},
        {0, ResourceKind::Collection, ""},
    };
    // Each case reopens the session with its own slash rule and deletes its own folder dirN. With
    // rule 1 only a Collection gets the slash; with rule 0 none does. The File case still deletes
    // a directory, since Apache removes it either way.
    int index = 0;
    for (const Case& c : cases) {
        std::string name = "dir" + std::to_string(index++);
        SCOPED_TRACE(name);
        MakeDir(name);
        Open(env["DAV_URL"], "apacheDirWithSlash=" + std::to_string(c.slashRule) + "\n");
        EXPECT_EQ(DavDelete(*connection, Remote(name).c_str(), c.kind), NamespaceDone);
        EXPECT_FALSE(Exists(name));
        EXPECT_TRUE(AccessLogHas("DELETE /dav/" + folder + "/" + name + c.ending + " HTTP/1.1"));
    }
}

// A partial delete: Apache removes what it may and lists the rest in a 207.
TEST_F(ApacheNamespaceTest, ADeleteThatLeavesMembersBehindFails) {
    MakeDir("tree/kept");
    Seed("tree/gone.txt", "x");
    Seed("tree/kept/stays.txt", "y");
    // Without write rights on tree/kept, Apache cannot remove stays.txt, while gone.txt directly
    // in tree can go. TearDown adds the rights back.
    fs::permissions(Disk("tree/kept"), fs::perms::owner_write | fs::perms::group_write,
                    fs::perm_options::remove);
    EXPECT_EQ(DavDelete(*connection, Remote("tree").c_str(), ResourceKind::Collection),
              NamespaceFailed);
    EXPECT_TRUE(Contains(HostRecorder::Lines(), "207 Multi-Status"));
    EXPECT_FALSE(Exists("tree/gone.txt"));
    EXPECT_TRUE(Exists("tree/kept/stays.txt"));
}

TEST_F(ApacheNamespaceTest, RedirectionsAreFollowedToTheNewPath) {
    struct Case {
        const char* prefix;
        bool move;
    } cases[] = {
        {"/redirect", false},
        {"/redirect302", false},
        {"/redirect", true},
        {"/redirect302", true},
    };
    // The server root, so the prefixes "/redirect" and "/redirect302" start the request path. The
    // server answers them with a redirection to the /dav path.
    Open("http://" + env["HOST"] + ":" + env["HTTP_PORT"] + "/");
    int index = 0;
    for (const Case& c : cases) {
        std::string name = "f" + std::to_string(index++) + ".txt";
        SCOPED_TRACE(std::string(c.prefix) + (c.move ? " MOVE" : " DELETE"));
        Seed(name, "x");
        HostRecorder::logs.clear();
        // Only the source goes through the redirecting prefix. The move's target is under /dav
        // directly, so the disk checks below find "moved fN.txt" there.
        int32_t result =
            c.move
                ? DavMove(*connection, Remote(name, c.prefix).c_str(),
                          Remote("moved " + name).c_str(), ExistingTarget::Keep, ResourceKind::File)
                : DavDelete(*connection, Remote(name, c.prefix).c_str(), ResourceKind::File);
        EXPECT_EQ(result, NamespaceDone);
        EXPECT_FALSE(Exists(name));
        EXPECT_EQ(Exists("moved " + name), c.move);
        std::vector<std::string> lines = HostRecorder::Lines();
        // The new path is expected on the line after the marker, and the marker exactly once: one
        // redirection per case.
        auto redirecting = std::find(lines.begin(), lines.end(), "Redirecting to new URL:");
        ASSERT_NE(redirecting, lines.end());
        ASSERT_NE(redirecting + 1, lines.end());
        EXPECT_EQ(redirecting[1], "/dav/" + folder + "/" + name);
        EXPECT_EQ(Count(lines, "Redirecting to new URL:"), 1u);
    }
}

TEST_F(ApacheNamespaceTest, OverHttpsTheDestinationNamesTheSecureServer) {
    Open(env["HTTPS_DAV_URL"], "ssl=1\n");
    std::u16string ca = U16(env["CA_CERT"]);
    // The session must trust the test CA before the TLS handshake. The size counts the terminating
    // character too.
    ASSERT_TRUE(NetSetOption(connection->sessionHandle, kNetOptionTrustedCaFile, ca.c_str(),
                             static_cast<uint32_t>(ca.size() + 1)));
    Seed("s.txt", "secure");
    EXPECT_EQ(DavMove(*connection, Remote("s.txt").c_str(), Remote("t.txt").c_str(),
                      ExistingTarget::Keep, ResourceKind::File),
              NamespaceDone);
    EXPECT_EQ(Content("t.txt"), "secure");
    EXPECT_FALSE(Exists("s.txt"));
}

// A handshake that wants a client certificate: MKCOL and DELETE take the connection's
// certificate and send again; MOVE and COPY take it but fail.
TEST_F(ApacheNamespaceTest, AClientCertificateIsSentAgainOnlyByMakeCollectionAndDelete) {
    // The client certificate is placed in a certificates folder next to the settings file that
    // SetSettingsPath is given.
    fs::create_directory(dir.File("certificates"));
    fs::copy_file(env["CLIENT_CERT_PEM"], dir.File("certificates/mine.pem"));
    SetSettingsPath(U16(file).c_str());
    std::u16string ca = U16(env["CA_CERT"]);
    std::string resending = "Re-Sending request using client certificate: " + env["CLIENT_CERT_CN"];
    struct Case {
        const char* name;
        int32_t expected;
    } cases[] = {{"made", NamespaceDone}, {"move", NamespaceFailed}, {"delete", NamespaceDone}};
    // The cases build on each other: "made" is created, the failed move leaves it in place, and
    // the delete removes it. Each case reopens the session with the same certificate settings.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Called before each case and again after the last, so no store stays open between cases
        // or after the test.
        CloseCertificateStore();
        Open(env["CLIENT_CERT_HANDSHAKE_URL"],
             "ssl=1\nssl_cert_issuer=" + env["CLIENT_CERT_CN"] + "\nssl_cert_serial=oQUEAwIB\n");
        ASSERT_TRUE(NetSetOption(connection->sessionHandle, kNetOptionTrustedCaFile, ca.c_str(),
                                 static_cast<uint32_t>(ca.size() + 1)));
        int32_t result =
            std::string(c.name) == "made" ? DavMakeCollection(*connection, Remote("made").c_str())
            : std::string(c.name) == "move"
                ? DavMove(*connection, Remote("made").c_str(), Remote("moved").c_str(),
                          ExistingTarget::Keep, ResourceKind::Collection)
                : DavDelete(*connection, Remote("made").c_str(), ResourceKind::Collection);
        EXPECT_EQ(result, c.expected);
        // Every case, the failing move included, logs that it resent with the certificate.
        EXPECT_TRUE(Contains(HostRecorder::Lines(), resending));
    }
    // "made" is gone through the third case and "moved" was never created, which confirms the move
    // did not go through.
    EXPECT_FALSE(Exists("made"));
    EXPECT_FALSE(Exists("moved"));
    CloseCertificateStore();
}

// The scripted server answers what Apache does not: 412 to anything, a 2xx outside 200-209,
// endless redirections and bodies.
class ApacheScriptedNamespaceTest : public NamespaceServersTest {
  protected:
    // No disk here: every outcome is read from the result and the recorder.
    void SetUp() override {
        NamespaceServersTest::SetUp();
        if (IsSkipped())
            return;
        Open(env["SCRIPTED_URL"]);
    }
};

// The prefix chooses the scripted answer. A 412 counts as NamespaceTargetExists only for a copy or
// move with Keep; with Replace, or for a delete or MKCOL, it is a plain failure. A 250 fails every
// operation. "/hello" answers success.
TEST_F(ApacheScriptedNamespaceTest, OnlyA412WithoutOverwriteMeansTheTargetExists) {
    enum Op { MakeCollection, Move, Copy, Delete };
    struct Case {
        const char* exchange;
        Op op;
        ExistingTarget existing;
        int32_t expected;
    } cases[] = {
        {"/status-412", Copy, Keep, NamespaceTargetExists},
        {"/status-412", Move, Keep, NamespaceTargetExists},
        {"/status-412", Copy, Replace, NamespaceFailed},
        {"/status-412", Delete, Keep, NamespaceFailed},
        {"/status-412", MakeCollection, Keep, NamespaceFailed},
        {"/status-250", MakeCollection, Keep, NamespaceFailed},
        {"/status-250", Move, Replace, NamespaceFailed},
        {"/status-250", Delete, Keep, NamespaceFailed},
        {"/hello", MakeCollection, Keep, NamespaceDone},
        {"/hello", Copy, Keep, NamespaceDone},
    };
    for (const Case& c : cases) {
        // The enum prints as its number, for example "/status-412 2" for Copy.
        SCOPED_TRACE(std::string(c.exchange) + " " + std::to_string(c.op));
        // For example "/status-412\F\x": the exchange prefix replaces "/dav".
        std::u16string path = Remote("x", c.exchange);
        std::u16string target = Remote("y", c.exchange);
        int32_t result = c.op == MakeCollection ? DavMakeCollection(*connection, path.c_str())
                         : c.op == Delete ? DavDelete(*connection, path.c_str(), ResourceKind::File)
                                          : (c.op == Move ? DavMove : DavCopy)(
                                                *connection, path.c_str(), target.c_str(),
                                                c.existing, ResourceKind::File);
        EXPECT_EQ(result, c.expected);
    }
}

TEST_F(ApacheScriptedNamespaceTest, EndlessRedirectionStopsAfterElevenRequests) {
    for (const char* method : {"DELETE", "MOVE"}) {
        SCOPED_TRACE(method);
        HostRecorder::logs.clear();
        std::u16string path = Remote("x", "/loop");
        int32_t result = std::string(method) == "DELETE"
                             ? DavDelete(*connection, path.c_str(), ResourceKind::File)
                             : DavMove(*connection, path.c_str(), Remote("y", "/loop").c_str(),
                                       ExistingTarget::Keep, ResourceKind::File);
        EXPECT_EQ(result, NamespaceFailed);
        std::vector<std::string> lines = HostRecorder::Lines();
        // Eleven requests are the first one plus ten followed redirections, and there are ten
        // markers. Request lines start with the method, so only the ten new-path lines start with
        // "/loop/".
        EXPECT_EQ(Count(lines, std::string(method) + " /loop/"), 11u);
        EXPECT_EQ(Count(lines, "Redirecting to new URL:"), 10u);
        EXPECT_EQ(Count(lines, "/loop/"), 10u) << "each new path on a line of its own";
    }
}

// Only a Location on the connection's own server is followed; a path alone is taken whole.
TEST_F(ApacheScriptedNamespaceTest, RedirectionsElsewhereAreNotFollowed) {
    struct Case {
        const char* exchange;
        int32_t expected;
        // The request line a followed relative Location must produce; with nullptr only the first
        // request may appear.
        const char* secondRequest;  // nullptr: none
    } cases[] = {
        {"/redirect-relative", NamespaceDone, "DELETE /hello/after-relative-redirect HTTP/1.1"},
        {"/redirect-elsewhere", NamespaceFailed, nullptr},
        {"/redirect-other-port", NamespaceFailed, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.exchange);
        HostRecorder::logs.clear();
        EXPECT_EQ(DavDelete(*connection, Remote("x", c.exchange).c_str(), ResourceKind::File),
                  c.expected);
        std::vector<std::string> lines = HostRecorder::Lines();
        // Two DELETE lines mean one followed redirection. A refused one shows neither a second
        // request nor a redirect marker.
        EXPECT_EQ(Count(lines, "DELETE /"), c.secondRequest != nullptr ? 2u : 1u);
        if (c.secondRequest != nullptr)
            EXPECT_TRUE(Contains(lines, c.secondRequest));
        else
            EXPECT_FALSE(Contains(lines, "Redirecting to new URL:"));
    }
}

// The server never finishes its body, yet both operations return as soon as the status is known
// and report success from it.
TEST_F(ApacheScriptedNamespaceTest, AnEndlessBodyIsLeftUnreadAndTheStatusCounts) {
    EXPECT_EQ(DavDelete(*connection, Remote("x", "/endless-body").c_str(), ResourceKind::File),
              NamespaceDone);
    EXPECT_EQ(DavMakeCollection(*connection, Remote("x", "/endless-body").c_str()), NamespaceDone);
}

}  // namespace
}  // namespace vodarezazuv
