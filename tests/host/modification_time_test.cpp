// Files' modification times and busy servers, through the exports as a file manager meets
// them: an upload keeps its local file's date where the server takes X-OC-Mtime (SabreDAV's
// Nextcloud-like tree of the interop fixture), FsSetTimeW sets a date where PROPPATCH of
// lastmodified is honoured and answers 0 with its log line elsewhere (Apache, plain SabreDAV,
// the setting off); the scripted server's 423, 429 and 503 are waited for and sent again,
// given up after the last try or a wait too long, and the user may stop a wait; a folder's
// quota shows in its properties.
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "plugin_host.h"
#include "servers_env.h"

namespace {

namespace fs = std::filesystem;
using testsupport::PluginHost;
using testsupport::TempDir;
using testsupport::U16;
using testsupport::WriteFile;

// FILETIME of 1970-01-01 and the steps of a second.
constexpr uint64_t kUnixEpoch = 116444736000000000ULL;
constexpr uint64_t kTicksPerSecond = 10000000ULL;
// 2001-09-09 01:46:40 UTC and 2004-11-09 11:33:20 UTC.
constexpr int64_t kUploadTime = 1000000000;
constexpr int64_t kLaterTime = 1100000000;

FsFileTime FileTimeOf(int64_t unixSeconds) {
    uint64_t value = kUnixEpoch + static_cast<uint64_t>(unixSeconds) * kTicksPerSecond;
    return {static_cast<uint32_t>(value), static_cast<uint32_t>(value >> 32)};
}

fs::file_time_type DiskTimeOf(int64_t unixSeconds) {
    auto system = std::chrono::system_clock::time_point(std::chrono::seconds(unixSeconds));
    return std::chrono::file_clock::from_sys(system);
}

int64_t UnixSecondsOnDisk(const fs::path& path) {
    auto system = std::chrono::file_clock::to_sys(fs::last_write_time(path));
    return std::chrono::duration_cast<std::chrono::seconds>(system.time_since_epoch()).count();
}

std::string Logs(const PluginHost& host) {
    std::string all;
    for (const auto& log : host.logs)
        all += log.text + "\n";
    return all;
}

int32_t Put(PluginHost& host, const std::string& local, const std::u16string& remote) {
    std::u16string localName = U16(local), remoteName = remote;
    return host.Export<decltype(FsPutFileW)>("FsPutFileW")(localName.data(), remoteName.data(), 0);
}

int32_t SetTime(PluginHost& host, const std::u16string& remote, int64_t unixSeconds) {
    std::u16string path = remote;
    FsFileTime write = FileTimeOf(unixSeconds);
    return host.Export<decltype(FsSetTimeW)>("FsSetTimeW")(path.data(), nullptr, nullptr,
                                                           reinterpret_cast<FILETIME*>(&write));
}

// The connections of a session: each a section of the settings file, entered (listed) as
// the file manager does before anything happens in it.
void OpenSessions(PluginHost& host, TempDir& dir, const std::string& sections,
                  const std::string& password, const std::vector<std::u16string>& names) {
    host.Init();
    host.SetDefaultParams(dir.File("morlo.ini"));
    WriteFile(dir.File("vodarezazuv.ini"), sections);
    host.onRequest = [password](const testsupport::RequestEntry&, char16_t* buffer) {
        std::u16string text = U16(password);
        std::copy(text.begin(), text.end(), buffer);
        buffer[text.size()] = 0;
        return 1;
    };
    for (const std::u16string& name : names)
        ASSERT_FALSE(host.List(name).empty()) << Logs(host);
}

void CloseSessions(PluginHost& host, const std::vector<std::u16string>& names) {
    for (std::u16string name : names)
        host.Export<decltype(FsDisconnectW)>("FsDisconnectW")(name.data());
}

class InteropModificationTimes : public ::testing::Test {
  protected:
    void SetUp() override {
        env = testsupport::EnvFile("VODAREZAZUV_INTEROP_ENV");
        if (env.empty())
            GTEST_SKIP() << "needs the interop fixture (VODAREZAZUV_INTEROP_ENV)";
        folder = "host-mtime-" + std::to_string(::getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name();
        for (const char* key : {"NEXTCLOUDLIKE", "SABREDAV"}) {
            std::string root = env[std::string(key) + "_ROOT"];
            fs::create_directory(testsupport::Utf8Path(root + "/" + folder));
            testsupport::GiveToOwnerOf(root, root + "/" + folder);
        }
        std::string user = "\nuser=" + env["NEXTCLOUDLIKE_USER"] + "\n";
        OpenSessions(host, dir,
                     "[nc]\nserver=" + env["NEXTCLOUDLIKE_URL"] + user + "keepmtime=1\n" +
                         "[ncoff]\nserver=" + env["NEXTCLOUDLIKE_URL"] + user +
                         "[sabre]\nserver=" + env["SABREDAV_URL"] + user + "keepmtime=1\n",
                     env["NEXTCLOUDLIKE_PASSWORD"], kSessions);
        local = dir.File("dated.txt");
        WriteFile(local, "a file with a date of 2001\n");
        fs::last_write_time(testsupport::Utf8Path(local), DiskTimeOf(kUploadTime));
    }
    void TearDown() override {
        if (env.empty())
            return;
        CloseSessions(host, kSessions);
        std::error_code ignored;
        for (const char* key : {"NEXTCLOUDLIKE", "SABREDAV"})
            fs::remove_all(testsupport::Utf8Path(env[std::string(key) + "_ROOT"] + "/" + folder),
                           ignored);
    }
    std::u16string Remote(const char* connection, const char* name) const {
        return U16(std::string("\\") + connection + "\\" + folder + "\\" + name);
    }
    fs::path Disk(const char* key, const char* name) {
        return testsupport::Utf8Path(env[std::string(key) + "_ROOT"] + "/" + folder + "/" + name);
    }

    const std::vector<std::u16string> kSessions{u"\\nc", u"\\ncoff", u"\\sabre"};
    std::map<std::string, std::string> env;
    std::string folder, local;
    TempDir dir;
    PluginHost host;
};

// The upload carries the date and the server took it: the file manager's FsSetTimeW of the
// same date right after costs no request; a later date goes by PROPPATCH.
TEST_F(InteropModificationTimes, AnUploadKeepsItsDateWhereTheServerTakesIt) {
    ASSERT_EQ(Put(host, local, Remote("nc", "dated.txt")), FileOpOk) << Logs(host);
    EXPECT_EQ(UnixSecondsOnDisk(Disk("NEXTCLOUDLIKE", "dated.txt")), kUploadTime);

    host.logs.clear();
    EXPECT_EQ(SetTime(host, Remote("nc", "dated.txt"), kUploadTime), 1) << Logs(host);
    EXPECT_NE(Logs(host).find("The server took this time with the upload already"),
              std::string::npos)
        << Logs(host);
    EXPECT_EQ(Logs(host).find("PROPPATCH"), std::string::npos) << Logs(host);

    EXPECT_EQ(SetTime(host, Remote("nc", "dated.txt"), kLaterTime), 1) << Logs(host);
    EXPECT_EQ(UnixSecondsOnDisk(Disk("NEXTCLOUDLIKE", "dated.txt")), kLaterTime);
}

// Where the setting is off, or the server refuses the property, the date is not set: 0, and
// the file keeps the time of its upload.
TEST_F(InteropModificationTimes, WithoutTheSettingOrWhereRefusedNoDateIsSet) {
    struct Case {
        const char* connection;
        const char* key;
        const char* logLine;
    };
    const Case cases[] = {
        // The setting off: the header is not sent, nor is the PROPPATCH.
        {"ncoff", "NEXTCLOUDLIKE", "Set Date/Time not implemented, sorry"},
        // Plain SabreDAV ignores the header and answers 403 for the property.
        {"sabre", "SABREDAV", "The server did not take the modification time"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.connection);
        ASSERT_EQ(Put(host, local, Remote(c.connection, "plain.txt")), FileOpOk) << Logs(host);
        EXPECT_NE(UnixSecondsOnDisk(Disk(c.key, "plain.txt")), kUploadTime);
        host.logs.clear();
        EXPECT_EQ(SetTime(host, Remote(c.connection, "plain.txt"), kLaterTime), 0);
        EXPECT_NE(Logs(host).find(c.logLine), std::string::npos) << Logs(host);
        EXPECT_NE(UnixSecondsOnDisk(Disk(c.key, "plain.txt")), kLaterTime);
    }
}

// Apache would keep {DAV:}lastmodified as a dead property and answer 200 without changing the
// date, so with its default settings nothing is sent and the answer is 0.
class ApacheModificationTimes : public testsupport::ServersTest {};

TEST_F(ApacheModificationTimes, SetTimeIsRefusedWithItsLogLine) {
    if (IsSkipped())
        return;
    TempDir dir;
    PluginHost host;
    std::string name = "host-mtime-" + std::to_string(::getpid()) + ".txt";
    OpenSessions(host, dir, "[a]\nserver=" + env["DAV_URL"] + "\n", "", {u"\\a"});
    std::string local = dir.File("f.txt");
    WriteFile(local, "apache\n");
    ASSERT_EQ(Put(host, local, U16("\\a\\" + name)), FileOpOk) << Logs(host);
    host.logs.clear();
    EXPECT_EQ(SetTime(host, U16("\\a\\" + name), kLaterTime), 0);
    EXPECT_EQ(Logs(host), "Set Date/Time not implemented, sorry\n");
    std::u16string remote = U16("\\a\\" + name);
    host.Export<decltype(FsDeleteFileW)>("FsDeleteFileW")(remote.data());
    CloseSessions(host, {u"\\a"});
}

// The scripted server's busy answers. Run as "servers.ApacheScripted*" with the servers
// fixture.
class ApacheScriptedBusyServer : public testsupport::ServersTest {
  protected:
    void SetUp() override {
        ServersTest::SetUp();
        if (IsSkipped())
            return;
        id = std::to_string(::getpid());
        OpenSessions(host, dir, "[s]\nserver=" + env["SCRIPTED_URL"] + "\nuser=someone\n", "secret",
                     {u"\\s"});
        logStart = testsupport::FileSize(env["SCRIPTED_LOG"]);
    }
    void TearDown() override {
        if (!env.empty())
            CloseSessions(host, {u"\\s"});
    }
    size_t Requests(const std::string& prefix) const {
        std::istringstream in(testsupport::FileTail(env.at("SCRIPTED_LOG"), logStart));
        std::string line;
        size_t count = 0;
        while (std::getline(in, line))
            count += line.find("\"path\": \"" + prefix) != std::string::npos ? 1 : 0;
        return count;
    }
    int32_t Get(const std::u16string& remote, const std::string& local) {
        std::u16string localName = U16(local), remoteName = remote;
        FsRemoteInfo info{0, 0, {0, 0}, 0};
        return host.Export<decltype(FsGetFileW)>("FsGetFileW")(remoteName.data(), localName.data(),
                                                               0, &info);
    }
    int32_t Delete(const std::u16string& remote) {
        std::u16string path = remote;
        return host.Export<decltype(FsDeleteFileW)>("FsDeleteFileW")(path.data());
    }

    std::string id;
    std::streamoff logStart = 0;
    TempDir dir;
    PluginHost host;
};

TEST_F(ApacheScriptedBusyServer, BusyAnswersAreWaitedForAndSentAgainWithinTheirLimits) {
    struct Case {
        const char* exchange;
        bool download;  // a GET, else a DELETE
        bool done;
        size_t requests;
        const char* logLine;
    };
    const Case cases[] = {
        // Retry-After in seconds, on a download: the file is the second answer's body.
        {"busy-503", true, true, 2, "Server busy (503), trying again in 1 s"},
        // Retry-After as a date that has passed: again at once.
        {"busy-429", false, true, 2, "Server busy (429), trying again in 0 s"},
        // No Retry-After: the client's first wait, a second.
        {"busy-423", false, true, 2, "Server busy (423), trying again in 1 s"},
        // Busy for good: five more tries, then the answer stands.
        {"busy-always", false, false, 6, "Server still busy (503) after 5 more tries: giving up"},
        // A wait longer than a minute is not waited for at all.
        {"busy-too-long", true, false, 1, "Server busy (503) asks to wait 120 s"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.exchange);
        std::string path = std::string("/") + c.exchange + "/" + id + "/";
        std::u16string remote = U16(std::string("\\s\\") + c.exchange + "\\" + id + "\\f.txt");
        host.logs.clear();
        std::string local = dir.File(std::string(c.exchange) + ".txt");
        bool done = c.download ? Get(remote, local) == FileOpOk : Delete(remote) == 1;
        EXPECT_EQ(done, c.done) << Logs(host);
        EXPECT_EQ(Requests(path), c.requests);
        EXPECT_NE(Logs(host).find(c.logLine), std::string::npos) << Logs(host);
        if (c.download && c.done) {
            EXPECT_EQ(testsupport::ReadFile(local), "Served after the wait.");
        }
    }
}

// The host's abort ends a wait at once: the request does not go again.
TEST_F(ApacheScriptedBusyServer, TheUserStopsAWaitAtOnce) {
    host.onProgress = [](const std::string& call) {
        return call.rfind("<none>><none>:", 0) == 0 ? 1 : 0;
    };
    std::u16string remote = U16("\\s\\busy-long-wait\\" + id + "\\f.txt");
    auto start = std::chrono::steady_clock::now();
    // As any wait of the download's request that the user stops: a failed read.
    EXPECT_EQ(Get(remote, dir.File("stopped.txt")), FileOpReadError) << Logs(host);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_EQ(Requests("/busy-long-wait/" + id + "/"), 1u);
    EXPECT_NE(Logs(host).find("Server busy (503), trying again in 30 s\n"
                              "Waiting for the busy server aborted"),
              std::string::npos)
        << Logs(host);
}

// A folder's quota as Nextcloud tells it: "unlimited" for its -3, bytes as the size field.
TEST_F(ApacheScriptedBusyServer, AFoldersPropertiesShowItsQuota) {
    std::vector<std::string> messages;
    host.onRequest = [&messages](const testsupport::RequestEntry& request, char16_t*) {
        if (request.type == ShowMessage)
            messages.push_back(request.text);
        return 1;
    };
    std::u16string path = u"\\s\\quota-nextcloud\\folder";
    std::u16string verb = u"properties";
    EXPECT_EQ(
        host.Export<decltype(FsExecuteFileW)>("FsExecuteFileW")(nullptr, path.data(), verb.data()),
        ExecDone)
        << Logs(host);
    ASSERT_EQ(messages.size(), 1u) << Logs(host);
    EXPECT_NE(messages[0].find("Free space: unlimited\nUsed space: 123456789 b (117 M)"),
              std::string::npos)
        << messages[0];
}

}  // namespace
