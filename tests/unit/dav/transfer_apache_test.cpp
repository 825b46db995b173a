// Downloads and uploads against the real servers of the ctest fixture "servers": Apache httpd
// with mod_dav for what a user meets, the scripted server for cut bodies, refusals and
// statuses Apache does not give. Run as "servers.Apache*"; skipped without the fixture.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <fcntl.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "dav/download.h"
#include "dav/upload.h"
#include "host_form.h"
#include "host_recorder.h"
#include "http/connection.h"
#include "platform/clock.h"
#include "plugin/registry.h"
#include "servers_env.h"
#include "settings/password.h"
#include "temp_dir.h"
#include "vodarezazuv/fs_plugin.h"

namespace vodarezazuv {
namespace {

using testing_http::HostRecorder;
using testsupport::ReadFile;
using testsupport::U16;
using testsupport::U8;
using testsupport::WriteFile;
namespace fs = std::filesystem;

// Bytes that show a shifted or repeated block: byte i is i % 251, as the scripted pattern.
std::string Pattern(size_t size) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>(i % 251);
    return bytes;
}

// 2021-03-04T05:06:07Z as a FsFileTime, and as Unix seconds.
constexpr uint64_t kSomeFiletime = 132593079670000000ULL;
constexpr time_t kSomeUnixTime = 1614834367;

FsFileTime AsFiletime(uint64_t value) {
    return FsFileTime{static_cast<uint32_t>(value), static_cast<uint32_t>(value >> 32)};
}

time_t ModificationTime(const std::string& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 ? status.st_mtime : 0;
}

// The value of a field "name=..." of an Apache access log line ("-" when absent).
std::string Field(const std::string& line, const std::string& name) {
    size_t at = line.find(" " + name + "=");
    if (at == std::string::npos)
        return "";
    at += name.size() + 2;
    bool quoted = line[at] == '"';
    size_t end = line.find(quoted ? '"' : ' ', at + 1);
    return line.substr(quoted ? at + 1 : at, end - (quoted ? at + 1 : at));
}

// "METHOD NAME LENGTH" of an Apache access log line (LENGTH "-" when the request had none),
// NAME being the path's last part.
std::string ApacheRequest(const std::string& line) {
    std::string rest = line.substr(line.find(' ') + 1);
    std::string method = rest.substr(0, rest.find(' '));
    size_t open = rest.find('"');
    std::string path = rest.substr(open + 1, rest.find('"', open + 1) - open - 1);
    return method + " " + path.substr(path.rfind('/') + 1) + " " + Field(line, "length");
}

// The same of a scripted server's log line (LENGTH: the announced Content-Length).
std::string ScriptedRequest(const std::string& line) {
    auto value = [&](const std::string& key) {
        size_t at = line.find("\"" + key + "\": ") + key.size() + 4;
        bool quoted = line[at] == '"';
        size_t end = quoted ? line.find('"', at + 1) : line.find_first_of(",}", at);
        return line.substr(quoted ? at + 1 : at, end - (quoted ? at + 1 : at));
    };
    std::string path = value("path");
    size_t length = line.find("[\"Content-Length\", \"");
    std::string announced =
        length == std::string::npos
            ? "-"
            : line.substr(length + 20, line.find('"', length + 20) - length - 20);
    return value("method") + " " + path.substr(path.rfind('/') + 1) + " " + announced;
}

// The name the preliminary steps of an upload to name use.
std::string ProbeOf(const std::string& name) {
    return "." + name + ".vodarezazuv-probe";
}

class ApacheTransferTest : public testsupport::ServersTest {
  protected:
    void SetUp() override {
        ServersTest::SetUp();
        if (IsSkipped())
            return;
        std::random_device random;
        tag = std::to_string(::getpid()) + "-" + std::to_string(random() % 1000000);
        folder = "transfer-" + tag;
        serverFolder = env["DAV_ROOT"] + "/" + folder;
        fs::create_directory(serverFolder);
        // Apache's workers write here too, under their own user.
        fs::permissions(serverFolder, fs::perms::all);
    }
    void TearDown() override {
        if (Connection* registered = FindConnection(Registry(), u"conn"))
            CloseSession(*registered);
        SetConnection(Registry(), u"conn", nullptr);
        if (connection)
            CloseSession(*connection);
        std::error_code ignored;
        if (!serverFolder.empty())
            fs::remove_all(serverFolder, ignored);
    }
    void Open(const std::string& url, const std::string& extra = "") {
        WriteFile(settings, "[conn]\nserver=" + url + "\n" + extra);
        connection = OpenConnection(u"conn", U16(settings).c_str());
        ASSERT_TRUE(connection);
        HostRecorder::logs.clear();
        HostRecorder::progress.clear();
    }
    // Puts an open connection "conn" into the registry, for the exports.
    void Register(const std::string& extra = "") {
        WriteFile(settings, "[conn]\nserver=" + env["DAV_URL"] + "\n" + extra);
        RefreshRegistry(Registry(), U16(settings).c_str(), kQuickConnectionName);
        ConnectionPtr open = OpenConnection(u"conn", U16(settings).c_str());
        ASSERT_TRUE(open);
        ASSERT_EQ(SetConnection(Registry(), u"conn", std::move(open)), 1);
        HostRecorder::logs.clear();
        HostRecorder::progress.clear();
    }
    // A file on the server, with the time that the tests pass to resumes as the listed one.
    void Serve(const std::string& name, const std::string& content) {
        std::string path = serverFolder + "/" + name;
        WriteFile(path, content);
        fs::permissions(path, fs::perms::all);
        struct timespec times[2] = {{kSomeUnixTime, 0}, {kSomeUnixTime, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    }

    // The remote path of a name in this test's folder below /dav.
    std::u16string Remote(const std::string& name) const {
        return U16("/dav\\" + folder + "\\" + name);
    }
    int32_t Download(const std::u16string& remote, const std::string& local, int64_t size,
                     DownloadMode mode = DownloadMode::Replace) {
        return DavDownload(*connection, remote.c_str(), U16(local).c_str(), mode, size,
                           AsFiletime(kSomeFiletime));
    }
    int32_t Upload(const std::string& local, const std::u16string& remote) {
        return DavUpload(*connection, U16(local).c_str(), remote.c_str(), ExistingTarget::Replace);
    }
    // The scripted server's log lines of requests to path.
    std::vector<std::string> ScriptedRequests(const std::string& path, size_t atLeast) {
        return testsupport::LogLinesWith(env["SCRIPTED_LOG"], "\"path\": \"" + path + "\"",
                                         atLeast);
    }

    HostRecorder host;
    testsupport::TempDir dir;
    std::string settings = dir.File("vodarezazuv.ini");
    std::string tag, folder, serverFolder;
    ConnectionPtr connection;
};

TEST_F(ApacheTransferTest, DownloadsAreByteIdenticalAndCarryTheRemoteTime) {
    struct Case {
        std::string name;
        size_t size;
    } cases[] = {
        {"small.txt", 1000},          {"empty.bin", 0},      {"twenty mib.bin", 20u << 20},
        {"Grüße aus Köln.txt", 4321}, {"100% sure.txt", 77}, {"hash#tag.txt", 65},
        {"a b  c.txt", 32768},  // exactly one block
    };
    Open(env["DAV_URL"], "utf8urls=1\n");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string content = Pattern(c.size);
        Serve(c.name, content);
        std::string local = dir.File("got-" + c.name);
        ASSERT_EQ(Download(Remote(c.name), local, static_cast<int64_t>(c.size)), DownloadDone);
        EXPECT_TRUE(ReadFile(local) == content);
        EXPECT_EQ(ModificationTime(local), kSomeUnixTime);
    }
    std::vector<std::string> lines = HostRecorder::Lines();
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines[0], "=================");
    EXPECT_EQ(lines[1], "File receive: /dav\\" + folder + "\\small.txt");
    EXPECT_EQ(lines[2], "GET /dav/" + folder + "/small.txt HTTP/1.0");
    EXPECT_EQ(lines[3], "200 OK");
    std::vector<std::string> logged =
        testsupport::LogLinesWith(env["APACHE_ACCESS_LOG"], "/dav/" + folder + "/hash#tag.txt", 1);
    EXPECT_EQ(logged.size(), 1u) << "the # reaches the server as part of the name";
}

TEST_F(ApacheTransferTest, ProgressReportsTheRealPercentage) {
    Open(env["SCRIPTED_URL"]);
    std::string local = dir.File("progress.bin");
    ASSERT_EQ(Download(U16("\\throttled-pattern\\" + tag), local, 262144), DownloadDone);
    EXPECT_TRUE(ReadFile(local) == Pattern(262144));
    // About 1.3 s at 200 KiB a second: reports every 250 ms or more, growing with the body.
    ASSERT_GE(HostRecorder::progress.size(), 3u);
    ASSERT_LE(HostRecorder::progress.size(), 7u);
    int32_t last = -1;
    for (const auto& report : HostRecorder::progress) {
        EXPECT_GT(report.percent, last);
        EXPECT_LE(report.percent, 100);
        last = report.percent;
    }
    EXPECT_GE(last, 60);
}

TEST_F(ApacheTransferTest, AFailedDownloadLeavesAnExistingLocalFileIntact) {
    struct Case {
        const char* name;
        std::string url;
        std::u16string remote;
    } cases[] = {
        {"404", env["DAV_URL"], Remote("missing.txt")},
        {"server down", "http://127.0.0.1:9/", u"\\missing.txt"},
        {"refused with 403", env["SCRIPTED_URL"], U16("\\reject-403-before-body\\" + tag)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Open(c.url);
        std::string local = dir.File("precious.txt");
        WriteFile(local, "the user's own data");
        fs::last_write_time(local, fs::file_time_type::clock::now() - std::chrono::hours(30));
        time_t before = ModificationTime(local);
        EXPECT_EQ(Download(c.remote, local, 100), DownloadFailed);
        EXPECT_EQ(ReadFile(local), "the user's own data");
        EXPECT_EQ(ModificationTime(local), before);
        // A new file is not even created.
        std::string fresh = dir.File("fresh.txt");
        EXPECT_EQ(Download(c.remote, fresh, 100), DownloadFailed);
        EXPECT_FALSE(fs::exists(fresh));
        CloseSession(*connection);
        connection.reset();
    }
}

// The names in a local folder.
std::set<std::string> LocalNames(const std::string& folder) {
    std::set<std::string> names;
    for (const auto& item : fs::directory_iterator(folder))
        names.insert(item.path().filename().string());
    return names;
}

TEST_F(ApacheTransferTest, AnOverwriteReplacesTheFileWithTheCompleteCopyInOneStep) {
    Open(env["DAV_URL"]);
    Serve("new.txt", "new content");
    std::string folder = dir.File("replaced");
    fs::create_directory(folder);
    // A private file stays private; a link is replaced as the link, its target stays.
    std::string local = folder + "/old.txt";
    WriteFile(local, "a much longer old content that must be gone");
    fs::permissions(local, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(Download(Remote("new.txt"), local, 11), DownloadDone);
    EXPECT_EQ(ReadFile(local), "new content");
    EXPECT_EQ(fs::status(local).permissions(), fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(ModificationTime(local), kSomeUnixTime);
    // Set-user-ID and set-group-ID bits are not handed on to what the server sent.
    std::string program = folder + "/program";
    WriteFile(program, "old program");
    ASSERT_EQ(::chmod(program.c_str(), 06755), 0);
    EXPECT_EQ(Download(Remote("new.txt"), program, 11), DownloadDone);
    struct stat status {};
    ASSERT_EQ(::stat(program.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0755u);

    std::string linked = folder + "/linked.txt";
    WriteFile(linked, "the link's target");
    fs::create_symlink(linked, folder + "/link.txt");
    EXPECT_EQ(Download(Remote("new.txt"), folder + "/link.txt", 11), DownloadDone);
    EXPECT_FALSE(fs::is_symlink(folder + "/link.txt"));
    EXPECT_EQ(ReadFile(folder + "/link.txt"), "new content");
    EXPECT_EQ(ReadFile(linked), "the link's target");
    EXPECT_EQ(LocalNames(folder),
              (std::set<std::string>{"old.txt", "program", "linked.txt", "link.txt"}))
        << "no temporary file is left";
}

TEST_F(ApacheTransferTest, AnOverwriteThatFailsLeavesTheLocalFileAsItWas) {
    struct Case {
        const char* what;
        std::string url;
        std::u16string remote;
        int abortFromCall;
        int32_t expected;
    } cases[] = {
        {"the body is cut at 40 %", env["SCRIPTED_URL"], U16("\\cut\\" + tag), 0, DownloadFailed},
        {"broken chunked coding", env["SCRIPTED_URL"], U16("\\chunked-broken\\" + tag), 0,
         DownloadFailed},
        {"the user aborts", env["DAV_URL"], Remote("abort.bin"), 1, DownloadAborted},
    };
    Serve("abort.bin", Pattern(20u << 20));
    std::string old = Pattern(18000);
    std::reverse(old.begin(), old.end());
    int number = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Open(c.url);
        std::string folder = dir.File("case" + std::to_string(++number));
        fs::create_directory(folder);
        std::string local = folder + "/precious.bin";
        WriteFile(local, old);
        fs::last_write_time(local, fs::file_time_type::clock::now() - std::chrono::hours(30));
        time_t before = ModificationTime(local);
        HostRecorder::abortFromCall = c.abortFromCall;
        Host().lastProgressTick = 0;  // the first report reaches the host
        EXPECT_EQ(Download(c.remote, local, 100000), c.expected);
        HostRecorder::abortFromCall = 0;
        EXPECT_TRUE(ReadFile(local) == old) << "the complete old file";
        EXPECT_EQ(ModificationTime(local), before);
        EXPECT_EQ(LocalNames(folder), std::set<std::string>{"precious.bin"})
            << "the temporary file is removed";
        CloseSession(*connection);
        connection.reset();
    }
}

TEST_F(ApacheTransferTest, ResumeAsksForTheMissingRangeAndAppendsIt) {
    Open(env["DAV_URL"]);
    std::string content = Pattern(5000);
    Serve("resume.bin", content);
    std::string local = dir.File("resume.bin");
    WriteFile(local, content.substr(0, 1000));
    EXPECT_EQ(Download(Remote("resume.bin"), local, 5000, DownloadMode::Resume), DownloadDone);
    EXPECT_TRUE(ReadFile(local) == content);
    std::vector<std::string> logged =
        testsupport::LogLinesWith(env["APACHE_ACCESS_LOG"], "/dav/" + folder + "/resume.bin", 1);
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(Field(logged[0], "range"), "bytes=1000-5000");
    EXPECT_NE(logged[0].find("\" 206 "), std::string::npos) << logged[0];
}

TEST_F(ApacheTransferTest, ResumeDecidedByTheLocalSizeAloneMakesNoRequest) {
    struct Case {
        const char* name;
        size_t localSize;  // SIZE_MAX: no local file
        int32_t expected;
    } cases[] = {
        {"exactly the remote size", 3000, DownloadDone},
        {"larger than the remote size", 3001, DownloadLocalFailed},
        {"no local file", SIZE_MAX, DownloadLocalFailed},
    };
    Open(env["DAV_URL"]);
    Serve("whole.bin", Pattern(3000));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string local = dir.File("whole.bin");
        fs::remove(local);
        if (c.localSize != SIZE_MAX)
            WriteFile(local, Pattern(c.localSize));
        EXPECT_EQ(Download(Remote("whole.bin"), local, 3000, DownloadMode::Resume), c.expected);
        if (c.localSize != SIZE_MAX) {
            EXPECT_EQ(fs::file_size(local), c.localSize);
        }
    }
    // A request of our own afterwards marks that the log is written up to here.
    Serve("marker.txt", "m");
    ASSERT_EQ(Download(Remote("marker.txt"), dir.File("marker.txt"), 1), DownloadDone);
    ASSERT_EQ(
        testsupport::LogLinesWith(env["APACHE_ACCESS_LOG"], "/dav/" + folder + "/marker.txt", 1)
            .size(),
        1u);
    EXPECT_TRUE(
        testsupport::LogLinesWith(env["APACHE_ACCESS_LOG"], "/dav/" + folder + "/whole.bin", 0)
            .empty());
}

// The If-Range value of an Apache access log line, as sent (Apache escapes quotes in it).
std::string IfRange(const std::string& line) {
    size_t at = line.find(" ifrange=\"");
    size_t end = line.find("\" client=", at);
    if (at == std::string::npos || end == std::string::npos)
        return "";
    std::string value = line.substr(at + 10, end - at - 10);
    for (size_t quote = value.find("\\\""); quote != std::string::npos;
         quote = value.find("\\\"", quote + 1))
        value.erase(quote, 1);
    return value;
}

TEST_F(ApacheTransferTest, AResumeContinuesOnlyTheVersionItsPartCameFrom) {
    Register();
    constexpr size_t kSize = 1u << 20, kPart = 669910;
    std::string first = Pattern(kSize), second = first;
    std::reverse(second.begin(), second.end());
    const std::string kDate = "Thu, 04 Mar 2021 05:06:07 GMT";  // kSomeFiletime
    constexpr long kUnchanged = -1;
    struct Case {
        const char* what;
        bool listed;          // the host listed the folder before (the listing's entity tag)
        long changedAfterNs;  // the server's file changed: its new time after kSomeUnixTime
        uint64_t hostTime;    // the time the host passes
        int32_t expected;
        const char* line;  // a log line that tells why, or nullptr
    } cases[] = {
        {"unchanged, told by the date", false, kUnchanged, kSomeFiletime, FileOpOk, nullptr},
        {"changed a minute later, told by the date", false, 60'000'000'000, kSomeFiletime,
         FileOpReadError,
         "Not resumed: the file on the server changed since its first part was copied"},
        {"unchanged, told by the entity tag", true, kUnchanged, kSomeFiletime, FileOpOk, nullptr},
        // The same second and the same size: only the entity tag tells.
        {"changed within the second, told by the entity tag", true, 500'000'000, kSomeFiletime,
         FileOpReadError,
         "Not resumed: the file on the server changed since its first part was copied"},
        {"no date to tell by", false, kUnchanged, 0, FileOpReadError,
         "Not resumed: the listing gave no date or entity tag to tell the file's version by"},
    };
    int number = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string name = "version" + std::to_string(++number) + ".bin";
        Serve(name, first);
        std::string etag;
        if (c.listed) {
            FsFindData record;
            std::u16string folderPath = U16("\\conn\\" + folder);
            void* find = FsFindFirstW(folderPath.data(), &record);
            ASSERT_NE(find, FS_INVALID_HANDLE);
            while (FsFindNextW(find, &record) != 0) {
            }
            FsFindClose(find);
        }
        if (c.changedAfterNs != kUnchanged) {
            std::string path = serverFolder + "/" + name;
            WriteFile(path, second);
            struct timespec changed = {kSomeUnixTime + c.changedAfterNs / 1'000'000'000,
                                       c.changedAfterNs % 1'000'000'000};
            struct timespec times[2] = {changed, changed};
            ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
        }
        std::string local = dir.File(name);
        WriteFile(local, first.substr(0, kPart));
        HostRecorder::logs.clear();
        std::u16string remote = U16("\\conn\\" + folder + "\\" + name);
        std::u16string localName = U16(local);
        FsRemoteInfo info{static_cast<uint32_t>(kSize), 0, AsFiletime(c.hostTime), 0};
        EXPECT_EQ(FsGetFileW(remote.data(), localName.data(), CopyResume, &info), c.expected);
        EXPECT_TRUE(ReadFile(local) == (c.expected == FileOpOk ? first : first.substr(0, kPart)))
            << "whole, or the part as it was: never two versions";
        std::vector<std::string> lines = HostRecorder::Lines();
        if (c.line != nullptr) {
            EXPECT_NE(std::find(lines.begin(), lines.end(), c.line), lines.end());
        }
        if (c.hostTime == 0)
            continue;
        std::vector<std::string> logged = testsupport::LogLinesWith(
            env["APACHE_ACCESS_LOG"], "GET \"/dav/" + folder + "/" + name, 1);
        ASSERT_EQ(logged.size(), 1u);
        std::string sent = IfRange(logged[0]);
        if (c.listed) {
            EXPECT_EQ(sent.front(), '"') << "the listing's entity tag: " << sent;
        } else {
            EXPECT_EQ(sent, kDate);
        }
    }
}

// A named pipe in a local file's place holds an open until someone opens its other end;
// nothing may wait for that. A folder is refused the same way.
TEST_F(ApacheTransferTest, LocalFilesThatAreNoRegularFilesAreRefusedAtOnce) {
    Register();
    Serve("file.txt", "remote content");
    std::string pipe = dir.File("pipe");
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    std::string folderName = dir.File("folder");
    fs::create_directory(folderName);
    enum class Copy { Get, Put };
    struct Case {
        const char* what;
        Copy copy;
        std::string local;
        int32_t flags;
        int32_t expected;
    } cases[] = {
        {"get onto a pipe, overwriting", Copy::Get, pipe, CopyOverwrite, FileOpWriteError},
        {"get onto a pipe, resuming", Copy::Get, pipe, CopyResume, FileOpWriteError},
        {"get onto a folder, overwriting", Copy::Get, folderName, CopyOverwrite, FileOpWriteError},
        {"put from a pipe", Copy::Put, pipe, 0, FileOpReadError},
        {"put from a folder", Copy::Put, folderName, 0, FileOpReadError},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HostRecorder::logs.clear();
        std::u16string remote = U16("\\conn\\" + folder + "\\file.txt");
        std::u16string local = U16(c.local);
        int32_t flags = c.flags;
        auto copy = std::async(std::launch::async, [&] {
            FsRemoteInfo info{14, 0, AsFiletime(kSomeFiletime), 0};
            return c.copy == Copy::Get ? FsGetFileW(remote.data(), local.data(), flags, &info)
                                       : FsPutFileW(local.data(), remote.data(), flags);
        });
        if (copy.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
            // Free the copy that waits in an open of the pipe before failing.
            int other = ::open(pipe.c_str(), O_RDWR | O_NONBLOCK);
            copy.wait();
            ::close(other);
            ADD_FAILURE() << "the copy waited for the pipe's other end";
            continue;
        }
        EXPECT_EQ(copy.get(), c.expected);
        std::vector<std::string> lines = HostRecorder::Lines();
        EXPECT_NE(std::find(lines.begin(), lines.end(),
                            "Not a regular file, so not copied to or from: " + c.local),
                  lines.end());
        EXPECT_TRUE(fs::is_fifo(pipe));
    }
    EXPECT_EQ(ReadFile(serverFolder + "/file.txt"), "remote content");
}

TEST_F(ApacheTransferTest, BytesPastTheListedSizeKeepTheProgressMoving) {
    // A server that goes on without end after the 10 bytes the listing gave: the host sees a
    // moving percentage and stops the copy.
    Open(env["SCRIPTED_URL"]);
    std::string local = dir.File("endless.bin");
    HostRecorder::abortFromCall = 9;
    EXPECT_EQ(Download(U16("\\endless-slow\\" + tag), local, 10), DownloadAborted);
    ASSERT_EQ(HostRecorder::progress.size(), 9u);
    std::set<int32_t> seen;
    for (const auto& report : HostRecorder::progress)
        seen.insert(report.percent);
    EXPECT_GE(seen.size(), 3u) << "not stuck at one value";
    std::vector<std::string> lines = HostRecorder::Lines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(),
                         "The server sends more than the listed size; the copy goes on until it "
                         "ends or is aborted"),
              1);
}

TEST_F(ApacheTransferTest, AnEndlessUnwantedBodyIsLeftUnread) {
    // Answers nobody reads are dropped up to a limit; a server sending without end must not
    // hold the host.
    Open(env["SCRIPTED_URL"]);
    std::string local = dir.File("endless.txt");
    WriteFile(local, "kept");
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Download(U16("\\endless-404\\" + tag + ".bin"), local, 10, DownloadMode::Replace),
              DownloadFailed);
    EXPECT_EQ(ReadFile(local), "kept");
    std::string upload = dir.File("up.txt");
    WriteFile(upload, "data");
    EXPECT_NE(Upload(upload, U16("\\endless-put-answer\\" + tag + ".txt")), 0);
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_LT(seconds, 20.0);
}

TEST_F(ApacheTransferTest, AResumeThroughAProxyWithAUserSendsBothHeaders) {
    char16_t scrambled[kNameLimit + 1];
    ASSERT_EQ(ScramblePassword(U16(env["PROXY_PASSWORD"]).c_str(), scrambled, kNameLimit + 1),
              ScrambleResult::Done);
    Open(env["DAV_URL"], "proxynr=1\n[proxy]\nproxytype=2\nproxyserver=" + env["PROXY_AUTH"] +
                             "\nproxyuser=" + env["PROXY_USER"] +
                             "\nproxypassword=" + U8(scrambled) + "\n");
    std::string content(100000, 'r');
    for (size_t i = 0; i < content.size(); ++i)
        content[i] = static_cast<char>('a' + i % 26);
    Serve("resumed.bin", content);
    std::string local = dir.File("resumed.bin");
    WriteFile(local, content.substr(0, 40000));
    EXPECT_EQ(Download(Remote("resumed.bin"), local, static_cast<int64_t>(content.size()),
                       DownloadMode::Resume),
              DownloadDone)
        << HostRecorder::Lines().size();
    EXPECT_EQ(ReadFile(local), content);
    std::vector<std::string> lines =
        testsupport::LogLinesWith(env["APACHE_ACCESS_LOG"], "/dav/" + folder + "/resumed.bin", 1);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("range=\"bytes=40000-100000\""), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find(" vodarezazuv-proxy (squid"), std::string::npos) << lines[0];
}

TEST_F(ApacheTransferTest, ResumeRefusedWithTheWholeFileWritesNothing) {
    Open(env["SCRIPTED_URL"]);
    std::string local = dir.File("partial.txt");
    WriteFile(local, "He");
    EXPECT_EQ(Download(U16("\\hello\\" + tag + ".txt"), local, 31, DownloadMode::Resume),
              DownloadFailed);
    EXPECT_EQ(ReadFile(local), "He");
    std::vector<std::string> lines = HostRecorder::Lines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Server does not support resume!"),
              lines.end());
}

TEST_F(ApacheTransferTest, AResumedPartThatDoesNotContinueTheFileIsNotAppended) {
    Open(env["SCRIPTED_URL"]);
    std::u16string remote = U16("\\resume-wrong-offset\\" + tag);
    std::string local = dir.File("partial.bin");
    for (const char* reply : {"starts at 0", "no Content-Range"}) {
        SCOPED_TRACE(reply);
        WriteFile(local, "0123456789");
        HostRecorder::logs.clear();
        EXPECT_EQ(Download(remote, local, 100, DownloadMode::Resume), DownloadFailed);
        EXPECT_EQ(ReadFile(local), "0123456789");
        std::vector<std::string> lines = HostRecorder::Lines();
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back(), "Server sent another part of the file than asked for!");
    }
}

TEST_F(ApacheTransferTest, ADownloadCutInTheMiddleKeepsThePartAndResumesToTheWhole) {
    Open(env["SCRIPTED_URL"]);
    std::u16string remote = U16("\\resume\\" + tag + ".bin");
    std::string local = dir.File("cut.bin");
    EXPECT_EQ(Download(remote, local, 1048576), DownloadFailed);
    EXPECT_EQ(fs::file_size(local), 300000u) << "the part received stays for a resume";
    EXPECT_EQ(ModificationTime(local), kSomeUnixTime);
    EXPECT_EQ(Download(remote, local, 1048576, DownloadMode::Resume), DownloadDone);
    EXPECT_TRUE(ReadFile(local) == Pattern(1048576));
    std::vector<std::string> requests = ScriptedRequests("/resume/" + tag + ".bin", 2);
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_NE(requests[1].find("\"bytes=300000-1048576\""), std::string::npos) << requests[1];
}

TEST_F(ApacheTransferTest, AnAbortThroughTheProgressReportStopsTheDownload) {
    Open(env["DAV_URL"]);
    Serve("abort.bin", Pattern(20u << 20));
    HostRecorder::abortFromCall = 1;
    std::string local = dir.File("abort.bin");
    EXPECT_EQ(Download(Remote("abort.bin"), local, 20 << 20), DownloadAborted);
    EXPECT_EQ(HostRecorder::progress.size(), 1u);
    EXPECT_LE(fs::file_size(local), static_cast<uintmax_t>(kDownloadBlock));
}

TEST_F(ApacheTransferTest, AFullDiskEndsTheDownloadWithAWriteFailure) {
    Open(env["DAV_URL"]);
    Serve("big.bin", Pattern(1u << 20));
    std::string local = dir.File("big.bin");
    testsupport::FileSizeLimit limit(100000);
    EXPECT_EQ(Download(Remote("big.bin"), local, 1 << 20), DownloadLocalFailed);
}

// Credentials of a connection, which the test locations never ask for (a scrambled
// password in the settings file): the preliminary upload steps serve connections that have
// some, until the server has taken a file.
const std::string kCredentials = "user=someone\npassword=123456789\n";

TEST_F(ApacheTransferTest, EachUploadMethodStoresTheFileWithItsPreliminarySteps) {
    // The preliminary steps go to a name of their own beside the file, removed afterwards:
    // the file's own name sees the whole file alone.
    struct Case {
        const char* name;
        std::string settings;
        std::vector<std::string> requests;  // what Apache saw: probe ("P") and file ("F")
        std::vector<std::string> steps;     // the step lines logged
    } cases[] = {
        {"default: two steps",
         kCredentials,
         {"PUT P 1", "DELETE P -", "PUT F 70000"},
         {"First", "Last"}},
        {"no credentials: no steps", "", {"PUT F 70000"}, {"Last"}},
        {"one step", kCredentials + "multistepupload=0\n", {"PUT F 70000"}, {"Last"}},
        {"three steps",
         kCredentials + "3stepupload=1\n",
         {"PUT P 1", "PUT P 2", "DELETE P -", "PUT F 70000"},
         {"First", "Second", "Last"}},
        {"three steps need two",
         kCredentials + "multistepupload=0\n3stepupload=1\n",
         {"PUT F 70000"},
         {"Last"}},
    };
    std::string local = dir.File("upload.bin");
    std::string content = Pattern(70000);
    WriteFile(local, content);
    int number = 0;
    size_t logged = 0;  // the folder's requests so far, this case's included
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Open(env["DAV_URL"], c.settings);
        std::string name = "up" + std::to_string(++number) + ".bin";
        ASSERT_EQ(Upload(local, Remote(name)), UploadDone);
        EXPECT_TRUE(ReadFile(serverFolder + "/" + name) == content);
        std::vector<std::string> requests;
        logged += c.requests.size();
        for (const std::string& line :
             testsupport::LogLinesWith(env["APACHE_ACCESS_LOG"], "/" + folder + "/", logged)) {
            std::string request = ApacheRequest(line);
            if (request.find(" " + name + " ") != std::string::npos)
                requests.push_back(request.replace(request.find(name), name.size(), "F"));
            else if (request.find(" " + ProbeOf(name) + " ") != std::string::npos)
                requests.push_back(
                    request.replace(request.find(ProbeOf(name)), ProbeOf(name).size(), "P"));
        }
        EXPECT_EQ(requests, c.requests);
        EXPECT_EQ(testsupport::DavDiskNames(env, folder), std::set<std::string>{name})
            << "no probe is left";
        fs::remove(serverFolder + "/" + name);
        std::vector<std::string> steps;
        for (const std::string& line : HostRecorder::Lines()) {
            if (line.find(" upload step:") != std::string::npos)
                steps.push_back(line.substr(0, line.find(' ')));
        }
        EXPECT_EQ(steps, c.steps);
        CloseSession(*connection);
        connection.reset();
    }
}

// An upload that must not replace anything asks the server first where the plugin does not
// know: only a 404 lets it go, and an answer that tells nothing stops it.
TEST_F(ApacheTransferTest, TheTargetCheckTrustsOnlyClearAnswers) {
    Serve("there.txt", "x");
    fs::create_directory(serverFolder + "/sub");
    struct Case {
        const char* name;
        std::string url;
        std::u16string path;
        Existence expected;
    } cases[] = {
        {"a file", env["DAV_URL"], Remote("there.txt"), Existence::Present},
        {"a folder", env["DAV_URL"], Remote("sub"), Existence::Present},
        {"nothing there", env["DAV_URL"], Remote("new.txt"), Existence::Absent},
        {"no such folder", env["DAV_URL"], Remote("none\\new.txt"), Existence::Absent},
        {"a server error", env["SCRIPTED_URL"], U16("/listing-500/" + tag + ".txt"),
         Existence::Unknown},
        {"a refusal", env["SCRIPTED_URL"], U16("/status-412/" + tag + ".txt"), Existence::Unknown},
        {"no answer", env["SCRIPTED_URL"], U16("/close/" + tag + ".txt"), Existence::Unknown},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Open(c.url);
        EXPECT_EQ(DavQueryExistence(*connection, c.path.c_str()), c.expected);
        CloseSession(*connection);
        connection.reset();
    }
}

// Where the server stores a PUT whatever "If-None-Match: *" says (nginx, rclone), a folder
// copy must not cost a check per file once the listing is too old to say "absent": a small
// folder is listed again, and its record answers for the files that follow; a large one is
// asked about each target.
TEST_F(ApacheTransferTest, AServerThatIgnoresTheConditionHasASmallTargetFolderListedAgain) {
    Open(env["DAV_URL"]);
    connection->uploadTrust.ifNoneMatch = ConditionalPut::Ignored;
    Serve("there.txt", "theirs");
    std::string local = dir.File("local.txt");
    WriteFile(local, "local");
    const std::u16string listed = U16("/dav/" + folder);
    // A listing of the folder the host read six seconds ago, of names besides the one there.
    auto recordListing = [&](size_t extraNames) {
        FolderRecord& record = connection->folderRecord;
        uint32_t number = BeginFolderRecord(record, listed.c_str(), TickCount() - 6000);
        AddListedName(record, number, u"there.txt");
        for (size_t i = 0; i < extraNames; ++i)
            AddListedName(record, number, U16("other" + std::to_string(i)).c_str());
        CompleteFolderRecord(record, number);
    };
    auto keep = [&](const std::string& name) {
        return DavUpload(*connection, U16(local).c_str(), Remote(name).c_str(),
                         ExistingTarget::Keep);
    };
    recordListing(0);
    EXPECT_EQ(keep("new1.txt"), UploadDone);
    EXPECT_EQ(keep("new2.txt"), UploadDone);
    EXPECT_EQ(keep("there.txt"), UploadTargetExists);
    recordListing(2500);
    EXPECT_EQ(keep("new3.txt"), UploadDone);
    EXPECT_EQ(ReadFile(serverFolder + "/there.txt"), "theirs");
    // The folder's listing ("PROPFIND " and no name), the check of one name; their
    // request bodies' lengths are left out.
    std::vector<std::string> expected = {"PROPFIND ", "PUT new1.txt 5", "PUT new2.txt 5",
                                         "PROPFIND new3.txt", "PUT new3.txt 5"};
    std::vector<std::string> requests;
    for (const std::string& line : testsupport::LogLinesWith(
             env["APACHE_ACCESS_LOG"], "\"/dav/" + folder + "/", expected.size())) {
        std::string request = ApacheRequest(line);
        if (request.rfind("PROPFIND ", 0) == 0)
            request = request.substr(0, request.rfind(' '));
        requests.push_back(request);
    }
    EXPECT_EQ(requests, expected);
}

TEST_F(ApacheTransferTest, AnEmptyFileIsUploadedWithALengthOfZero) {
    Open(env["DAV_URL"], "multistepupload=0\n");
    std::string local = dir.File("empty.txt");
    WriteFile(local, "");
    ASSERT_EQ(Upload(local, Remote("empty.txt")), UploadDone);
    EXPECT_TRUE(fs::exists(serverFolder + "/empty.txt"));
    EXPECT_EQ(fs::file_size(serverFolder + "/empty.txt"), 0u);
    std::vector<std::string> logged = testsupport::LogLinesWith(
        env["APACHE_ACCESS_LOG"], "PUT \"/dav/" + folder + "/empty.txt", 1);
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(Field(logged[0], "length"), "0");
}

TEST_F(ApacheTransferTest, TheFirstStepsStatusDecidesWhetherTheFileIsSent) {
    struct Case {
        const char* exchange;
        std::string settings;
        int32_t expected;
        std::vector<std::string> requests;  // what the server saw: probe ("P") and file ("F")
    } cases[] = {
        // A refusal of the credentials that nobody answers with new ones stops the upload
        // before the file goes: it would be refused as well. Nothing was stored under the
        // probe's name, so nothing is removed.
        // Without credentials the file goes at once; refused for credentials, it would go
        // again after the steps, whose refusal nobody answers.
        {"reject-401-before-body", "", UploadFailed, {"PUT F 20000", "PUT P 1"}},
        {"reject-403-before-body", kCredentials, UploadFailed, {"PUT P 1"}},
        {"status-412", kCredentials, UploadFailed, {"PUT P 1"}},
        // No such exchange: the scripted server answers 404.
        {"no-such-exchange", kCredentials, UploadFailed, {"PUT P 1"}},
        // 250 is a 2xx status, but not one that counts as stored.
        {"status-250", "multistepupload=0\n", UploadFailed, {"PUT F 20000"}},
        {"hello", kCredentials, UploadDone, {"PUT P 1", "DELETE P -", "PUT F 20000"}},
    };
    std::string local = dir.File("payload.bin");
    WriteFile(local, Pattern(20000));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.exchange);
        Open(env["SCRIPTED_URL"], c.settings);
        std::string name = std::string(c.exchange) + "-" + tag + ".bin";
        EXPECT_EQ(Upload(local, U16(std::string("/") + c.exchange + "/" + name)), c.expected);
        // The marker request shows that the log is complete up to here.
        ASSERT_EQ(Download(U16("\\hello\\marker-" + name), dir.File("marker"), 31), DownloadDone);
        ASSERT_FALSE(ScriptedRequests("/hello/marker-" + name, 1).empty());
        std::vector<std::string> requests;
        for (const std::string& line : testsupport::LogLinesWith(env["SCRIPTED_LOG"], name, 0)) {
            std::string request = ScriptedRequest(line);
            if (request.find(" " + name + " ") != std::string::npos)
                requests.push_back(request.replace(request.find(name), name.size(), "F"));
            else if (request.find(" " + ProbeOf(name) + " ") != std::string::npos)
                requests.push_back(
                    request.replace(request.find(ProbeOf(name)), ProbeOf(name).size(), "P"));
        }
        EXPECT_EQ(requests, c.requests);
        CloseSession(*connection);
        connection.reset();
        fs::remove(dir.File("marker"));
    }
}

TEST_F(ApacheTransferTest, AnAbortWhileAFirstStepIsAnsweredSendsNoFile) {
    // The scripted server answers six seconds late; from two seconds on the host is asked
    // and says abort.
    Open(env["SCRIPTED_URL"], kCredentials);
    std::string local = dir.File("never.txt");
    WriteFile(local, "never sent");
    std::string name = "upload-abort-" + tag + ".txt";
    HostRecorder::abortFromCall = 1;
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Upload(local, U16("/listing-slow/" + name)), UploadAborted);
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_LT(seconds, 4.0);
    EXPECT_EQ(ScriptedRequests("/listing-slow/" + ProbeOf(name), 1).size(), 1u);
    std::vector<std::string> lines = HostRecorder::Lines();
    EXPECT_EQ(std::find(lines.begin(), lines.end(), "Last upload step: Send actual file"),
              lines.end())
        << "the file itself is not sent";
}

// Apache stores a PUT body only once it is complete: an upload that stops early must leave
// an existing file as it was, and a new name without a file, whatever the steps.
TEST_F(ApacheTransferTest, AnAbortedOrFailedUploadLeavesTheRemoteFileAsItWas) {
    std::string existing = Pattern(1u << 20);
    std::reverse(existing.begin(), existing.end());
    std::string local = dir.File("big.bin");
    struct Case {
        const char* what;
        std::string settings;
        bool shrink;  // the local file shrinks during the upload instead of an abort
        int32_t expected;
    } cases[] = {
        {"aborted, two steps", kCredentials, false, UploadAborted},
        {"aborted, three steps", kCredentials + "3stepupload=1\n", false, UploadAborted},
        {"aborted, one step", "multistepupload=0\n", false, UploadAborted},
        {"the local file shrinks", kCredentials, true, UploadFailed},
    };
    int number = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Open(env["DAV_URL"], c.settings);
        std::string name = "kept" + std::to_string(++number) + ".bin";
        Serve(name, existing);
        std::string fresh = "fresh" + std::to_string(number) + ".bin";
        for (const std::string& target : {name, fresh}) {
            WriteFile(local, "");
            fs::resize_file(local, 200u << 20);  // sparse
            HostRecorder::progress.clear();
            Host().lastProgressTick = 0;  // the first report reaches the host
            HostRecorder::abortFromCall = c.shrink ? 0 : 1;
            HostRecorder::onProgress = [&] {
                if (c.shrink)
                    fs::resize_file(local, 100000);
            };
            EXPECT_EQ(Upload(local, Remote(target)), c.expected) << target;
            HostRecorder::onProgress = nullptr;
            HostRecorder::abortFromCall = 0;
            // Apache logs the request once it has dropped what it received.
            testsupport::LogLinesWith(env["APACHE_ACCESS_LOG"],
                                      "PUT \"/dav/" + folder + "/" + target + "\"", 1);
        }
        EXPECT_TRUE(ReadFile(serverFolder + "/" + name) == existing) << "byte-identical";
        EXPECT_EQ(testsupport::DavDiskNames(env, folder), std::set<std::string>{name})
            << "neither a new file nor a probe is left";
        fs::remove(serverFolder + "/" + name);
        CloseSession(*connection);
        connection.reset();
    }
}

TEST_F(ApacheTransferTest, AnAbortDuringTheUploadEndsItWithinMoments) {
    Open(env["DAV_URL"], "multistepupload=0\n");
    std::string local = dir.File("large.bin");
    constexpr uintmax_t kSize = 1u << 30;
    WriteFile(local, "");
    fs::resize_file(local, kSize);  // sparse: reads as zeros without taking room
    HostRecorder::abortFromCall = 1;
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Upload(local, Remote("large.bin")), UploadAborted);
    auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_LT(elapsed, std::chrono::seconds(2));
    std::string stored = serverFolder + "/large.bin";
    EXPECT_FALSE(fs::exists(stored) && fs::file_size(stored) == kSize)
        << "the whole file did not arrive";
}

TEST_F(ApacheTransferTest, AFileAboveFourGibibytesAnnouncesItsFullLength) {
    Open(env["SCRIPTED_URL"], "multistepupload=0\n");
    std::string local = dir.File("huge.bin");
    WriteFile(local, "");
    fs::resize_file(local, 5ull << 30);
    HostRecorder::abortFromCall = 1;  // no need to send the 5 GiB
    std::string path = "/large-put-refused/" + tag + ".bin";
    int32_t result = Upload(local, U16(path));
    EXPECT_TRUE(result == UploadAborted || result == UploadFailed) << result;
    std::vector<std::string> requests = ScriptedRequests(path, 1);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_NE(requests[0].find("[\"Content-Length\", \"5368709120\"]"), std::string::npos)
        << requests[0];
    EXPECT_EQ(requests[0].find("Transfer-Encoding"), std::string::npos) << requests[0];
}

// The exports on an open connection: what the host gets for each outcome of a transfer.
TEST_F(ApacheTransferTest, GetFileMapsTheOutcomesToHostCodes) {
    Register();
    Serve("file.txt", "remote content");
    std::string existing = dir.File("existing.txt");
    struct Case {
        const char* name;
        std::string remote, local, before;  // before: local content first ("": no file)
        int32_t flags;
        int32_t expected;
        std::string after;
    } cases[] = {
        {"new file", "file.txt", dir.File("new.txt"), "", 0, FileOpOk, "remote content"},
        {"overwrite", "file.txt", existing, "old", CopyOverwrite, FileOpOk, "remote content"},
        {"overwrite, but 404", "missing.txt", existing, "old", CopyOverwrite, FileOpReadError,
         "old"},
        {"resume appends", "file.txt", existing, "remote", CopyResume, FileOpOk, "remote content"},
        {"local folder missing", "file.txt", dir.File("none/x.txt"), "", 0, FileOpWriteError, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(existing);
        if (!c.before.empty())
            WriteFile(c.local, c.before);
        std::u16string remote = U16("\\conn\\" + folder + "\\" + c.remote);
        std::u16string local = U16(c.local);
        FsRemoteInfo info{14, 0, AsFiletime(kSomeFiletime), 0};
        EXPECT_EQ(FsGetFileW(remote.data(), local.data(), c.flags, &info), c.expected);
        EXPECT_EQ(ReadFile(c.local), c.after);
        ASSERT_FALSE(HostRecorder::progress.empty());
        EXPECT_EQ(HostRecorder::progress[0].source, testsupport::HostForm(U8(remote)));
        EXPECT_EQ(HostRecorder::progress[0].target, c.local);
        EXPECT_EQ(HostRecorder::progress[0].percent, 0);
        HostRecorder::progress.clear();
    }
}

TEST_F(ApacheTransferTest, PutFileMapsTheOutcomesToHostCodes) {
    Register();
    std::string local = dir.File("local.txt");
    WriteFile(local, "local content");
    struct Case {
        const char* name;
        std::string remote, local;
        int32_t expected;
    } cases[] = {
        {"stored", folder + "\\up.txt", local, FileOpOk},
        {"no such collection", folder + "\\none\\up.txt", local, FileOpWriteError},
        {"no local file", folder + "\\up2.txt", dir.File("missing.txt"), FileOpReadError},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::u16string remote = U16("\\conn\\" + c.remote);
        std::u16string localName = U16(c.local);
        EXPECT_EQ(FsPutFileW(localName.data(), remote.data(), 0), c.expected);
    }
    EXPECT_EQ(ReadFile(serverFolder + "/up.txt"), "local content");
}

TEST_F(ApacheTransferTest, DeleteBeforeUploadDeletesFirstAndGoesOnWhateverItAnswers) {
    Register("deletebeforeupload=1\nmultistepupload=0\n");
    std::string local = dir.File("local.txt");
    WriteFile(local, "new");
    Serve("there.txt", "old");
    struct Case {
        const char* name;
        int32_t flags;
        int32_t expected;
        std::vector<std::string> methods;  // the requests Apache saw for the name
    } cases[] = {
        {"overwrite of an existing file", CopyOverwrite, FileOpOk, {"DELETE 204", "PUT 201"}},
        // Only overwrite deletes; without it the file that is there stays, and the host
        // is told so: by Apache's refusal of "If-None-Match: *" (found out once beside it).
        {"no overwrite", 0, FileOpExists, {"DELETE 204", "PUT 201", "PUT 412"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::u16string remote = U16("\\conn\\" + folder + "\\there.txt");
        EXPECT_EQ(FsPutFileW(U16(local).data(), remote.data(), c.flags), c.expected);
        std::vector<std::string> methods;
        for (const std::string& line : testsupport::LogLinesWith(
                 env["APACHE_ACCESS_LOG"], "\"/dav/" + folder + "/there.txt\"", c.methods.size())) {
            std::string rest = line.substr(line.find(' ') + 1);
            methods.push_back(rest.substr(0, rest.find(' ')) + " " +
                              rest.substr(rest.find("\" ") + 2, 3));
        }
        EXPECT_EQ(methods, c.methods);
        EXPECT_EQ(ReadFile(serverFolder + "/there.txt"), "new");
    }
    // A delete that fails (nothing to delete) does not stop the upload.
    std::u16string fresh = U16("\\conn\\" + folder + "\\fresh.txt");
    EXPECT_EQ(FsPutFileW(U16(local).data(), fresh.data(), CopyOverwrite), FileOpOk);
    std::vector<std::string> logged =
        testsupport::LogLinesWith(env["APACHE_ACCESS_LOG"], "\"/dav/" + folder + "/fresh.txt\"", 2);
    ASSERT_EQ(logged.size(), 2u);
    EXPECT_NE(logged[0].find("DELETE \"/dav/" + folder + "/fresh.txt\" 404"), std::string::npos)
        << logged[0];
    EXPECT_EQ(ReadFile(serverFolder + "/fresh.txt"), "new");
}

}  // namespace
}  // namespace vodarezazuv
