// A server or proxy that refuses the credentials (401, 407): the library asks the host for a
// user name and a password as long as the user answers, sends the request again with them,
// and keeps an accepted password where the user keeps that password. Against Apache's Basic
// and Digest locations and squid's authenticating proxy, as "servers.Apache*" with the
// servers fixture.
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

#include "plugin_host.h"
#include "servers_env.h"
#include "wine.h"

namespace {

using testsupport::PluginHost;
using testsupport::ReadFile;
using testsupport::RequestEntry;
using testsupport::TempDir;
using testsupport::U16;
using testsupport::U8;
using testsupport::WriteFile;
namespace fs = std::filesystem;

// An answer that cancels the question.
const std::string kCancel = "<cancel>";
// The file value of a password that is not the server's: three groups of digits unscramble
// to three characters no test server takes.
const std::string kWrongScrambled = "123456789";

// Fixture for one connection section named "auth": each test writes the settings file, scripts the
// user's answers and then checks which questions were asked, what the host's password store
// received and what the settings file holds afterwards.
class ApacheRefusedCredentials : public testsupport::ServersTest {
  protected:
    void SetUp() override {
        ServersTest::SetUp();
        // When the servers fixture skips the test, the host is not started and nothing below runs.
        if (IsSkipped())
            return;
        host.Init();
        // The library reads its own settings file from the directory of this host file, so Ini()
        // and this path share the temporary directory.
        host.SetDefaultParams(dir.File("morlo.ini"));
        // The user answers the questions in turn; every question past the script cancels.
        host.onRequest = [this](const RequestEntry& request, char16_t* buffer) -> int32_t {
            // Cancelled questions are recorded too, so `asked` lists every question in order,
            // including the one that ended the exchange.
            asked.push_back(request.type);
            // A cancel still advances `next`, so it uses up its place in the script. With
            // {"wrong", kCancel}, the first question receives "wrong" and the second returns 0,
            // which the library takes as a cancel.
            if (next >= answers.size() || answers[next] == kCancel) {
                ++next;
                return 0;
            }
            std::u16string text = U16(answers[next++]);
            // The answer is written as UTF-16 with a terminating zero, and returning 1 tells the
            // library the user confirmed it.
            std::copy(text.begin(), text.end(), buffer);
            buffer[text.size()] = 0;
            return 1;
        };
    }
    // Disconnects "\auth" after every test, including one that stopped on a failed assertion with
    // the connection still open.
    void TearDown() override { Disconnect(); }

    // Replaces the whole settings file, so each case starts from exactly the section text it
    // expects to find again.
    void Settings(const std::string& text) { WriteFile(Ini(), text); }
    std::string Ini() { return dir.File("vodarezazuv.ini"); }
    // Resets the script and the read position, and clears the host's requests, store calls and
    // logs. Each case's checks then see only its own calls.
    void Answer(std::vector<std::string> script) {
        answers = std::move(script);
        next = 0;
        asked.clear();
        host.requests.clear();
        host.crypts.clear();
        host.logs.clear();
    }
    // A listing counts as successful when it returns at least one record; the error code, if asked
    // for, comes from the host's listing call.
    bool Lists(const std::u16string& path, int* error = nullptr) {
        return !host.List(path, error).empty();
    }
    void Disconnect() {
        std::u16string path = u"\\auth";
        host.Export<decltype(FsDisconnectW)>("FsDisconnectW")(path.data());
    }
    // Counts the log entries that contain `part` anywhere, so "Error: 407" also matches longer
    // messages.
    int Logged(const std::string& part) {
        return static_cast<int>(std::count_if(host.logs.begin(), host.logs.end(), [&](auto& log) {
            return log.text.find(part) != std::string::npos;
        }));
    }
    std::string Logs() {
        std::string all;
        for (const auto& log : host.logs)
            all += log.text + "\n";
        return all;
    }
    // The passwords the library gave the host's store, as "key=password".
    std::vector<std::string> Saved() {
        std::vector<std::string> saved;
        // Only StoreSave calls count; the loads answered by onCrypt are left out.
        for (const testsupport::CryptEntry& call : host.crypts) {
            if (call.mode == StoreSave)
                saved.push_back(call.key + "=" + call.buffer);
        }
        return saved;
    }
    // Apache's address without a location: "/dav", "/basic" and "/digest" are folders of it.
    std::string ApacheServer() {
        std::string url = env["DAV_URL"];
        return url.substr(0, url.size() - std::string("dav/").size());
    }

    TempDir dir;
    PluginHost host;
    std::vector<std::string> answers;
    // Index of the next scripted answer; it may run past `answers`, and every question after that
    // point is cancelled.
    size_t next = 0;
    // The type of each question the library asked, in order.
    std::vector<int32_t> asked;
};

TEST_F(ApacheRefusedCredentials, AListingAsksAgainUntilTheRightAnswerOrACancel) {
    for (const std::string kind : {"BASIC", "DIGEST"}) {
        SCOPED_TRACE(kind);
        // WineVersion() is non-null only when running under Wine, and Digest is then skipped.
        if (kind == "DIGEST" && testsupport::WineVersion() != nullptr) {
            std::cout << "Digest is not tried under Wine: its WinINet fails Digest "
                         "authentication\n";
            continue;
        }
        // The environment keys are built from the kind, for example "BASIC_USER" and
        // "DIGEST_PASSWORD".
        const std::string user = env[kind + "_USER"], password = env[kind + "_PASSWORD"];
        struct Case {
            const char* what;
            bool userInSettings;
            std::vector<std::string> answers;
            std::vector<int32_t> asked;
            bool listed;
        } cases[] = {
            // First: Wine's WinINet answers a server's later challenges with credentials it
            // took before, anywhere in the process.
            {"no user name in the settings",
             false,
             {user, password},
             {AskUserName, AskServerPassword},
             true},
            {"the right password when connecting", true, {password}, {AskServerPassword}, true},
            {"a wrong password, then the right one",
             true,
             {"wrong", user, password},
             {AskServerPassword, AskUserName, AskServerPassword},
             true},
            {"several wrong answers keep it asking",
             true,
             {"wrong", user, "wrong again", "nobody", password, user, password},
             {AskServerPassword, AskUserName, AskServerPassword, AskUserName, AskServerPassword,
              AskUserName, AskServerPassword},
             true},
            {"a cancelled user name ends it",
             true,
             {"wrong", kCancel},
             {AskServerPassword, AskUserName},
             false},
            {"a cancelled password ends it",
             true,
             {"wrong", user, kCancel},
             {AskServerPassword, AskUserName, AskServerPassword},
             false},
        };
        // Each case writes its own settings and disconnects at the end, so the next case opens a
        // new connection that reads those settings.
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            // Without a "user=" line, the first question is the user name rather than the
            // password.
            const std::string settings = "[auth]\nserver=" + env[kind + "_URL"] + "\n" +
                                         (c.userInSettings ? "user=" + user + "\n" : "");
            Settings(settings);
            Answer(c.answers);
            int error = 0;
            EXPECT_EQ(Lists(u"\\auth", &error), c.listed) << Logs();
            EXPECT_EQ(asked, c.asked);
            if (!c.listed) {
                // A refused listing reports FsErrorPathNotFound, and the log holds exactly one 401
                // error and one disconnect of "\auth".
                EXPECT_EQ(error, FsErrorPathNotFound);
                EXPECT_EQ(Logged("Error: 401 Unauthorized"), 1) << Logs();
                EXPECT_EQ(Logged(testsupport::HostText("DISCONNECT \\auth")), 1) << Logs();
            }
            // The settings file must be byte-for-byte what was written, whether the answer was
            // accepted or cancelled.
            EXPECT_EQ(ReadFile(Ini()), settings) << "no password was kept in the file";
            Disconnect();
        }
    }
    // What the user is asked: the server, then the user name the password is for.
    Settings("[auth]\nserver=" + env["BASIC_URL"] + "\nuser=" + env["BASIC_USER"] + "\n");
    // The script is a wrong password, then the user "someone", then the right password (refused,
    // because it belongs to another user), then a cancel. That gives four requests: password, user
    // name, password for someone, user name.
    Answer({"wrong", "someone", env["BASIC_PASSWORD"], kCancel});
    EXPECT_FALSE(Lists(u"\\auth"));
    ASSERT_EQ(host.requests.size(), 4u);
    EXPECT_EQ(host.requests[1].text, "User name for server: 127.0.0.1");
    EXPECT_EQ(host.requests[1].title, host.requests[1].text);
    EXPECT_EQ(host.requests[2].text, "Server password for user: someone");
    EXPECT_EQ(host.requests[3].type, AskUserName) << "someone was refused: asked again";
}

TEST_F(ApacheRefusedCredentials, AnAcceptedPasswordIsKeptWhereTheUserKeepsIt) {
    const std::string user = env["BASIC_USER"], password = env["BASIC_PASSWORD"];
    // The section carries the user, so the only thing that can vary between cases is where the
    // password comes from.
    const std::string section = "[auth]\nserver=" + env["BASIC_URL"] + "\nuser=" + user + "\n";
    struct Case {
        const char* what;
        std::string passwordLine;  // as the section holds it
        std::vector<std::string> answers;
        bool listed;
        bool fileChanges;
        std::vector<std::string> saved;  // in the host's store
    } cases[] = {
        {"scrambled in the file",
         "password=" + kWrongScrambled + "\n",
         {user, password},
         true,
         true,
         {}},
        {"in the host's store",
         "password=!\n",
         {user, password},
         true,
         false,
         {"auth=" + password}},
        {"nowhere: asked for when connecting", "", {"wrong", user, password}, true, false, {}},
        {"cancelled: nothing is kept",
         "password=" + kWrongScrambled + "\n",
         {kCancel},
         false,
         false,
         {}},
        {"a refused answer is not kept",
         "password=!\n",
         {user, "wrong", kCancel},
         false,
         false,
         {}},
    };
    // Enables the host's store callback. Every load returns "stale", which the server refuses, and
    // every call returns 0.
    host.SetCrypt();
    host.onCrypt = [](const testsupport::CryptEntry& call, char16_t* buffer) -> int32_t {
        if (call.mode == StoreLoad) {
            std::u16string stored = u"stale";
            std::copy(stored.begin(), stored.end(), buffer);
            buffer[stored.size()] = 0;
        }
        return 0;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Settings(section + c.passwordLine);
        Answer(c.answers);
        EXPECT_EQ(Lists(u"\\auth"), c.listed) << Logs();
        EXPECT_EQ(Saved(), c.saved);
        std::string file = ReadFile(Ini());
        // Only the case that keeps its password scrambled in the file rewrites it; each other case
        // must leave the file as written.
        EXPECT_EQ(file != section + c.passwordLine, c.fileChanges) << file;
        // The accepted password never appears in the file as plain text, whatever else is written
        // there.
        EXPECT_EQ(file.find(password), std::string::npos) << "never in plain text";
        Disconnect();
        // A new connection with an empty script must list without any question, which shows the
        // rewritten file holds the accepted password.
        if (c.fileChanges) {
            // The password the file keeps now is the right one: nothing is asked any more.
            Answer({});
            EXPECT_TRUE(Lists(u"\\auth")) << Logs();
            EXPECT_TRUE(asked.empty());
            Disconnect();
        }
    }
}

TEST_F(ApacheRefusedCredentials, AProxyAsksAgainForItsCredentials) {
    const std::string proxyUser = env["PROXY_USER"], proxyPassword = env["PROXY_PASSWORD"];
    // The connection section refers to the proxy with proxynr=1, and the proxy section supplies
    // the proxy user but no password except where passwordLine adds one.
    const std::string connection = "[auth]\nserver=" + env["DAV_URL"] + "\nproxynr=1\n";
    const std::string proxy = "[proxy]\nproxytype=2\nproxyserver=" + env["PROXY_AUTH"] +
                              "\nproxyuser=" + proxyUser + "\n";
    struct Case {
        const char* what;
        std::string passwordLine;
        std::vector<std::string> answers;
        std::vector<int32_t> asked;
        bool listed;
        std::vector<std::string> saved;
    } cases[] = {
        {"a stored password that went stale",
         "proxypassword=!\n",
         {proxyUser, proxyPassword},
         {AskFirewallUser, AskProxyPassword},
         true,
         {"proxy$$pass=" + proxyPassword}},
        {"a wrong password when connecting, then the right one",
         "",
         {"wrong", proxyUser, proxyPassword},
         {AskProxyPassword, AskFirewallUser, AskProxyPassword},
         true,
         {}},
        {"a cancel ends it",
         "",
         {"wrong", kCancel},
         {AskProxyPassword, AskFirewallUser},
         false,
         {}},
    };
    // As in the previous test, every store load returns "stale", so a password kept in the store
    // ("proxypassword=!") is refused by squid.
    host.SetCrypt();
    host.onCrypt = [](const testsupport::CryptEntry& call, char16_t* buffer) -> int32_t {
        if (call.mode == StoreLoad) {
            std::u16string stored = u"stale";
            std::copy(stored.begin(), stored.end(), buffer);
            buffer[stored.size()] = 0;
        }
        return 0;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Settings(connection + proxy + c.passwordLine);
        Answer(c.answers);
        int error = 0;
        EXPECT_EQ(Lists(u"\\auth", &error), c.listed) << Logs();
        EXPECT_EQ(asked, c.asked);
        EXPECT_EQ(Saved(), c.saved);
        // No proxy case changes the settings file; an accepted password goes only to the store,
        // and only when it was kept there.
        EXPECT_EQ(ReadFile(Ini()), connection + proxy + c.passwordLine);
        if (!c.listed) {
            EXPECT_EQ(error, FsErrorPathNotFound);
            EXPECT_EQ(Logged("Error: 407"), 1) << Logs();
        } else {
            // The last two questions are the proxy user name and its password, so this index
            // points at the final user-name question. With three questions asked, it is
            // requests[1].
            EXPECT_EQ(host.requests[asked.size() - 2].text,
                      "User name for proxy: " + env["PROXY_AUTH"]);
        }
        Disconnect();
    }
}

// Not only listings: a download, an upload and a new folder on a location that wants
// credentials the open connection does not have ask for them as well, and carry on.
TEST_F(ApacheRefusedCredentials, EveryCommandAsksAgain) {
    // The process id keeps folders from parallel runs apart, and full permissions let the web
    // server write into the folder.
    const std::string folder = "refused-" + std::to_string(::getpid());
    const std::string serverFolder = env["DAV_ROOT"] + "/" + folder;
    fs::create_directory(testsupport::Utf8Path(serverFolder));
    fs::permissions(testsupport::Utf8Path(serverFolder), fs::perms::all);
    // The test folder sits under the Basic location, which the open connection has no credentials
    // for.
    const std::u16string remote = u"\\auth\\basic\\" + U16(folder);
    const std::string local = dir.File("local.txt");
    WriteFile(local, "uploaded with credentials entered on the way\n");
    struct Case {
        const char* what;
        // Every case leaves this empty.
        std::string extra;  // settings keys beside server, user and the wrong password
        std::function<bool()> command;
        std::string onServer;  // the file or folder the command makes in the test's folder
    } cases[] = {
        {"a download", "",
         [&] {
             // The download must both succeed and deliver the test server's known file content.
             std::u16string source = u"\\auth\\basic\\small.txt";
             std::u16string target = U16(dir.File("small.txt"));
             FsRemoteInfo info{};
             return host.Export<decltype(FsGetFileW)>("FsGetFileW")(source.data(), target.data(), 0,
                                                                    &info) == FileOpOk &&
                    ReadFile(dir.File("small.txt")) == "Hello from the vodarezazuv test server.\n";
         },
         ""},
        {"an upload in steps", "",
         [&] {
             std::u16string source = U16(local), target = remote + u"\\steps.txt";
             return host.Export<decltype(FsPutFileW)>("FsPutFileW")(source.data(), target.data(),
                                                                    0) == FileOpOk;
         },
         "steps.txt"},
        {"a new folder", "",
         [&] {
             std::u16string path = remote + u"\\made";
             // FsMkDirW reports success with 1.
             return host.Export<decltype(FsMkDirW)>("FsMkDirW")(path.data()) == 1;
         },
         "made"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The Wine skip applies only to the upload case.
        if (c.onServer == "steps.txt" && testsupport::WineVersion() != nullptr) {
            std::cout << "No upload under Wine: its WinINet does not send the credentials a "
                         "server took with a later request, nor a streamed upload again\n";
            continue;
        }
        Settings("[auth]\nserver=" + ApacheServer() + "\nuser=" + env["BASIC_USER"] +
                 "\npassword=" + kWrongScrambled + "\n" + c.extra);
        Answer({});
        // Listing "\auth\dav" with no scripted answers opens the connection without any question,
        // before the command meets the Basic location.
        ASSERT_TRUE(Lists(u"\\auth\\dav")) << "the open location opens the connection";
        Answer({env["BASIC_USER"], env["BASIC_PASSWORD"]});
        EXPECT_TRUE(c.command()) << Logs();
        // Whatever the command, it asks exactly once for a user name and then once for a password.
        EXPECT_EQ(asked, (std::vector<int32_t>{AskUserName, AskServerPassword}));
        if (!c.onServer.empty()) {
            EXPECT_TRUE(fs::exists(testsupport::Utf8Path(serverFolder + "/" + c.onServer)));
        }
        Disconnect();
    }
    std::error_code ignored;
    // Cleanup ignores errors, so a folder the server left behind does not fail the test.
    fs::remove_all(testsupport::Utf8Path(serverFolder), ignored);
}

// A connection without credentials of its own sends a file at once; when the server asks for
// credentials for it, the user is asked (through the preliminary steps) and the file goes
// again, whole. The next file goes at once with the credentials the server took.
TEST_F(ApacheRefusedCredentials, AnUploadRefusedForCredentialsGoesAgainAfterTheSteps) {
    if (testsupport::WineVersion() != nullptr) {
        GTEST_SKIP() << "No upload under Wine: its WinINet does not send the credentials a "
                        "server took with a later request, nor a streamed upload again";
    }
    const std::string folder = "refused-upload-" + std::to_string(::getpid());
    const std::string serverFolder = env["DAV_ROOT"] + "/" + folder;
    fs::create_directory(testsupport::Utf8Path(serverFolder));
    fs::permissions(testsupport::Utf8Path(serverFolder), fs::perms::all);
    const std::string local = dir.File("local.txt");
    // 200000 bytes, large enough that resending the upload means sending a whole body again.
    const std::string content(200000, 'c');
    WriteFile(local, content);
    // No user and no password, so the first PUT goes out without credentials.
    Settings("[auth]\nserver=" + ApacheServer() + "\n");
    Answer({});
    ASSERT_TRUE(Lists(u"\\auth\\dav")) << "the open location opens the connection";
    const std::string log = env["APACHE_ACCESS_LOG"];
    auto put = [&](const std::string& name, int32_t flags) {
        std::u16string source = U16(local);
        std::u16string target = u"\\auth\\basic\\" + U16(folder) + u"\\" + U16(name);
        // Returns the raw FsPutFileW result, which is compared with FileOpOk.
        return host.Export<decltype(FsPutFileW)>("FsPutFileW")(source.data(), target.data(), flags);
    };
    // The lines Apache logged for the file, as "METHOD STATUS".
    auto logged = [&](std::streamoff start, const std::string& name, const std::string& until) {
        // The path quoted between spaces marks the request in each access-log line of this file.
        const std::string path = " \"/basic/" + folder + "/" + name + "\" ";
        std::vector<std::string> lines;
        testsupport::PollLog(log, start, [&](const std::string& tail) {
            // Each poll rescans the whole tail, so the lines are cleared first to avoid counting
            // any twice.
            lines.clear();
            size_t at = 0;
            while ((at = tail.find(path, at)) != std::string::npos) {
                size_t lineStart = tail.rfind('\n', at);
                lineStart = lineStart == std::string::npos ? 0 : lineStart + 1;
                std::string method = tail.substr(lineStart, at - lineStart);
                // Drops the line's first space-separated field. The line `x PUT "/basic/f/n" 401`
                // gives "PUT 401", with the status taken as the three characters after the path.
                method = method.substr(method.find(' ') + 1);
                lines.push_back(method + " " + tail.substr(at + path.size(), 3));
                at += path.size();
            }
            // An empty `until` ends polling after the first read; otherwise polling waits until
            // that method and status appear.
            return until.empty() || std::find(lines.begin(), lines.end(), until) != lines.end();
        });
        return lines;
    };

    Answer({env["BASIC_USER"], env["BASIC_PASSWORD"]});
    // Starts from the log's current size, so only lines written by this upload are read.
    std::streamoff start = testsupport::FileSize(log);
    // Overwriting: no look for the target first, which would meet the refusal itself.
    EXPECT_EQ(put("first.txt", CopyOverwrite), FileOpOk) << Logs();
    EXPECT_EQ(asked, (std::vector<int32_t>{AskUserName, AskServerPassword}));
    EXPECT_TRUE(ReadFile(serverFolder + "/first.txt") == content);
    std::vector<std::string> first = logged(start, "first.txt", "PUT 201");
    ASSERT_FALSE(first.empty());
    // The first attempt is refused with 401, and the last one, made after the answers, is accepted
    // with 201.
    EXPECT_EQ(first.front(), "PUT 401") << "sent at once, without the steps";
    EXPECT_EQ(first.back(), "PUT 201") << "and again after the user answered";

    Answer({});
    start = testsupport::FileSize(log);
    EXPECT_EQ(put("second.txt", CopyOverwrite), FileOpOk) << Logs();
    // The second file goes out with the credentials the server already accepted, so nothing is
    // asked.
    EXPECT_TRUE(asked.empty());
    EXPECT_TRUE(ReadFile(serverFolder + "/second.txt") == content);
    std::vector<std::string> second = logged(start, "second.txt", "PUT 201");
    // Exactly one accepted PUT shows the second file was sent once.
    EXPECT_EQ(std::count(second.begin(), second.end(), "PUT 201"), 1) << "the file once";
    // An empty `until` reads the log once: no request may touch the probe name for the second
    // file.
    EXPECT_EQ(logged(start, ".second.txt.vodarezazuv-probe", ""), std::vector<std::string>{})
        << "no steps once the server took a file";
    Disconnect();
    std::error_code ignored;
    fs::remove_all(testsupport::Utf8Path(serverFolder), ignored);
}

}  // namespace
