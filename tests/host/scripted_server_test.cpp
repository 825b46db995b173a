// The host against answers a real server cannot be made to give, from the scripted server
// (scripts/servers/scripted_server.py): redirections to elsewhere and to themselves, a server
// that asks for a password, a listing that keeps arriving and a part longer than its range.
// Each test reads the server's request log, which also holds what reached its second
// listener, a stand-in for another server. Run as "servers.ApacheScripted*" with the servers
// fixture.
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "plugin_host.h"
#include "servers_env.h"

namespace {

using testsupport::PluginHost;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::U16;
using testsupport::WriteFile;

constexpr char kUser[] = "someone";
constexpr char kPassword[] = "secret";

class ApacheScriptedServer : public testsupport::ServersTest {
  protected:
    void SetUp() override {
        ServersTest::SetUp();
        if (IsSkipped())
            return;
        id = std::to_string(::getpid());
        host.Init();
        host.SetDefaultParams(dir.File("morlo.ini"));
        // Connections to the scripted server itself, whose root lists (root.txt): each
        // exchange is a folder below it.
        WriteFile(dir.File("vodarezazuv.ini"),
                  "[s]\nserver=" + env["SCRIPTED_URL"] + "\nuser=" + kUser +
                      "\n[t]\nserver=" + env["SCRIPTED_URL"] + "\nuser=" + kUser + "\n");
        host.onRequest = [](const testsupport::RequestEntry&, char16_t* buffer) {
            std::u16string password = U16(kPassword);
            std::copy(password.begin(), password.end(), buffer);
            buffer[password.size()] = 0;
            return 1;
        };
        logStart = testsupport::FileSize(env["SCRIPTED_LOG"]);
    }
    void TearDown() override {
        for (const char16_t* name : {u"\\s", u"\\t"}) {
            std::u16string path = name;
            host.Export<decltype(FsDisconnectW)>("FsDisconnectW")(path.data());
        }
    }

    // Opens connection (\s or \t) with a listing of the server's root.
    void Open(const std::u16string& connection) {
        ASSERT_FALSE(host.List(connection).empty()) << Logs();
    }
    // The requests the server logged since the test began whose path starts with prefix, at
    // its first listener ("first") or at the stand-in for another server ("second").
    std::vector<std::string> Requests(const std::string& prefix,
                                      const std::string& listener = "first") const {
        std::vector<std::string> found;
        std::istringstream in(testsupport::FileTail(env.at("SCRIPTED_LOG"), logStart));
        std::string line;
        while (std::getline(in, line)) {
            if (line.find("\"listener\": \"" + listener + "\"") != std::string::npos &&
                line.find("\"path\": \"" + prefix) != std::string::npos)
                found.push_back(line);
        }
        return found;
    }
    static bool CarriesBasic(const std::string& request) {
        return request.find("[\"Authorization\", \"Basic ") != std::string::npos;
    }
    std::string Logs() const {
        std::string all;
        for (const auto& log : host.logs)
            all += std::to_string(log.type) + " " + log.text + "\n";
        return all;
    }

    int32_t Get(const std::u16string& remote, const std::string& local, int32_t flags = 0,
                uint32_t size = 0) {
        std::u16string localName = U16(local), remoteName = remote;
        // A date, so that a resume has something to tell the file's version by.
        FsRemoteInfo info{size, 0, {0xD53E8000, 0x01D70F5B}, 0};
        return host.Export<decltype(FsGetFileW)>("FsGetFileW")(remoteName.data(), localName.data(),
                                                               flags, &info);
    }
    int32_t Put(const std::string& local, const std::u16string& remote, int32_t flags = 0) {
        std::u16string localName = U16(local), remoteName = remote;
        return host.Export<decltype(FsPutFileW)>("FsPutFileW")(localName.data(), remoteName.data(),
                                                               flags);
    }
    int32_t Delete(const std::u16string& remote) {
        std::u16string path = remote;
        return host.Export<decltype(FsDeleteFileW)>("FsDeleteFileW")(path.data());
    }
    int32_t Move(const std::u16string& from, const std::u16string& to) {
        std::u16string a = from, b = to;
        FsRemoteInfo info{};
        return host.Export<decltype(FsRenMovFileW)>("FsRenMovFileW")(a.data(), b.data(), 1, 0,
                                                                     &info);
    }

    std::string id;
    std::streamoff logStart = 0;
    TempDir dir;
    PluginHost host;
};

// Only MOVE, COPY and DELETE follow a 301 or 302, at most ten times and only to the
// connection's own server and port; a listing, a download and an upload take the answer as
// it is. Whatever the client library could do by itself, the same rule holds on every
// system, and the credentials a server took never go to another.
TEST_F(ApacheScriptedServer, RedirectionsAreFollowedOnlyByTheRuleAndOnlyHome) {
    Open(u"\\s");
    enum class Op { List, Get, Put, Delete, Move };
    struct Case {
        const char* what;
        const char* exchange;
        Op operation;
        size_t requests;  // that reach the scripted server's own listener
    } cases[] = {
        // The server asks for the password, then redirects to the stand-in for another
        // server: the download asks again with the credentials; afterwards the connection
        // sends them at once.
        {"download elsewhere", "redirect-away", Op::Get, 2},
        {"delete elsewhere", "redirect-away", Op::Delete, 1},
        {"move elsewhere", "redirect-away", Op::Move, 1},
        {"listing to itself", "redirect-self", Op::List, 1},
        {"download to itself", "redirect-self", Op::Get, 1},
        // The probe name's PUT (which finds out whether the server refuses a PUT on
        // "If-None-Match: *") and the check whether the target exists, both left unanswered
        // by the redirection: an upload that cannot tell never replaces a file.
        {"upload to itself", "redirect-self", Op::Put, 2},
        // The first request and ten redirections.
        {"delete to itself", "redirect-self", Op::Delete, 11},
        {"move to itself", "redirect-self", Op::Move, 11},
    };
    WriteFile(dir.File("up.txt"), "upload");
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string folder = std::string(c.exchange) + "/" + id + "-" + std::to_string(index++);
        std::u16string remote = u"\\s\\" + U16(folder);
        // Without an end, a host that lets a redirected request go on would wait forever.
        auto start = std::chrono::steady_clock::now();
        host.onProgress = [start](const std::string&) {
            return std::chrono::steady_clock::now() - start > std::chrono::seconds(5) ? 1 : 0;
        };
        switch (c.operation) {
            case Op::List:
                EXPECT_TRUE(host.List(remote).empty());
                break;
            case Op::Get:
                EXPECT_EQ(Get(remote + u"\\file.bin", dir.File("file.bin")), FileOpReadError);
                EXPECT_FALSE(std::filesystem::exists(testsupport::Utf8Path(dir.File("file.bin"))));
                break;
            case Op::Put:
                EXPECT_EQ(Put(dir.File("up.txt"), remote + u"\\up.txt"), FileOpWriteError);
                break;
            case Op::Delete:
                EXPECT_EQ(Delete(remote + u"\\file.bin"), 0);
                break;
            case Op::Move:
                EXPECT_EQ(Move(remote + u"\\file.bin", remote + u"\\moved.bin"), FileOpNotFound);
                break;
        }
        host.onProgress = nullptr;
        std::vector<std::string> home = Requests("/" + folder + "/");
        EXPECT_EQ(home.size(), c.requests) << Logs();
        EXPECT_TRUE(Requests("/" + folder + "/", "second").empty())
            << "reached another server: " << Requests("/" + folder + "/", "second")[0];
    }
    EXPECT_TRUE(Requests("/", "second").empty());
}

// Once the server asked for Basic credentials and took them, every later request of the
// connection carries them at once, an upload's streamed steps included (a body that went
// out cannot be sent again after a 401); never a request before the server asked, and
// never one of another connection to the same server.
TEST_F(ApacheScriptedServer, AcceptedBasicCredentialsGoAtOnceOnlyOverTheirConnection) {
    Open(u"\\s");
    std::string folder = "/ask-basic/" + id;
    std::u16string remote = u"\\s\\ask-basic\\" + U16(id);
    EXPECT_EQ(Get(remote + u"\\first.txt", dir.File("first.txt")), FileOpOk) << Logs();
    EXPECT_EQ(ReadFile(dir.File("first.txt")), "Hello to whoever said who they are.");
    std::vector<std::string> first = Requests(folder + "/first.txt");
    ASSERT_EQ(first.size(), 2u) << "a challenge, then the credentials";
    EXPECT_FALSE(CarriesBasic(first[0]));
    EXPECT_TRUE(CarriesBasic(first[1]));
    for (const std::string& listing : Requests("/"))
        EXPECT_TRUE(listing.find("\"path\": \"/\"") == std::string::npos || !CarriesBasic(listing))
            << "the root never asked: " << listing;

    EXPECT_EQ(Get(remote + u"\\second.txt", dir.File("second.txt")), FileOpOk) << Logs();
    WriteFile(dir.File("up.bin"), std::string(100000, 'u'));
    // Every path of this exchange answers 200, the target's check too: the upload overwrites.
    EXPECT_EQ(Put(dir.File("up.bin"), remote + u"\\up.bin", CopyOverwrite), FileOpOk) << Logs();
    for (const char* path : {"/second.txt", "/up.bin", "/.up.bin.vodarezazuv-probe"}) {
        SCOPED_TRACE(path);
        std::vector<std::string> later = Requests(folder + path);
        ASSERT_FALSE(later.empty());
        for (const std::string& request : later)
            EXPECT_TRUE(CarriesBasic(request)) << request;
    }
    EXPECT_EQ(Requests(folder + "/second.txt").size(), 1u);
    std::vector<std::string> upload = Requests(folder + "/up.bin");
    ASSERT_EQ(upload.size(), 1u) << "no 401 cost the streamed file a second sending";
    EXPECT_NE(upload[0].find("\"body_size\": 100000"), std::string::npos) << upload[0];

    Open(u"\\t");
    EXPECT_EQ(Get(u"\\t\\ask-basic\\" + U16(id) + u"\\other.txt", dir.File("other.txt")), FileOpOk)
        << Logs();
    std::vector<std::string> other = Requests(folder + "/other.txt");
    ASSERT_EQ(other.size(), 2u);
    EXPECT_FALSE(CarriesBasic(other[0])) << "another connection waits to be asked";
}

// A listing whose body keeps arriving never waits two seconds for a block, so only the
// host's answer between blocks can end it: it ends soon after the host says abort, and lists
// nothing of what came.
TEST_F(ApacheScriptedServer, AListingThatKeepsArrivingEndsWhenTheHostAborts) {
    Open(u"\\s");
    auto start = std::chrono::steady_clock::now();
    auto abortAt = start + std::chrono::seconds(2);
    host.onProgress = [abortAt](const std::string&) {
        return std::chrono::steady_clock::now() > abortAt ? 1 : 0;
    };
    EXPECT_TRUE(host.List(u"\\s\\listing-keeps-arriving").empty());
    host.onProgress = nullptr;
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_LT(seconds, 6.0) << "the whole body takes fourteen seconds at least";
}

// A resume answered with a 206 that names the rest of the file but sends twice as much: the
// part past the range never reaches the local file, which holds the file's bytes and no more.
TEST_F(ApacheScriptedServer, AResumedPartLongerThanItsRangeAddsNothingPastIt) {
    Open(u"\\s");
    constexpr uint32_t kSize = 1048576;
    std::u16string remote = u"\\s\\resume-long-206\\" + U16(id) + u"\\file.bin";
    std::string local = dir.File("file.bin");
    // Cut after 251000 bytes: the first part. (Wine's WinINet ends such a body as if it were
    // whole, so what the copy answers is not asked here.)
    Get(remote, local, 0, kSize);
    ASSERT_EQ(ReadFile(local).size(), 251000u);
    int32_t resumed = Get(remote, local, CopyResume | CopyOverwrite, kSize);
    std::string content = ReadFile(local);
    EXPECT_LE(content.size(), kSize);
    bool pattern = true;
    for (size_t i = 0; i < content.size() && pattern; ++i)
        pattern = static_cast<unsigned char>(content[i]) == i % 251;
    EXPECT_TRUE(pattern) << "the file's own bytes";
    if (resumed == FileOpOk) {
        EXPECT_EQ(content.size(), kSize);
    }
}

}  // namespace
