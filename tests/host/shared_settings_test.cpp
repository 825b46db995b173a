// Hosts in several processes share one settings file: those that change connections at the
// same moment take turns, so none loses another's change; one that keeps the file locked
// makes the others fail with a message after a bounded wait, never hang. The hosts are
// forked processes on Linux (Windows hosts take turns on LockFileEx in the same code path).
#ifndef _WIN32
#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "plugin_host.h"

namespace {

using testsupport::PluginHost;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::U16;
using testsupport::WriteFile;

int32_t RenMov(const PluginHost& host, const std::string& from, const std::string& to,
               int32_t move) {
    std::u16string a = u"\\" + U16(from), b = u"\\" + U16(to);
    return host.Export<decltype(FsRenMovFileW)>("FsRenMovFileW")(a.data(), b.data(), move, 0,
                                                                 nullptr);
}

// A forked host: loads the library, waits until the start pipe ends (every host is ready),
// copies connection "base" to name at the root, and exits with the host's result.
[[noreturn]] void CopyInChild(const std::string& folder, int start, const std::string& name) {
    int result = 100;
    {
        PluginHost host;
        host.Init();
        host.SetDefaultParams(folder + "/morlo.ini");
        char go = 0;
        if (::read(start, &go, 1) == 0)
            result = RenMov(host, "base", name, 0);
    }
    ::_exit(result);
}

TEST(SharedSettings, HostsCopyingConnectionsAtOnceKeepEveryCopy) {
    constexpr int kHosts = 8, kRounds = 5;
    TempDir dir;
    std::string file = dir.File("vodarezazuv.ini");
    WriteFile(file, "[base]\nserver=base.example/dav\nuser=u\n");
    std::string keptPerRound;
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        int start[2];
        ASSERT_EQ(::pipe(start), 0);
        std::vector<pid_t> hosts;
        std::vector<std::string> names;
        for (int i = 0; i < kHosts; ++i) {
            names.push_back("copy-" + std::to_string(round) + "-" + std::to_string(i));
            pid_t child = ::fork();
            if (child == 0) {
                ::close(start[1]);
                CopyInChild(dir.path(), start[0], names.back());
            }
            ASSERT_GT(child, 0);
            hosts.push_back(child);
        }
        ::close(start[0]);
        ::close(start[1]);  // the end of the pipe starts every host at once
        int succeeded = 0;
        for (pid_t child : hosts) {
            int status = 0;
            ASSERT_EQ(::waitpid(child, &status, 0), child);
            succeeded += WIFEXITED(status) && WEXITSTATUS(status) == FileOpOk ? 1 : 0;
        }
        std::string content = ReadFile(file);
        int kept = 0;
        for (const std::string& name : names)
            kept += content.find("\n[" + name + "]\nserver=base.example/dav\nuser=u\n") !=
                            std::string::npos
                        ? 1
                        : 0;
        keptPerRound += " " + std::to_string(kept);
        EXPECT_EQ(succeeded, kHosts);
        EXPECT_EQ(kept, kHosts) << "every copy that reported success is in the file";
    }
    std::printf(
        "FIGURES %d hosts copying one connection each at once, %d rounds: copies kept "
        "per round:%s (of %d)\n",
        kHosts, kRounds, keptPerRound.c_str(), kHosts);

    PluginHost host;
    host.Init();
    host.SetDefaultParams(dir.File("morlo.ini"));
    EXPECT_EQ(host.List(u"\\").size(), 2u + 1u + kHosts * kRounds);
}

TEST(SharedSettings, ALockHeldTooLongFailsTheChangeWithAMessageAndNoHang) {
    TempDir dir;
    std::string file = dir.File("vodarezazuv.ini");
    WriteFile(file, "[a]\nserver=a.example\n");
    PluginHost host;
    host.Init();
    host.SetDefaultParams(dir.File("morlo.ini"));

    int held =
        ::open(dir.File(".vodarezazuv.ini.lock").c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(RenMov(host, "a", "b", 0), FileOpNotFound);
    auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_GE(waited, std::chrono::milliseconds(4900)) << "the writer waited for its turn";
    EXPECT_LT(waited, std::chrono::seconds(30)) << "and then gave up";
    ASSERT_EQ(host.requests.size(), 1u);
    EXPECT_EQ(host.requests[0].type, ShowMessage);
    EXPECT_EQ(host.requests[0].text,
              "The settings file is being changed by another program and stayed locked for too "
              "long. Nothing was changed; please try again.");
    EXPECT_EQ(ReadFile(file), "[a]\nserver=a.example\n");

    ::close(held);
    EXPECT_EQ(RenMov(host, "a", "b", 0), FileOpOk);
    std::string names = host.ListNames(u"\\");
    EXPECT_EQ(names.substr(names.find('|') + 1), "Quick connection|a|b");
}

}  // namespace
#endif
