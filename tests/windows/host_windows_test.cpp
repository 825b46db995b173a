// What the Windows library does through WinINet that the shared host tests do not reach:
// HTTPS checked by the system against its Root store (the test authority is added there
// first), and the ways Wine's WinINet differs from Windows's, measured here. Those tests skip
// under Wine and say why; they are for a real Windows. (Digest is skipped in the shared
// browsing test; NTLM has no server here.)
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <set>
#include <string>

#include "plugin_host.h"
#include "servers_env.h"
#include "wine.h"

namespace {

using testsupport::PluginHost;
using testsupport::TempDir;
using testsupport::U16;
using testsupport::U8;
using testsupport::WriteFile;

class ApacheWindows : public ::testing::Test {
  protected:
    void SetUp() override {
        env = testsupport::ServersEnv();
        if (env.empty())
            GTEST_SKIP() << "needs the servers fixture (VODAREZAZUV_SERVERS_ENV)";
        host.Init();
        host.SetDefaultParams(dir.File("morlo.ini"));
    }
    void TearDown() override {
        for (const FsFindData& record : host.List(u"\\")) {
            std::u16string path = u"\\" + std::u16string(record.name);
            host.Export<decltype(FsDisconnectW)>("FsDisconnectW")(path.data());
        }
    }
    void Settings(const std::string& text) { WriteFile(dir.File("vodarezazuv.ini"), text); }
    // A URL of the servers with "localhost" for 127.0.0.1: Wine's WinINet matches a server
    // certificate's names only against host names, never IP addresses.
    std::string Localhost(const std::string& url) {
        std::string out = url;
        size_t at = out.find("127.0.0.1");
        if (at != std::string::npos)
            out.replace(at, 9, "localhost");
        return out;
    }
    std::string Logs() const {
        std::string text;
        for (const auto& log : host.logs)
            text += std::to_string(log.type) + " " + log.text + "\n";
        return text;
    }
    bool Logged(const std::string& part) const {
        for (const auto& log : host.logs) {
            if (log.text.find(part) != std::string::npos)
                return true;
        }
        return false;
    }
    std::set<std::string> Names(const std::u16string& path) {
        std::set<std::string> names;
        for (const FsFindData& record : host.List(path))
            names.insert(U8(record.name));
        return names;
    }
    int32_t Put(const std::string& local, const std::u16string& remote, int32_t flags = 0) {
        std::u16string from = U16(local), to = remote;
        return host.Export<decltype(FsPutFileW)>("FsPutFileW")(from.data(), to.data(), flags);
    }

    // The settings' form of a serial given in hexadecimal: its bytes least significant
    // first, in Base64.
    static std::string SerialSetting(const std::string& hex) {
        std::string bytes;
        for (size_t i = hex.size(); i >= 2; i -= 2)
            bytes += static_cast<char>(std::stoi(hex.substr(i - 2, 2), nullptr, 16));
        const char* digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        std::string out;
        for (size_t i = 0; i < bytes.size(); i += 3) {
            uint32_t group = static_cast<unsigned char>(bytes[i]) << 16;
            if (i + 1 < bytes.size())
                group |= static_cast<unsigned char>(bytes[i + 1]) << 8;
            if (i + 2 < bytes.size())
                group |= static_cast<unsigned char>(bytes[i + 2]);
            size_t taken = bytes.size() - i < 3 ? bytes.size() - i : 3;
            for (size_t k = 0; k < 4; ++k)
                out += k <= taken ? digits[(group >> (18 - 6 * k)) & 63] : '=';
        }
        return out;
    }

    std::map<std::string, std::string> env;
    TempDir dir;
    PluginHost host;
};

// The system's own certificate check accepts the test authority from the Root store; a
// certificate for another name is still refused: the host's yes/no question (this host has
// no window for the system's error dialog), answered no.
TEST_F(ApacheWindows, HttpsIsCheckedByTheSystemsTrustedAuthorities) {
    Settings("[tls]\nserver=" + Localhost(env["HTTPS_DAV_URL"]) + "\nssl=1\n" +
             "[other]\nserver=" + Localhost(env["WRONG_NAME_CERT_URL"]) + "\nssl=1\n");
    std::set<std::string> names = Names(u"\\tls");
    EXPECT_EQ(names.count("empty.txt"), 1u) << Logs();
    EXPECT_EQ(names.count("Ordner mit \xC3\x84"), 1u) << Logs();
    EXPECT_TRUE(host.requests.empty()) << "nothing to ask";
    EXPECT_TRUE(Names(u"\\other").empty());
    ASSERT_EQ(host.requests.size(), 1u) << Logs();
    EXPECT_EQ(host.requests[0].type, AskYesNo);
    EXPECT_EQ(host.requests[0].title, "Security warning");
    EXPECT_EQ(host.requests[0].text.rfind("The server's certificate is not trusted: ", 0), 0u)
        << host.requests[0].text;
}

// A download over HTTPS through the library, and an upload back.
TEST_F(ApacheWindows, HttpsTransfersBothWays) {
    Settings("[tls]\nserver=" + Localhost(env["HTTPS_DAV_URL"]) + "\nssl=1\n");
    ASSERT_FALSE(Names(u"\\tls").empty()) << Logs();
    std::string local = dir.File("64-kib.bin");
    std::u16string localWide = U16(local);
    std::u16string remote = u"\\tls\\64-kib.bin";
    FsRemoteInfo info{};
    EXPECT_EQ(
        host.Export<decltype(FsGetFileW)>("FsGetFileW")(remote.data(), localWide.data(), 0, &info),
        FileOpOk)
        << Logs();
    std::string content = testsupport::ReadFile(env["DAV_ROOT"] + "/64-kib.bin");
    EXPECT_EQ(testsupport::ReadFile(local), content);
    std::string uploaded = "windows-https-upload-" + std::to_string(GetCurrentProcessId()) + ".bin";
    EXPECT_EQ(Put(local, u"\\tls\\" + U16(uploaded)), FileOpOk) << Logs();
    EXPECT_EQ(testsupport::ReadFile(env["DAV_ROOT"] + "/" + uploaded), content);
    std::remove(testsupport::Utf8Path(env["DAV_ROOT"] + "/" + uploaded).string().c_str());
}

// Wine's WinINet: option 84 (a client certificate context) is a stub, so a server that wants
// a certificate is never given one.
TEST_F(ApacheWindows, AClientCertificateOfTheUsersStoreIsSent) {
    if (const char* wine = testsupport::WineVersion())
        GTEST_SKIP() << "Wine " << wine << ": its WinINet ignores the client certificate option";
    // On Windows: the test client's certificate must be in the user's store "MY" (see README).
    Settings("[cert]\nserver=" + Localhost(env["CLIENT_CERT_URL"]) +
             "\nssl=1\nssl_cert_issuer=vodarezazuv test client\nssl_cert_serial=" +
             SerialSetting(env["CLIENT_CERT_SERIAL"]) + "\n");
    EXPECT_FALSE(Names(u"\\cert").empty()) << Logs();
}

// The file alone, streamed through HttpSendRequestExW, to a server with Basic authentication:
// it carries the credentials the opening listing gave at once, so no 401 asks for a body that
// has gone out already. (Wine's WinINet does not send such a body again; Windows's does.)
TEST_F(ApacheWindows, ASingleStepUploadCarriesTheCredentialsTheServerTook) {
    Settings("[auth]\nserver=" + env["BASIC_URL"] + "\nuser=" + env["BASIC_USER"] +
             "\nmultistepupload=0\n");
    host.onRequest = [this](const testsupport::RequestEntry&, char16_t* buffer) {
        std::u16string password = U16(env["BASIC_PASSWORD"]);
        std::copy(password.begin(), password.end(), buffer);
        buffer[password.size()] = 0;
        return 1;
    };
    ASSERT_FALSE(Names(u"\\auth").empty()) << Logs();
    WriteFile(dir.File("up.txt"), "single step");
    std::string name = "single-step-upload-" + std::to_string(GetCurrentProcessId()) + ".txt";
    EXPECT_EQ(Put(dir.File("up.txt"), u"\\auth\\" + U16(name)), FileOpOk) << Logs();
    EXPECT_EQ(testsupport::ReadFile(env["DAV_ROOT"] + "/" + name), "single step");
    std::remove(testsupport::Utf8Path(env["DAV_ROOT"] + "/" + name).string().c_str());
}

// Wine's WinINet does not complete a pending send when another thread closes its handle, so
// an upload to a server that never answers cannot be aborted there.
TEST_F(ApacheWindows, AnUploadToAServerThatNeverAnswersIsAborted) {
    if (const char* wine = testsupport::WineVersion())
        GTEST_SKIP() << "Wine " << wine
                     << ": closing a request from another thread leaves its send pending";
    Settings("[hang]\nserver=" + env["SCRIPTED_URL"] + "hang/windows\nmultistepupload=0\n");
    WriteFile(dir.File("up.bin"), std::string(1 << 20, 'x'));
    host.progressAnswer = 1;
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Put(dir.File("up.bin"), u"\\hang\\up.bin"), FileOpAborted) << Logs();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

// A server that takes the request and never answers: the listing gives up after the
// client's receive time-out with WinINet's time-out number. Wine's WinINet ends it with 12030
// (connection aborted) instead of 12002.
TEST_F(ApacheWindows, AServerThatNeverAnswersTimesOut) {
    if (const char* wine = testsupport::WineVersion())
        GTEST_SKIP() << "Wine " << wine << ": a receive time-out gives 12030 instead of 12002";
    Settings("[hang]\nserver=" + env["SCRIPTED_URL"] + "hang/timeout\n");
    EXPECT_TRUE(Names(u"\\hang").empty());
    EXPECT_TRUE(Logged("HTTP error: Timeout")) << Logs();
}

}  // namespace
