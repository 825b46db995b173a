// The host browses the real servers through the library: enters connections, lists nested
// collections, authenticates, goes through proxies and TLS, aborts and disconnects. Run as
// "servers.Apache*" with the servers fixture.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <functional>
#include <iostream>
#include <set>
#include <thread>

#include "plugin_host.h"
#include "servers_env.h"
#include "wine.h"

namespace {

using testsupport::HostText;
using testsupport::PluginHost;
using testsupport::TempDir;
using testsupport::U16;
using testsupport::U8;
using testsupport::WriteFile;
namespace fs = std::filesystem;

class ApacheBrowsing : public testsupport::ServersTest {
  protected:
    void SetUp() override {
        ServersTest::SetUp();
        if (IsSkipped())
            return;
        host.Init();
        host.SetDefaultParams(dir.File("morlo.ini"));
    }
    void TearDown() override {
        // Every connection a test opened is closed before the library goes.
        for (const FsFindData& record : host.List(u"\\")) {
            std::u16string path = u"\\" + std::u16string(record.name);
            host.Export<decltype(FsDisconnectW)>("FsDisconnectW")(path.data());
        }
    }
    void Settings(const std::string& text) { WriteFile(dir.File("vodarezazuv.ini"), text); }

    // The names of a listing, directories with a trailing "/"; *error is errno after an
    // empty one.
    std::set<std::string> Names(const std::u16string& path, int* error = nullptr) {
        std::set<std::string> names;
        for (const FsFindData& record : host.List(path, error))
            names.insert(U8(record.name) +
                         ((record.attributes & FileAttributeDirectory) ? "/" : ""));
        return names;
    }
    std::set<std::string> DiskNames(const std::string& relative) {
        return testsupport::DavDiskNames(env, relative);
    }
    std::set<std::string> Seeded(const std::set<std::string>& names) {
        return testsupport::SeededNames(names, env);
    }
    int Logged(int32_t type, const std::string& text) {
        return static_cast<int>(std::count_if(host.logs.begin(), host.logs.end(), [&](auto& log) {
            return log.type == type && log.text == text;
        }));
    }
    std::string Logs() {
        std::string all;
        for (const auto& log : host.logs)
            all += std::to_string(log.type) + " " + log.text + "\n";
        return all;
    }
    bool LoggedContaining(const std::string& part) {
        return Logs().find(part) != std::string::npos;
    }
    int32_t Disconnect(std::u16string path) {
        return host.Export<decltype(FsDisconnectW)>("FsDisconnectW")(path.data());
    }
    TempDir dir;
    PluginHost host;
};

TEST_F(ApacheBrowsing, EnterAConnectionGoDeeperAndDisconnect) {
    Settings("[dav]\nserver=" + env["DAV_URL"] + "\nutf8urls=1\n");
    std::vector<FsFindData> root = host.List(u"\\");
    ASSERT_GE(root.size(), 3u);
    EXPECT_EQ(U8(root.back().name), "dav");

    EXPECT_EQ(Seeded(Names(u"\\dav")), Seeded(DiskNames("")));
    EXPECT_EQ(Logged(LogTypeConnect, HostText("CONNECT \\dav")), 1) << Logs();
    EXPECT_NE(std::find(host.progress.begin(), host.progress.end(), HostText("\\dav>temp:0")),
              host.progress.end());
    EXPECT_EQ(Names(u"\\dav\\nested"), DiskNames("nested"));
    EXPECT_EQ(Names(u"\\dav\\nested\\deeper"), DiskNames("nested/deeper"));
    EXPECT_EQ(Names(u"\\dav\\Ordner mit Ä"), DiskNames("Ordner mit Ä"));
    EXPECT_EQ(Names(u"/dav/nested"), DiskNames("nested")) << "slashes work as well";
    EXPECT_EQ(Logged(LogTypeConnect, HostText("CONNECT \\dav")), 1) << "the connection stays open";

    EXPECT_EQ(Disconnect(u"\\dav\\nested"), 1);
    EXPECT_EQ(Logged(LogTypeDisconnect, HostText("DISCONNECT \\dav")), 1) << Logs();
    EXPECT_EQ(Disconnect(u"\\dav"), 1) << "a closed connection";
    EXPECT_EQ(Logged(LogTypeDisconnect, HostText("DISCONNECT \\dav")), 1) << "logs nothing";
    EXPECT_EQ(Names(u"\\dav\\nested"), DiskNames("nested"));
    EXPECT_EQ(Logged(LogTypeConnect, HostText("CONNECT \\dav")), 2) << "opened anew";
}

TEST_F(ApacheBrowsing, EmptyAndMissingCollections) {
    Settings("[dav]\nserver=" + env["DAV_URL"] + "\n");
    int error = 0;
    EXPECT_TRUE(Names(u"\\dav\\empty-collection", &error).empty());
    EXPECT_EQ(error, FsErrorNoMoreFiles);
    EXPECT_TRUE(Names(u"\\dav\\missing", &error).empty());
    EXPECT_EQ(error, FsErrorPathNotFound);
    EXPECT_TRUE(LoggedContaining("Error: 404 Not Found")) << Logs();
    EXPECT_FALSE(Names(u"\\dav").empty());
    EXPECT_EQ(Logged(LogTypeConnect, HostText("CONNECT \\dav")), 1)
        << "failed listings of an open connection leave it open";
}

TEST_F(ApacheBrowsing, AFirstListingThatFailsDropsTheConnection) {
    // Nothing listens on port 1.
    Settings("[dead]\nserver=http://127.0.0.1:1/dav/\n");
    for (int attempt = 0; attempt < 2; ++attempt) {
        int error = 0;
        EXPECT_TRUE(Names(u"\\dead", &error).empty());
        EXPECT_EQ(error, FsErrorPathNotFound);
    }
    EXPECT_EQ(Logged(LogTypeConnect, HostText("CONNECT \\dead")), 2)
        << "each listing opens it anew";
    EXPECT_TRUE(LoggedContaining("HttpSendRequest failed: ")) << Logs();
    // Each dropped connection is announced as the host's disconnect would, so that the host
    // does not keep showing it.
    EXPECT_EQ(Logged(LogTypeDisconnect, HostText("DISCONNECT \\dead")), 2) << Logs();
    EXPECT_EQ(Disconnect(u"\\dead"), 1);
    EXPECT_EQ(Logged(LogTypeDisconnect, HostText("DISCONNECT \\dead")), 2)
        << "nothing was left open";
}

TEST_F(ApacheBrowsing, WhileTheHostDeletesAtTheRootNothingBelowIsListed) {
    Settings("[dav]\nserver=" + env["DAV_URL"] + "\n");
    auto status = host.Export<decltype(FsStatusInfoW)>("FsStatusInfoW");
    char16_t root[] = u"\\";
    status(root, StatusStart, StatusOpDelete);
    int error = 0;
    EXPECT_TRUE(Names(u"\\dav", &error).empty());
    EXPECT_EQ(error, FsErrorNoMoreFiles);
    EXPECT_EQ(Logged(LogTypeConnect, HostText("CONNECT \\dav")), 0) << "nothing is opened";
    status(root, StatusEnd, StatusOpDelete);
    EXPECT_FALSE(Names(u"\\dav").empty());
}

TEST_F(ApacheBrowsing, PasswordsAreAskedForAndAWrongOneFails) {
    for (const std::string& kind : {std::string("BASIC"), std::string("DIGEST")}) {
        SCOPED_TRACE(kind);
        if (kind == "DIGEST" && testsupport::WineVersion() != nullptr) {
            std::cout << "Digest is not tried under Wine: its WinINet fails Digest "
                         "authentication\n";
            continue;
        }
        Settings("[auth]\nserver=" + env[kind + "_URL"] + "\nuser=" + env[kind + "_USER"] + "\n");
        std::string answer = env[kind + "_PASSWORD"];
        host.requests.clear();
        // The password is answered; the user name asked after a refusal is not.
        host.onRequest = [&](const testsupport::RequestEntry& request, char16_t* buffer) {
            if (request.type == AskUserName)
                return 0;
            EXPECT_EQ(request.type, AskServerPassword);
            std::u16string text = U16(answer);
            std::copy(text.begin(), text.end(), buffer);
            buffer[text.size()] = 0;
            return 1;
        };
        EXPECT_FALSE(Names(u"\\auth").empty()) << Logs();
        EXPECT_EQ(host.requests.size(), 1u);
        Disconnect(u"\\auth");

        answer = "wrong";
        int error = 0;
        EXPECT_TRUE(Names(u"\\auth", &error).empty());
        EXPECT_EQ(error, FsErrorPathNotFound);
        EXPECT_TRUE(LoggedContaining("Error: 401 Unauthorized")) << Logs();
        ASSERT_EQ(host.requests.size(), 3u);
        EXPECT_EQ(host.requests[2].type, AskUserName) << "the refusal asks again";

        host.onRequest = [](const testsupport::RequestEntry&, char16_t*) { return 0; };
        EXPECT_TRUE(Names(u"\\auth", &error).empty()) << "a cancelled password opens nothing";
        EXPECT_EQ(error, FsErrorPathNotFound);
        host.onRequest = nullptr;
    }
}

TEST_F(ApacheBrowsing, ANamedProxyWithAndWithoutCredentials) {
    struct Case {
        const char* what;
        std::string proxy;
        bool listed;
    } cases[] = {
        {"with credentials",
         "proxyserver=" + env["PROXY_AUTH"] + "\nproxyuser=" + env["PROXY_USER"] +
             "\nproxypassword=!\n",
         true},
        {"without credentials", "proxyserver=" + env["PROXY_AUTH"] + "\n", false},
        {"an open proxy", "proxyserver=" + env["PROXY"] + "\n", true},
    };
    // The proxy password is kept in the host's password store, under the proxy's key.
    host.SetCrypt();
    host.onCrypt = [&](const testsupport::CryptEntry& call, char16_t* buffer) {
        EXPECT_EQ(call.mode, StoreLoad);
        EXPECT_EQ(call.key, "proxy$$pass");
        std::u16string password = U16(env["PROXY_PASSWORD"]);
        std::copy(password.begin(), password.end(), buffer);
        buffer[password.size()] = 0;
        return 0;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        host.logs.clear();
        std::streamoff start = testsupport::FileSize(env["APACHE_ACCESS_LOG"]);
        Settings("[viaproxy]\nserver=" + env["DAV_URL"] + "\nproxynr=1\n[proxy]\nproxytype=2\n" +
                 c.proxy);
        int error = 0;
        std::set<std::string> names = Names(u"\\viaproxy", &error);
        if (c.listed) {
            EXPECT_EQ(Seeded(names), Seeded(DiskNames(""))) << Logs();
            std::string access = testsupport::LogTailWith(env["APACHE_ACCESS_LOG"], start,
                                                          "via=\"1.1 vodarezazuv-proxy");
            EXPECT_NE(access.find("via=\"1.1 vodarezazuv-proxy"), std::string::npos) << access;
        } else {
            EXPECT_TRUE(names.empty());
            EXPECT_EQ(error, FsErrorPathNotFound);
            EXPECT_TRUE(LoggedContaining("Error: 407")) << Logs();
        }
        Disconnect(u"\\viaproxy");
    }
}

// The test authority is not among the system's: the host is asked with a yes/no question.
TEST_F(ApacheBrowsing, AnUntrustedCertificateIsTheHostsYesNoQuestion) {
    Settings("[tls]\nserver=" + env["HTTPS_DAV_URL"] + "\nssl=1\n");
    int error = 0;
    EXPECT_TRUE(Names(u"\\tls", &error).empty()) << "answered no";
    EXPECT_EQ(error, FsErrorPathNotFound);
    // Once: a "no" stands for the command, so the second attempt of an ssl listing is not
    // made to ask again.
    ASSERT_EQ(host.requests.size(), 1u);
    for (const testsupport::RequestEntry& request : host.requests) {
        EXPECT_EQ(request.type, AskYesNo);
        EXPECT_EQ(request.title, "Security warning");
        EXPECT_EQ(request.text.rfind("The server's certificate is not trusted: ", 0), 0u)
            << request.text;
    }
    EXPECT_FALSE(LoggedContaining("Security warning")) << "the host asked, nothing to log";

    host.onRequest = [](const testsupport::RequestEntry& request, char16_t*) {
        return request.type == AskYesNo ? 1 : 0;
    };
    EXPECT_FALSE(Names(u"\\tls").empty()) << Logs();
    host.onRequest = nullptr;
}

// Servers behind a reverse proxy or an alias answer with absolute hrefs that name them by
// another host, port or scheme: the listing takes them by their path.
TEST_F(ApacheBrowsing, AbsoluteHrefsOfAnyServerListByTheirPath) {
    Settings("[proxied]\nserver=" + env["SCRIPTED_URL"] + "listing-other-authority/dir/\n");
    EXPECT_EQ(Names(u"\\proxied"), (std::set<std::string>{"other-host.txt", "other-port.txt",
                                                          "other-scheme.txt", "plain.txt"}))
        << Logs();
    EXPECT_TRUE(
        LoggedContaining("Skipped an entry whose name cannot be shown as it is: "
                         "http://backend.internal/listing-other-authority/sub/"))
        << "a path outside the folder is still no member\n"
        << Logs();
}

// User information in the server address: user name and password come from it (escapes
// decoded) unless the connection has a user of its own, the host alone is looked up, and no
// log line shows the user information.
TEST_F(ApacheBrowsing, UserInformationInTheAddressIsTakenAndNeverLookedUp) {
    const std::string url = env["BASIC_URL"];  // http://127.0.0.1:port/basic/
    ASSERT_EQ(url.rfind("http://127.0.0.1:", 0), 0u) << url;
    auto address = [&](const std::string& userInfo) {
        return "http://" + userInfo + "@" + url.substr(7);
    };
    struct Case {
        const char* what;
        std::string section;
        bool lists;
        size_t passwordQuestions;
    } cases[] = {
        {"user and password, escaped", "server=" + address("basic%75ser:basic%2DSecret-1") + "\n",
         true, 0},
        {"a user without password is asked for it", "server=" + address("basicuser") + "\n", true,
         1},
        {"the connection's own user wins",
         "server=" + address("nobody:wrong") + "\nuser=basicuser\n", true, 1},
        {"an escape of 0 is refused", "server=" + address("basicuser:p%00w") + "\n", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Settings("[inaddress]\n" + c.section);
        host.logs.clear();
        host.requests.clear();
        host.onRequest = [&](const testsupport::RequestEntry& request, char16_t* buffer) {
            EXPECT_EQ(request.type, AskServerPassword);
            EXPECT_NE(request.text.find("basicuser"), std::string::npos) << request.text;
            std::u16string text = U16(env["BASIC_PASSWORD"]);
            std::copy(text.begin(), text.end(), buffer);
            buffer[text.size()] = 0;
            return 1;
        };
        std::streamoff start = testsupport::FileSize(env["APACHE_ACCESS_LOG"]);
        int error = 0;
        std::string probe = "probe-" + std::to_string(&c - cases);
        EXPECT_EQ(Names(u"\\inaddress", &error).empty(), !c.lists) << Logs();
        EXPECT_EQ(host.requests.size(), c.passwordQuestions);
        if (c.lists) {
            // The server at 127.0.0.1 took the credentials (a missing folder of a location
            // that wants them is a 404 only for a known user).
            EXPECT_TRUE(Names(U16("\\inaddress\\" + probe)).empty());
            std::string needle = "\"/basic/" + probe + "/\" 404";
            std::string access = testsupport::LogTailWith(env["APACHE_ACCESS_LOG"], start, needle);
            size_t at = access.find(needle);
            ASSERT_NE(at, std::string::npos) << access;
            std::string line = access.substr(at, access.find('\n', at) - at);
            EXPECT_NE(line.find("user=\"basicuser\""), std::string::npos) << line;
        } else {
            EXPECT_EQ(error, FsErrorPathNotFound);
            EXPECT_TRUE(LoggedContaining(
                "Error: the user name or password in the server address cannot be used"))
                << Logs();
            EXPECT_FALSE(LoggedContaining("CONNECT")) << "nothing was opened";
        }
        for (const char* secret : {"@", "Secret", "nobody", "wrong", "p%00w"})
            EXPECT_FALSE(LoggedContaining(secret)) << secret << "\n" << Logs();
        host.onRequest = nullptr;
        Disconnect(u"\\inaddress");
    }
}

TEST_F(ApacheBrowsing, TheHostAbortsASlowListingAfterTwoSeconds) {
    Settings("[slow]\nserver=" + env["SCRIPTED_URL"] + "listing-slow/host-abort\n");
    // The opening and the listing's own first question are answered "go on"; the questions
    // of the wait, which start two seconds in, are answered "abort".
    int calls = 0;
    host.onProgress = [&calls](const std::string&) { return ++calls > 2 ? 1 : 0; };
    auto start = std::chrono::steady_clock::now();
    int error = 0;
    EXPECT_TRUE(Names(u"\\slow", &error).empty());
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(error, FsErrorPathNotFound);
    EXPECT_GE(seconds, 1.9);
    EXPECT_LT(seconds, 4.0) << "the answer would have come after six";
    EXPECT_EQ(Logged(LogTypeDisconnect, HostText("DISCONNECT \\slow")), 1)
        << "the failed first listing "
           "closed it";
    EXPECT_EQ(Disconnect(u"\\slow"), 1);
    EXPECT_EQ(Logged(LogTypeDisconnect, HostText("DISCONNECT \\slow")), 1)
        << "nothing was left open";
}

// A listing whose body keeps arriving, slowly (a response every half second for a minute)
// or fast and without end for the client (ten million responses), is stopped by the host's
// abort answer within a second, the properties' depth-0 listing as well. The host is asked
// between blocks from two seconds in, as in a wait.
TEST_F(ApacheBrowsing, AListingThatKeepsArrivingStopsAtTheHostsAbort) {
    // Paths of their own: the scripted server answers the first request of a path at once
    // and trickles from the second on.
    const std::u16string unique = U16(
        std::to_string(std::chrono::steady_clock::now().time_since_epoch().count() % 1000000007));
    Settings("[arriving]\nserver=" + env["SCRIPTED_URL"] + "\n");
    // The first answer names nothing inside, but opens the connection.
    Names(u"\\arriving\\listing-trickle\\" + unique + u"-open");
    ASSERT_EQ(Logged(LogTypeConnect, HostText("CONNECT \\arriving")), 1) << Logs();
    auto properties = [this](std::u16string path) {
        std::u16string verb = u"properties";
        host.Export<decltype(FsExecuteFileW)>("FsExecuteFileW")(nullptr, path.data(), verb.data());
    };
    auto list = [this](const std::u16string& path) { Names(path); };
    struct Case {
        const char* what;
        std::u16string path;
        std::function<void(const std::u16string&)> command;
        bool primed;  // asked once before, so that it trickles
    } cases[] = {
        {"a listing that trickles", u"\\arriving\\listing-trickle\\" + unique + u"\\dir", list,
         true},
        {"a listing fast and without end", u"\\arriving\\listing-endless\\" + unique, list, false},
        {"properties that trickle", u"\\arriving\\listing-trickle\\" + unique + u"\\entry.txt",
         properties, true},
        {"properties fast and without end",
         u"\\arriving\\listing-endless\\" + unique + u"\\entry.txt", properties, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (!c.primed && testsupport::WineVersion() != nullptr) {
            std::cout << "Not under Wine: there the close of the request did not end a body "
                         "that comes without pause; the listing ended 98 s after the abort "
                         "answer (\""
                      << c.what << "\")\n";
            continue;
        }
        host.onProgress = nullptr;
        if (c.primed)
            c.command(c.path);
        using Clock = std::chrono::steady_clock;
        Clock::time_point abortAnswered{};
        // The questions of the operation itself name it; those while it runs name nothing.
        host.onProgress = [&abortAnswered](const std::string& call) {
            if (call.rfind("<none>>", 0) != 0)
                return 0;
            if (abortAnswered == Clock::time_point{})
                abortAnswered = Clock::now();
            return 1;
        };
        Clock::time_point start = Clock::now();
        c.command(c.path);
        Clock::time_point end = Clock::now();
        ASSERT_NE(abortAnswered, Clock::time_point{}) << "the host was asked while it arrived";
        double afterAbort = std::chrono::duration<double>(end - abortAnswered).count();
        double whole = std::chrono::duration<double>(end - start).count();
        std::cout << "FIGURES " << c.what << ": asked "
                  << std::chrono::duration<double>(abortAnswered - start).count() << " s in, ended "
                  << afterAbort << " s after the abort answer\n";
        EXPECT_LT(afterAbort, 1.0);
        EXPECT_GE(whole, 1.9) << "the first two seconds ask nothing";
        EXPECT_LT(whole, 5.0);
    }
    host.onProgress = nullptr;
    int error = 0;
    Names(u"\\arriving\\listing-trickle\\" + unique + u"-again", &error);
    EXPECT_EQ(error, FsErrorNoMoreFiles) << "listed, with nothing inside";
    EXPECT_EQ(Logged(LogTypeConnect, HostText("CONNECT \\arriving")), 1)
        << "the connection stayed open";
}

}  // namespace

namespace {

// The host may unload the library while connections are still open: their sessions and the
// client's threads must be gone before the code they run is.
TEST(ApacheUnload, UnloadingWithOpenConnectionsClosesThemFirst) {
    std::map<std::string, std::string> env = testsupport::ServersEnv();
    if (env.empty())
        GTEST_SKIP() << "needs the servers fixture (VODAREZAZUV_SERVERS_ENV)";
    TempDir dir;
    const size_t threadsBefore = testsupport::ThreadCount();
    for (int round = 0; round < 3; ++round) {
        std::pair<uintptr_t, size_t> code{0, 0};
        {
            PluginHost host;
            host.Init();
            host.SetDefaultParams(dir.File("morlo.ini"));
            WriteFile(
                dir.File("vodarezazuv.ini"),
                "[a]\nserver=" + env["DAV_URL"] + "\n[b]\nserver=" + env["DAV_URL"] + "nested/\n");
            EXPECT_FALSE(host.List(u"\\a").empty());
            EXPECT_FALSE(host.List(u"\\b").empty());
#ifdef _WIN32
            code = host.ModuleRange();
#endif
            // The host object unloads the library here, with both connections open.
        }
        // A thread left behind would wake up in code that is gone: none may outlive it.
#ifdef _WIN32
        (void)threadsBefore;
        EXPECT_EQ(testsupport::ThreadsStartedInOnceNone(code.first, code.second), 0u);
#else
        (void)code;
        EXPECT_EQ(testsupport::ThreadCountOnceAtMost(threadsBefore), threadsBefore);
#endif
    }
}

}  // namespace
