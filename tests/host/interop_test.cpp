// The host works with the other WebDAV servers users meet, through the library: nginx with
// the dav-ext module, lighttpd with mod_webdav, rclone serve webdav and SabreDAV, each with
// Basic authentication (scripts/servers/start-interop.sh). Every test runs once per server,
// in a folder of its own on the server's disk: list, download, upload by each method, make a
// folder, move, copy, delete and remove a tree, with names holding blanks, umlauts, "%" and
// "#". Run as "interop.Interop/*" with the interop fixture.
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <set>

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

struct Server {
    const char* name;  // as in the env file's INTEROP_SERVERS
    // What the connection needs there. nginx refuses MOVE, COPY and DELETE of a folder
    // without the trailing slash (409 or 400); lighttpd redirects them with 308.
    const char* settings;
    // FsMkDirW of a folder that exists: rclone answers 201 to that MKCOL, so the library
    // cannot tell; the others answer 405.
    int32_t mkdirOfExisting;
    // An overwriting MOVE goes out without an Overwrite header, which RFC 4918 (10.6) makes
    // "T"; rclone takes it as "F" and answers 412, and the move fails.
    int32_t overwritingMove;
};

void PrintTo(const Server& server, std::ostream* out) {
    *out << server.name;
}

const Server kServers[] = {
    {"nginx", "apacheDirWithSlash=1\n", 0, FileOpOk},
    {"lighttpd", "apacheDirWithSlash=1\n", 0, FileOpOk},
    {"rclone", "", 1, FileOpNotFound},
    {"sabredav", "", 0, FileOpOk},
};

// The upload methods, each in a connection of its own.
struct UploadMethod {
    const char* connection;
    const char* settings;
};
const UploadMethod kUploadMethods[] = {
    {"single", "multistepupload=0\n"},  // the file alone
    {"srv", ""},                        // one byte first, then the file
    {"three", "3stepupload=1\n"},       // one byte, two bytes, then the file
};

const char kAwkward[] = "Grüße 100% #1 a+b.bin";

std::string Pattern(size_t size, unsigned seed) {
    std::string content(size, '\0');
    for (size_t i = 0; i < size; ++i)
        content[i] = static_cast<char>((i * 7 + seed) % 251);
    return content;
}

class InteropSession : public ::testing::TestWithParam<Server> {
  protected:
    void SetUp() override {
        env = testsupport::EnvFile("VODAREZAZUV_INTEROP_ENV");
        if (env.empty())
            GTEST_SKIP() << "needs the interop fixture (VODAREZAZUV_INTEROP_ENV)";
        std::string key = GetParam().name;
        std::transform(key.begin(), key.end(), key.begin(), ::toupper);
        for (const char* part : {"_URL", "_USER", "_PASSWORD", "_ROOT"})
            ASSERT_TRUE(env.count(key + part)) << "the env file names no " << key << part;
        url = env[key + "_URL"];
        user = env[key + "_USER"];
        password = env[key + "_PASSWORD"];
        root = env[key + "_ROOT"];
        log = env[key + "_LOG"];
        folder = std::string("host-interop-") +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name() + "-" +
                 std::to_string(::getpid());
        folder.erase(std::remove(folder.begin(), folder.end(), '/'), folder.end());
        ASSERT_TRUE(fs::create_directory(DiskPath("")));
        Own("");

        host.Init();
        host.SetDefaultParams(dir.File("morlo.ini"));
        std::string settings;
        for (const UploadMethod& method : kUploadMethods)
            settings += std::string("[") + method.connection + "]\nserver=" + url +
                        "\nuser=" + user + "\nutf8urls=1\n" + GetParam().settings + method.settings;
        WriteFile(dir.File("vodarezazuv.ini"), settings);
        // The password is asked for when a connection opens; it is not in the file.
        host.onRequest = [this](const testsupport::RequestEntry& request, char16_t* buffer) {
            EXPECT_EQ(request.type, AskServerPassword);
            std::u16string text = U16(password);
            std::copy(text.begin(), text.end(), buffer);
            buffer[text.size()] = 0;
            return 1;
        };
        // As the file manager does, each connection is entered before anything happens in it.
        for (const UploadMethod& method : kUploadMethods)
            ASSERT_FALSE(host.List(U16(std::string("\\") + method.connection)).empty())
                << method.connection << "\n"
                << Logs();
    }
    void TearDown() override {
        if (env.empty())
            return;
        for (const UploadMethod& method : kUploadMethods) {
            std::u16string path = U16(std::string("\\") + method.connection);
            host.Export<decltype(FsDisconnectW)>("FsDisconnectW")(path.data());
        }
        std::error_code ignored;
        if (!folder.empty())
            fs::remove_all(DiskPath(""), ignored);
    }

    // The test's folder on the server's disk, and name in it.
    std::string Disk(const std::string& name) const {
        return root + "/" + folder + (name.empty() ? "" : "/" + name);
    }
    fs::path DiskPath(const std::string& name) const { return testsupport::Utf8Path(Disk(name)); }
    // What the test puts on the disk belongs to the server's user, who changes it later.
    void Own(const std::string& name) { testsupport::GiveToOwnerOf(root, Disk(name)); }
    void Seed(const std::string& name, const std::string& content) {
        WriteFile(Disk(name), content);
        Own(name);
    }
    void SeedTree(const std::string& name) {
        fs::create_directories(DiskPath(name + "/sub ä"));
        Own(name);
        Own(name + "/sub ä");
        Seed(name + "/top #1.txt", "top");
        Seed(name + "/sub ä/inner 100%.txt", "inner");
    }
    bool TreeIsThere(const std::string& name) const {
        return ReadFile(Disk(name + "/top #1.txt")) == "top" &&
               ReadFile(Disk(name + "/sub ä/inner 100%.txt")) == "inner";
    }

    // The host path of name: in the test's folder, or (seeded) below the server's /dav/.
    std::u16string Path(const std::string& name, const std::string& connection = "srv") const {
        std::string path = "\\" + connection + "\\" + folder + "\\" + name;
        std::replace(path.begin(), path.end(), '/', '\\');
        return U16(path);
    }
    static std::u16string Seeded(const std::string& name) {
        std::string path = "\\srv\\" + name;
        std::replace(path.begin(), path.end(), '/', '\\');
        return U16(path);
    }
    std::set<std::string> Names(const std::u16string& path) {
        std::set<std::string> names;
        for (const FsFindData& record : host.List(path))
            names.insert(U8(record.name) +
                         ((record.attributes & FileAttributeDirectory) ? "/" : ""));
        return names;
    }
    std::set<std::string> DiskNames(const std::string& relative) const {
        std::set<std::string> names;
        for (const auto& item :
             fs::directory_iterator(testsupport::Utf8Path(root + "/" + relative))) {
            std::u8string name = item.path().filename().u8string();
            names.insert(std::string(name.begin(), name.end()) + (item.is_directory() ? "/" : ""));
        }
        return names;
    }
    int32_t RenMov(const std::string& from, const std::string& to, int32_t move, int32_t overwrite,
                   int32_t attributes = 0) {
        std::u16string a = Path(from), b = Path(to);
        FsRemoteInfo info{0, 0, {0, 0}, attributes};
        return host.Export<decltype(FsRenMovFileW)>("FsRenMovFileW")(a.data(), b.data(), move,
                                                                     overwrite, &info);
    }
    int32_t Put(const std::string& local, const std::u16string& remote, int32_t flags) {
        std::u16string localName = U16(local);
        std::u16string remoteName = remote;
        return host.Export<decltype(FsPutFileW)>("FsPutFileW")(localName.data(), remoteName.data(),
                                                               flags);
    }
    template <typename Function>
    int32_t Call(const char* name, const std::string& path) {
        std::u16string p = Path(path);
        return host.Export<Function>(name)(p.data());
    }
    // The library's log and the server's own, for a failure message.
    std::string Logs() const {
        std::string all;
        for (const auto& line : host.logs)
            all += std::to_string(line.type) + " " + line.text + "\n";
        std::string server = ReadFile(log);
        size_t keep = 3000;
        return all + "--- " + log + " (end)\n" +
               (server.size() > keep ? server.substr(server.size() - keep) : server);
    }

    std::map<std::string, std::string> env;
    std::string url, user, password, root, log, folder;
    TempDir dir;
    PluginHost host;
};

TEST_P(InteropSession, ListsTheTreeWithItsAwkwardNames) {
    std::set<std::string> seeded = {"small.txt",
                                    "empty.txt",
                                    "one-mib.bin",
                                    "name with spaces.txt",
                                    "Grüße aus Köln – Übermaß.txt",
                                    "100% sure.txt",
                                    "#hash and % both.txt",
                                    "nested/",
                                    "Ordner mit Ä/",
                                    "empty-collection/"};
    std::set<std::string> listed = Names(u"\\srv");
    for (const std::string& name : seeded)
        EXPECT_TRUE(listed.count(name)) << name << "\n" << Logs();
    EXPECT_TRUE(listed.count(folder + "/")) << "the test's own folder";
    for (const char* collection : {"nested", "nested/deeper", "Ordner mit Ä", "empty-collection"})
        EXPECT_EQ(Names(Seeded(collection)), DiskNames(collection)) << collection;

    for (const FsFindData& record : host.List(u"\\srv")) {
        if (U8(record.name) != "one-mib.bin")
            continue;
        EXPECT_EQ(record.sizeLow, 1048576u);
        EXPECT_EQ(record.sizeHigh, 0u);
        // 2021-03-04T05:06:07Z, the seed's time, in 100 ns since 1601.
        uint64_t time = (uint64_t{record.lastWriteTime.high} << 32) | record.lastWriteTime.low;
        EXPECT_EQ(time, (1614834367ull + 11644473600ull) * 10000000ull);
    }
}

TEST_P(InteropSession, DownloadsGiveTheBytesOnDisk) {
    for (const char* name :
         {"small.txt", "empty.txt", "one-mib.bin", "name with spaces.txt",
          "Grüße aus Köln – Übermaß.txt", "100% sure.txt", "#hash and % both.txt",
          "Ordner mit Ä/Datei ß.txt", "nested/deeper/leaf.txt"}) {
        SCOPED_TRACE(name);
        std::string local = dir.File("download.bin");
        std::u16string remote = Seeded(name), localName = U16(local);
        FsRemoteInfo info{};
        info.sizeLow =
            static_cast<uint32_t>(fs::file_size(testsupport::Utf8Path(root + "/" + name)));
        EXPECT_EQ(host.Export<decltype(FsGetFileW)>("FsGetFileW")(remote.data(), localName.data(),
                                                                  CopyOverwrite, &info),
                  FileOpOk)
            << Logs();
        EXPECT_TRUE(ReadFile(local) == ReadFile(root + "/" + name));
    }
}

TEST_P(InteropSession, UploadsByEachMethodReachTheDisk) {
    std::string content = Pattern(300000, 1);
    WriteFile(dir.File("content.bin"), content);
    for (const UploadMethod& method : kUploadMethods) {
        SCOPED_TRACE(method.connection);
        std::string name = std::string(method.connection) + " " + kAwkward;
        EXPECT_EQ(Put(dir.File("content.bin"), Path(name, method.connection), 0), FileOpOk)
            << Logs();
        EXPECT_TRUE(ReadFile(Disk(name)) == content) << "the file, not a step's bytes";
    }
    // Without overwrite a file that is there stays; the host is told, and asks the user.
    WriteFile(dir.File("other.bin"), "other");
    for (const UploadMethod& method : kUploadMethods) {
        SCOPED_TRACE(method.connection);
        std::string name = std::string(method.connection) + " " + kAwkward;
        EXPECT_EQ(Put(dir.File("other.bin"), Path(name, method.connection), 0), FileOpExists)
            << Logs();
        EXPECT_TRUE(ReadFile(Disk(name)) == content);
    }
    WriteFile(dir.File("empty.bin"), "");
    EXPECT_EQ(Put(dir.File("empty.bin"), Path("empty #%.txt"), 0), FileOpOk) << Logs();
    EXPECT_TRUE(fs::is_regular_file(DiskPath("empty #%.txt")));
    EXPECT_EQ(fs::file_size(DiskPath("empty #%.txt")), 0u);
}

TEST_P(InteropSession, MakesAFolder) {
    EXPECT_EQ(Call<decltype(FsMkDirW)>("FsMkDirW", "Neuer Ordner ä #1 100%"), 1) << Logs();
    EXPECT_TRUE(fs::is_directory(DiskPath("Neuer Ordner ä #1 100%")));
    EXPECT_EQ(Call<decltype(FsMkDirW)>("FsMkDirW", "Neuer Ordner ä #1 100%"),
              GetParam().mkdirOfExisting)
        << "it exists";
}

TEST_P(InteropSession, MovesCopiesDeletesAndRemovesATree) {
    Seed("a file.txt", "first");
    Seed("other ü.txt", "second");
    SeedTree("Ordner ä");

    EXPECT_EQ(RenMov("a file.txt", "moved #1 100%.txt", 1, 0), FileOpOk) << Logs();
    EXPECT_FALSE(fs::exists(DiskPath("a file.txt")));
    EXPECT_EQ(ReadFile(Disk("moved #1 100%.txt")), "first");
    EXPECT_EQ(RenMov("moved #1 100%.txt", "Ordner ä/copy ß.txt", 0, 0), FileOpOk) << Logs();
    EXPECT_EQ(ReadFile(Disk("Ordner ä/copy ß.txt")), "first");
    EXPECT_EQ(ReadFile(Disk("moved #1 100%.txt")), "first");

    EXPECT_EQ(RenMov("other ü.txt", "moved #1 100%.txt", 0, 0), FileOpExists) << Logs();
    EXPECT_EQ(ReadFile(Disk("moved #1 100%.txt")), "first") << "kept without overwrite";
    EXPECT_EQ(RenMov("other ü.txt", "moved #1 100%.txt", 1, 1), GetParam().overwritingMove)
        << Logs();
    if (GetParam().overwritingMove != FileOpOk) {
        // Replaced by a copy that overwrites, then the source removed.
        EXPECT_EQ(RenMov("other ü.txt", "moved #1 100%.txt", 0, 1), FileOpOk) << Logs();
        EXPECT_EQ(Call<decltype(FsDeleteFileW)>("FsDeleteFileW", "other ü.txt"), 1) << Logs();
    }
    EXPECT_EQ(ReadFile(Disk("moved #1 100%.txt")), "second");

    EXPECT_EQ(RenMov("Ordner ä", "Kopie #2 100%", 0, 0, FileAttributeDirectory), FileOpOk)
        << Logs();
    EXPECT_TRUE(TreeIsThere("Kopie #2 100%"));
    EXPECT_TRUE(TreeIsThere("Ordner ä"));
    EXPECT_EQ(RenMov("Ordner ä", "Verschoben #3", 1, 0, FileAttributeDirectory), FileOpOk)
        << Logs();
    EXPECT_TRUE(TreeIsThere("Verschoben #3"));
    EXPECT_FALSE(fs::exists(DiskPath("Ordner ä")));

    EXPECT_EQ(Call<decltype(FsDeleteFileW)>("FsDeleteFileW", "moved #1 100%.txt"), 1) << Logs();
    EXPECT_FALSE(fs::exists(DiskPath("moved #1 100%.txt")));
    EXPECT_EQ(Call<decltype(FsDeleteFileW)>("FsDeleteFileW", "moved #1 100%.txt"), 0)
        << "it is gone";
    for (const char* tree : {"Kopie #2 100%", "Verschoben #3"}) {
        EXPECT_EQ(Call<decltype(FsRemoveDirW)>("FsRemoveDirW", tree), 1) << tree << "\n" << Logs();
        EXPECT_FALSE(fs::exists(DiskPath(tree))) << tree;
    }
    EXPECT_TRUE(fs::is_empty(DiskPath("")));
}

INSTANTIATE_TEST_SUITE_P(Interop, InteropSession, ::testing::ValuesIn(kServers),
                         [](const ::testing::TestParamInfo<Server>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
