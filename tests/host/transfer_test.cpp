// The host copies files through the library: the help text out of the root, and files from
// and to the real Apache after listing them, as the file manager does. The Apache cases run
// as "servers.Apache*" with the servers fixture.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "plugin_host.h"
#include "servers_env.h"

namespace {

using testsupport::PluginHost;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::U16;
using testsupport::U8;
using testsupport::WriteFile;
namespace fs = std::filesystem;

TEST(HelpFile, IsCopiedOutInTheLanguageOfTheProcess) {
    TempDir dir;
    PluginHost host;
    host.Init();
    host.SetDefaultParams(dir.File("morlo.ini"));
    std::u16string help;
    for (const FsFindData& record : host.List(u"\\")) {
        if ((record.attributes & FileAttributeDirectory) == 0)
            help = u"\\" + std::u16string(record.name);
    }
    ASSERT_FALSE(help.empty()) << "the root lists the help file";
    const char* locale = std::getenv("LC_ALL");
    bool german = locale != nullptr && std::string(locale).rfind("de", 0) == 0;
    std::string expected =
        german ? "Pluginhilfe:\r\nF7:\tNeue Verbindung anlegen\r\nF8/Entf:\tVerbindung l\xF6schen"
                 "\r\nEnter\tVerbinden\r\nAlt+Enter\tOptionen \xE4ndern"
               : "Plugin help:\r\nF7:\tcreate new connection\r\nF8/Del:\tDelete connection\r\n"
                 "Enter\tConnect\r\nAlt+Enter Change options";
    std::u16string local = U16(dir.File("help.txt"));
    FsRemoteInfo info{};
    auto get = host.Export<decltype(FsGetFileW)>("FsGetFileW");
    EXPECT_EQ(get(help.data(), local.data(), 0, &info), FileOpOk);
    EXPECT_EQ(ReadFile(U8(local)), expected);
    EXPECT_EQ(get(help.data(), local.data(), 0, &info), FileOpExists);
}

class ApacheHostTransfer : public testsupport::ServersTest {
  protected:
    void SetUp() override {
        ServersTest::SetUp();
        if (IsSkipped())
            return;
        folder = "host-transfer-" + std::to_string(::getpid());
        serverFolder = env["DAV_ROOT"] + "/" + folder;
        fs::create_directory(testsupport::Utf8Path(serverFolder));
        fs::permissions(testsupport::Utf8Path(serverFolder), fs::perms::all);
        host.Init();
        host.SetDefaultParams(dir.File("morlo.ini"));
        WriteFile(dir.File("vodarezazuv.ini"), "[conn]\nserver=" + env["DAV_URL"] + "\n");
    }
    void TearDown() override {
        std::u16string root = u"\\conn";
        host.Export<decltype(FsDisconnectW)>("FsDisconnectW")(root.data());
        std::error_code ignored;
        if (!serverFolder.empty())
            fs::remove_all(testsupport::Utf8Path(serverFolder), ignored);
    }
    // The record the listing of the test's folder gives for name.
    bool Listed(const std::string& name, FsFindData& found) {
        for (const FsFindData& record : host.List(Folder())) {
            if (U8(record.name) == name) {
                found = record;
                return true;
            }
        }
        return false;
    }
    std::u16string Folder() const { return U16("\\conn\\" + folder); }
    int32_t Get(const std::string& name, const std::string& local, int32_t flags,
                const FsFindData& record) {
        std::u16string remote = Folder() + u"\\" + U16(name);
        std::u16string localName = U16(local);
        FsRemoteInfo info{record.sizeLow, record.sizeHigh, record.lastWriteTime,
                          static_cast<int32_t>(record.attributes)};
        return host.Export<decltype(FsGetFileW)>("FsGetFileW")(remote.data(), localName.data(),
                                                               flags, &info);
    }

    int32_t Put(const std::string& local, const std::string& name, int32_t flags) {
        std::u16string from = U16(local), to = Folder() + u"\\" + U16(name);
        return host.Export<decltype(FsPutFileW)>("FsPutFileW")(from.data(), to.data(), flags);
    }
    void Serve(const std::string& name, const std::string& content) {
        WriteFile(serverFolder + "/" + name, content);
        fs::permissions(testsupport::Utf8Path(serverFolder + "/" + name), fs::perms::all);
    }
    // The requests the library sent to find out whether a target exists (each logged before
    // it goes).
    size_t TargetChecks() const {
        size_t count = 0;
        for (const auto& entry : host.logs)
            count += entry.text.rfind("Target check: ", 0) == 0 ? 1 : 0;
        return count;
    }

    std::string folder, serverFolder;
    TempDir dir;
    PluginHost host;
};

TEST_F(ApacheHostTransfer, AListedFileIsCopiedOutWithItsTimeAndBackUnderAnotherName) {
    std::string content(300000, 'x');
    for (size_t i = 0; i < content.size(); ++i)
        content[i] = static_cast<char>(i * 7 % 256);
    WriteFile(serverFolder + "/report 2024.bin", content);
    fs::permissions(testsupport::Utf8Path(serverFolder + "/report 2024.bin"), fs::perms::all);
    FsFindData record{};
    ASSERT_TRUE(Listed("report 2024.bin", record));

    std::string local = dir.File("report.bin");
    EXPECT_EQ(Get("report 2024.bin", local, 0, record), FileOpOk);
    EXPECT_TRUE(ReadFile(local) == content);
    struct stat local_status {
    }, remote_status{};
    ASSERT_EQ(::stat(local.c_str(), &local_status), 0);
    ASSERT_EQ(::stat((serverFolder + "/report 2024.bin").c_str(), &remote_status), 0);
    EXPECT_EQ(local_status.st_mtime, remote_status.st_mtime) << "the listed time";

    std::u16string localName = U16(local);
    std::u16string target = Folder() + u"\\copy.bin";
    auto put = host.Export<decltype(FsPutFileW)>("FsPutFileW");
    EXPECT_EQ(put(localName.data(), target.data(), 0), FileOpOk);
    EXPECT_TRUE(ReadFile(serverFolder + "/copy.bin") == content);
    EXPECT_EQ(put(localName.data(), target.data(), CopyTargetExistsA), FileOpExists);
}

TEST_F(ApacheHostTransfer, AnOverwriteThatTheServerRefusesKeepsTheLocalFile) {
    WriteFile(serverFolder + "/gone.txt", "soon gone");
    FsFindData record{};
    ASSERT_TRUE(Listed("gone.txt", record));
    fs::remove(testsupport::Utf8Path(serverFolder +
                                     "/gone.txt"));  // deleted on the server after the listing
    std::string local = dir.File("gone.txt");
    WriteFile(local, "my own copy");
    EXPECT_EQ(Get("gone.txt", local, CopyOverwrite, record), FileOpReadError);
    EXPECT_EQ(ReadFile(local), "my own copy");
}

// What Apache logged for one file of the test's folder and for the probe beside it that
// the preliminary upload steps use, in order, once count lines are there (or after five
// seconds): "PUT F 200000" for a PUT of the file with its length, "DELETE P" for a delete of
// the probe (whose Content-Length, none or 0, is the client library's choice). Answers 401
// are left out: how a client library finds out that a location wants credentials is its own
// business.
std::vector<std::string> Requests(std::map<std::string, std::string>& env,
                                  const std::string& folder, const std::string& name,
                                  std::streamoff start, size_t count,
                                  const std::string& location = "/dav/") {
    const std::string file = location + folder + "/" + name;
    const std::string probe = location + folder + "/." + name + ".vodarezazuv-probe";
    std::vector<std::string> requests;
    testsupport::PollLog(env["APACHE_ACCESS_LOG"], start, [&](const std::string& tail) {
        requests.clear();
        std::istringstream lines(tail);
        std::string line;
        while (std::getline(lines, line)) {
            bool isFile = line.find(" \"" + file + "\" ") != std::string::npos;
            if (!isFile && line.find(" \"" + probe + "\" ") == std::string::npos)
                continue;
            if (line.find("\" 401 ") != std::string::npos)
                continue;
            std::string rest = line.substr(line.find(' ') + 1);
            std::string method = rest.substr(0, rest.find(' '));
            std::string request = method + (isFile ? " F" : " P");
            if (method == "PUT") {
                size_t length = line.find(" length=") + 8;
                request += " " + line.substr(length, line.find(' ', length) - length);
            }
            requests.push_back(request);
        }
        return requests.size() >= count;
    });
    return requests;
}

// The host's view of the transfers the settings choose: a download cut short resumes from
// the end of the local part (of the same version, by If-Range), and each upload method sends
// its requests, the file arriving whole every time.
TEST_F(ApacheHostTransfer, ADownloadResumesAndEachUploadMethodSendsItsSteps) {
    std::string content(200000, '\0');
    for (size_t i = 0; i < content.size(); ++i)
        content[i] = static_cast<char>(i * 13 % 251);
    std::string served = serverFolder + "/resume.bin";
    WriteFile(served, content);
    fs::permissions(testsupport::Utf8Path(served), fs::perms::all);
    // Older than a second, so that Apache's entity tag is a strong one that If-Range takes.
    fs::last_write_time(testsupport::Utf8Path(served),
                        fs::file_time_type::clock::now() - std::chrono::hours(30));
    FsFindData record{};
    ASSERT_TRUE(Listed("resume.bin", record));
    std::string local = dir.File("resume.bin");
    WriteFile(local, content.substr(0, 70000));
    std::streamoff start = testsupport::FileSize(env["APACHE_ACCESS_LOG"]);
    EXPECT_EQ(Get("resume.bin", local, CopyResume, record), FileOpOk);
    EXPECT_TRUE(ReadFile(local) == content) << "the part and the rest";
    std::vector<std::string> resumed = Requests(env, folder, "resume.bin", start, 1);
    ASSERT_EQ(resumed.size(), 1u);
    EXPECT_EQ(resumed[0], "GET F");
    // The resume's own line: tests beside this one write theirs into the same log.
    std::string marker = "/" + folder + "/resume.bin\" 206";
    std::string range = testsupport::LogTailWith(env["APACHE_ACCESS_LOG"], start, marker);
    range = range.substr(range.find(marker) == std::string::npos ? 0 : range.find(marker));
    range = range.substr(0, range.find('\n'));
    EXPECT_NE(range.find("range=\"bytes=70000-"), std::string::npos) << range;
    EXPECT_EQ(range.find("ifrange=\"-\""), std::string::npos) << "If-Range is sent: " << range;

    // Two files in turn on a new connection: the preliminary steps go before the first file
    // where the connection has credentials, and never once the server has taken a file.
    const std::string basic = env["BASIC_URL"];
    // A user name with no password: the host is asked for it when the connection opens.
    const std::string credentials = "user=" + env["BASIC_USER"] + "\n";
    host.onRequest = [&](const testsupport::RequestEntry&, char16_t* buffer) -> int32_t {
        std::u16string text = U16(env["BASIC_PASSWORD"]);
        std::copy(text.begin(), text.end(), buffer);
        buffer[text.size()] = 0;
        return 1;
    };
    using Sequence = std::vector<std::string>;
    struct Case {
        const char* name;
        std::string settings;  // of the connection "conn", whose server is the test's folder
        int32_t flags;
        Sequence first, second;  // of the file (F) and of the probe beside it (P)
    } cases[] = {
        {"two steps (the default), no credentials",
         "server=" + env["DAV_URL"] + "\n",
         0,
         {"PUT F 200000"},
         {"PUT F 200000"}},
        // The steps' name also serves to find out once whether the server refuses a PUT on
        // "If-None-Match: *" (the second "PUT P 1", refused with 412), for targets to keep.
        {"two steps (the default), with credentials",
         "server=" + basic + "\n" + credentials,
         0,
         {"PUT P 1", "PUT P 1", "DELETE P", "PUT F 200000"},
         {"PUT F 200000"}},
        {"one step",
         "server=" + basic + "\n" + credentials + "multistepupload=0\n",
         0,
         {"PUT F 200000"},
         {"PUT F 200000"}},
        {"three steps",
         "server=" + basic + "\n" + credentials + "3stepupload=1\n",
         0,
         {"PUT P 1", "PUT P 2", "PUT P 1", "DELETE P", "PUT F 200000"},
         {"PUT F 200000"}},
        {"delete first when overwriting",
         "server=" + basic + "\n" + credentials + "multistepupload=0\ndeletebeforeupload=1\n",
         CopyOverwrite,
         {"DELETE F", "PUT F 200000"},
         {"DELETE F", "PUT F 200000"}},
    };
    int number = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::u16string root = u"\\conn";
        host.Export<decltype(FsDisconnectW)>("FsDisconnectW")(root.data());
        WriteFile(dir.File("vodarezazuv.ini"), "[conn]\n" + c.settings);
        bool viaBasic = c.settings.find(basic) != std::string::npos;
        ASSERT_FALSE(host.List(Folder()).empty()) << "entering the connection opens it";
        for (const Sequence* expected : {&c.first, &c.second}) {
            std::string name = "up" + std::to_string(++number) + ".bin";
            if (c.flags & CopyOverwrite) {
                WriteFile(serverFolder + "/" + name, "old");
                fs::permissions(testsupport::Utf8Path(serverFolder + "/" + name), fs::perms::all);
            }
            start = testsupport::FileSize(env["APACHE_ACCESS_LOG"]);
            std::u16string from = U16(local), to = Folder() + u"\\" + U16(name);
            EXPECT_EQ(
                host.Export<decltype(FsPutFileW)>("FsPutFileW")(from.data(), to.data(), c.flags),
                FileOpOk);
            EXPECT_TRUE(ReadFile(serverFolder + "/" + name) == content);
            EXPECT_EQ(Requests(env, folder, name, start, expected->size(),
                               viaBasic ? "/basic/" : "/dav/"),
                      *expected);
        }
    }
}

// Hosts pass no hint that the target exists (flags 0 for every file) and ask the user only
// when told so: without overwrite the library finds out itself, from the listing of the
// target folder where that is current, else by the server's refusal of "If-None-Match: *"
// (Apache's, found out once with the probe name), and for a large file by asking first; it
// never replaces a file.
TEST_F(ApacheHostTransfer, AnUploadWithoutOverwriteNeverReplacesAFile) {
    std::string small = dir.File("local.bin");
    std::string content(300000, 'n');
    WriteFile(small, content);
    std::string large = dir.File("large.bin");
    std::string largeContent(1500000, 'L');
    WriteFile(large, largeContent);
    auto listTarget = [this] { host.List(Folder()); };
    auto listElsewhere = [this] { host.List(u"\\conn"); };
    struct Case {
        const char* name;
        std::string target;
        std::function<void()> before;
        int32_t flags;
        int32_t expected;
        const char* after;     // the server's file afterwards; nullptr: the uploaded one
        size_t targetChecks;   // requests that asked the server whether the target exists
        bool isLarge = false;  // above a size a refused body would cost more than asking first
    } cases[] = {
        {"an existing file, the folder listed", "a.txt",
         [&] {
             Serve("a.txt", "theirs");
             listTarget();
         },
         0, FileOpExists, "theirs", 0},
        {"an existing file, another folder listed", "b.txt",
         [&] {
             Serve("b.txt", "theirs");
             listElsewhere();
         },
         0, FileOpExists, "theirs", 0},
        {"a new file, the folder listed", "c.txt", listTarget, 0, FileOpOk, nullptr, 0},
        {"a new file, another folder listed", "d.txt", listElsewhere, 0, FileOpOk, nullptr, 0},
        {"a large existing file, another folder listed", "j.txt",
         [&] {
             Serve("j.txt", "theirs");
             listElsewhere();
         },
         0, FileOpExists, "theirs", 1, true},
        {"a large new file, another folder listed", "k.txt", listElsewhere, 0, FileOpOk, nullptr, 1,
         true},
        {"overwrite", "e.txt",
         [&] {
             Serve("e.txt", "theirs");
             listTarget();
         },
         CopyOverwrite, FileOpOk, nullptr, 0},
        // The listing said "absent"; the upload's "If-None-Match: *" keeps what came since.
        {"made by someone else after the listing", "f.txt",
         [&] {
             listTarget();
             Serve("f.txt", "theirs");
         },
         0, FileOpExists, "theirs", 0},
        {"stored by the library a moment ago", "g.txt",
         [&] {
             listTarget();
             Put(small, "g.txt", 0);
             Serve("g.txt", "theirs");
         },
         0, FileOpExists, "theirs", 0},
        {"deleted by the library a moment ago", "h.txt",
         [&] {
             Serve("h.txt", "theirs");
             listTarget();
             std::u16string path = Folder() + u"\\h.txt";
             host.Export<decltype(FsDeleteFileW)>("FsDeleteFileW")(path.data());
         },
         0, FileOpOk, nullptr, 0},
        {"into a folder the library made", "made/i.txt",
         [&] {
             listTarget();
             std::u16string path = Folder() + u"\\made";
             host.Export<decltype(FsMkDirW)>("FsMkDirW")(path.data());
         },
         0, FileOpOk, nullptr, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.before();
        size_t checksBefore = TargetChecks();
        std::string target = c.target;
        std::replace(target.begin(), target.end(), '/', '\\');
        EXPECT_EQ(Put(c.isLarge ? large : small, target, c.flags), c.expected);
        EXPECT_TRUE(ReadFile(serverFolder + "/" + c.target) == (c.after != nullptr
                                                                    ? std::string(c.after)
                                                                : c.isLarge ? largeContent
                                                                            : content));
        EXPECT_EQ(TargetChecks() - checksBefore, c.targetChecks);
    }
}

// The host hands the listed time back after its own conversion, some 100 ns off (listed
// ...328, handed back ...327), or further off by other hosts' rounding: the resume still
// continues the listed version, by its entity tag or by its date to the second. A file
// that changed on the server is never spliced.
TEST_F(ApacheHostTransfer, AResumeContinuesTheListedVersionWhateverTheHostsRounding) {
    std::string content(200000, '\0');
    for (size_t i = 0; i < content.size(); ++i)
        content[i] = static_cast<char>(i * 17 % 251);
    const auto listedAge = fs::file_time_type::clock::now() - std::chrono::hours(30);
    struct Case {
        const char* name;
        int64_t offset;  // 100 ns steps added to the listed time
        bool byDate;     // the connection's last listing is another folder's: no tag
        bool changed;    // the file changed on the server after the listing
        int32_t expected;
    } cases[] = {
        {"100 ns early, by tag", -1, false, false, FileOpOk},
        {"100 ns late, by tag", 1, false, false, FileOpOk},
        {"0.4 s early, by tag", -4000000, false, false, FileOpOk},
        {"0.4 s late, by tag", 4000000, false, false, FileOpOk},
        {"100 ns early, by date", -1, true, false, FileOpOk},
        {"0.4 s late, by date", 4000000, true, false, FileOpOk},
        {"changed, by tag", -1, false, true, FileOpReadError},
        {"changed, by date", 1, true, true, FileOpReadError},
    };
    int number = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string name = "resume" + std::to_string(++number) + ".bin";
        Serve(name, content);
        fs::last_write_time(testsupport::Utf8Path(serverFolder + "/" + name), listedAge);
        FsFindData record{};
        ASSERT_TRUE(Listed(name, record));
        if (c.changed) {
            std::string changed = content;
            changed[150000] = 'X';
            Serve(name, changed);
            fs::last_write_time(testsupport::Utf8Path(serverFolder + "/" + name),
                                listedAge + std::chrono::seconds(1));
        }
        if (c.byDate)
            host.List(u"\\conn");
        uint64_t time = (uint64_t{record.lastWriteTime.high} << 32) | record.lastWriteTime.low;
        time += static_cast<uint64_t>(c.offset);
        record.lastWriteTime = {static_cast<uint32_t>(time), static_cast<uint32_t>(time >> 32)};
        std::string local = dir.File(name);
        WriteFile(local, content.substr(0, 70000));
        EXPECT_EQ(Get(name, local, CopyResume, record), c.expected);
        EXPECT_TRUE(ReadFile(local) ==
                    (c.expected == FileOpOk ? content : content.substr(0, 70000)))
            << "whole, or the part left as it was";
    }
}

// A server that answers with more than it announced never makes a longer file: the copy
// fails and the part that was there stays for a resume. The scripted server gives those
// answers; its listing opens the connection.
TEST_F(ApacheHostTransfer, ADownloadNeverWritesPastWhatTheAnswerAnnounced) {
    WriteFile(dir.File("vodarezazuv.ini"), "[s]\nserver=" + env["SCRIPTED_URL"] + "\n");
    ASSERT_FALSE(host.List(u"\\s\\listing-one").empty());
    const std::string part(1000, 'p');
    const std::string tag = std::to_string(::getpid());
    struct Case {
        const char* exchange;
        int32_t flags;
        int32_t expected;
        size_t localSize;
    } cases[] = {
        // 6,024 bytes for the 1,024 of the range, announced so: nothing is appended.
        {"part-longer", CopyResume, FileOpReadError, 1000},
        // Unannounced: the range is written, nothing past it, and the copy still fails.
        {"part-longer-unannounced", CopyResume, FileOpReadError, 2024},
        // Short of the range: what came stays, for the next resume.
        {"part-shorter", CopyResume, FileOpReadError, 1500},
#ifndef _WIN32
        // Content-Length 100, then more: the rest is not the file's. (Wine's WinINet hands
        // the bytes past the length on, and the download fails instead of ending at 100.)
        {"whole-longer", 0, FileOpOk, 100},
#endif
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.exchange);
        std::string local = dir.File(std::string(c.exchange) + ".bin");
        if (c.flags == CopyResume)
            WriteFile(local, part);
        std::u16string remote = U16("\\s\\" + std::string(c.exchange) + "\\" + tag + ".bin");
        std::u16string localName = U16(local);
        FsFindData listed{};
        listed.sizeLow = 2024;
        listed.lastWriteTime = {0x8CE5A1C0u, 0x01D710B8u};
        FsRemoteInfo info{listed.sizeLow, 0, listed.lastWriteTime, 0};
        EXPECT_EQ(host.Export<decltype(FsGetFileW)>("FsGetFileW")(remote.data(), localName.data(),
                                                                  c.flags, &info),
                  c.expected);
        EXPECT_EQ(fs::file_size(local), c.localSize);
        if (c.flags == CopyResume) {
            EXPECT_EQ(ReadFile(local).substr(0, 1000), part) << "the part stays as it was";
        }
    }
    std::u16string root = u"\\s";
    host.Export<decltype(FsDisconnectW)>("FsDisconnectW")(root.data());
}

// "?" is a character of a name like any other: escaped as %3f, never refused and never a
// query that names another resource. The file goes up through the library too, as Windows
// cannot name one so on the server's disk.
TEST_F(ApacheHostTransfer, ANameWithAQuestionMarkIsStoredListedCopiedAndDeleted) {
    WriteFile(serverFolder + "/what", "not this one");
    fs::permissions(testsupport::Utf8Path(serverFolder + "/what"), fs::perms::all);
    std::string upload = dir.File("upload.txt");
    WriteFile(upload, "a question");
    std::u16string from = U16(upload), remote = Folder() + u"\\what?.txt";
    ASSERT_FALSE(host.List(Folder()).empty()) << "entering the connection opens it";
    EXPECT_EQ(host.Export<decltype(FsPutFileW)>("FsPutFileW")(from.data(), remote.data(), 0),
              FileOpOk);
    FsFindData record{};
    ASSERT_TRUE(Listed("what?.txt", record));
    std::string local = dir.File("what.txt");
    EXPECT_EQ(Get("what?.txt", local, 0, record), FileOpOk);
    EXPECT_EQ(ReadFile(local), "a question");

    EXPECT_EQ(host.Export<decltype(FsDeleteFileW)>("FsDeleteFileW")(remote.data()), 1);
    EXPECT_FALSE(Listed("what?.txt", record));
    EXPECT_EQ(ReadFile(serverFolder + "/what"), "not this one");
    for (const auto& entry : host.logs)
        EXPECT_EQ(entry.text.find("Invalid Unicode"), std::string::npos) << entry.text;
}

}  // namespace
