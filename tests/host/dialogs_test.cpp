// Managing connections as a host without windows of the plugin's own does: the connection,
// proxy and properties dialogs come as the host's questions and messages. The "Apache*"
// cases run against the real servers (servers.ApacheDialogs.*).
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include "conversation_host.h"
#include "plugin_host.h"
#include "servers_env.h"
#include "system_proxy_text.h"

namespace {

using testsupport::ConversationHost;
using testsupport::PluginHost;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::U16;
using testsupport::U8;
using testsupport::WriteFile;
namespace fs = std::filesystem;

// ConversationHost matches a text question by its exact first line, so this must equal the label
// the plugin puts there. If the two differ, the field is not answered and the text offered by the
// dialog is kept.
constexpr const char kServerLabel[] = "Connect to: (server/path or server:port/path)";

// Each test gets a plugin host whose default params point into a fresh temporary directory. Every
// question the plugin asks goes to `user`, which answers from the maps that test fills in.
class DialogsHost : public ::testing::Test {
  protected:
    void SetUp() override {
        host.Init();
        host.SetDefaultParams(dir.File("morlo.ini"));
        // The installed lambda keeps a pointer to the `user` member. Reassigning `user` later
        // keeps the same object, but tests that reset it call AttachTo again anyway.
        user.AttachTo(host);
    }
    // Replaces the whole settings file. Tests call it before the first command, so the plugin
    // reads exactly this text.
    void Settings(const std::string& text) { WriteFile(dir.File("vodarezazuv.ini"), text); }
    // Reads the file as raw bytes, so a refused command can be checked to have written nothing at
    // all.
    std::string File() { return ReadFile(dir.File("vodarezazuv.ini")); }
    // The value of key in section, read from the file as it stands.
    std::string Key(const std::string& section, const std::string& key) {
        std::ifstream in(dir.File("vodarezazuv.ini"));
        std::string line, current;
        while (std::getline(in, line)) {
            // A line starting with '[' switches the current section, e.g. "[proxy2]" gives
            // "proxy2". A key matches only as "key=" at the start of a line, so "server" does not
            // match "serverx=". The first match in the section wins.
            if (!line.empty() && line[0] == '[')
                current = line.substr(1, line.find(']') - 1);
            else if (current == section && line.rfind(key + "=", 0) == 0)
                return line.substr(key.size() + 1);
        }
        // Returned when the section or the key is absent. Tests compare against it to show a key
        // was not written, as with ssl for a preset without its flag.
        return "<none>";
    }
    // The export takes a mutable pointer, so the path is copied into a local string first. Tests
    // expect 1 for a created connection and 0 for a refused or cancelled one.
    int32_t MkDir(std::u16string path) {
        return host.Export<decltype(FsMkDirW)>("FsMkDirW")(path.data());
    }
    // Properties are asked for through FsExecuteFileW with the verb "properties" and no parent
    // window. The result is compared with ExecDone or ExecError.
    int32_t Properties(std::u16string path) {
        std::u16string verb = u"properties";
        return host.Export<decltype(FsExecuteFileW)>("FsExecuteFileW")(nullptr, path.data(),
                                                                       verb.data());
    }

    // `dir` is declared first, so it is built before `host` and destroyed after it. The temporary
    // files therefore outlive the plugin host.
    TempDir dir;
    PluginHost host;
    ConversationHost user;
};

// The lines of the presets file the build puts beside the library, cut into their fields.
std::vector<std::vector<std::string>> PresetLines() {
    // The file is opened in binary mode so that its CR bytes reach the checks below untranslated.
    std::ifstream in(fs::path(PLUGIN_PATH).parent_path() / "ferrit.inc", std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_FALSE(bytes.empty());
    EXPECT_EQ(bytes.find('\n'), std::string::npos) << "CR line ends only";
    // The file must end with a CR, so the loop below finds a CR after every line.
    EXPECT_EQ(bytes.back(), '\r');
    std::vector<std::vector<std::string>> lines;
    for (size_t start = 0; start < bytes.size();) {
        // Each line runs up to the next CR, and `start` then moves past that CR.
        size_t end = bytes.find('\r', start);
        std::string line = bytes.substr(start, end - start);
        start = end + 1;
        // Blank lines and lines starting with '#' are not presets.
        if (line.empty() || line[0] == '#')
            continue;
        std::vector<std::string> fields;
        // Splits on every comma and keeps empty fields, so "a,,b" gives three fields. The last
        // field is taken when find returns npos.
        for (size_t from = 0;;) {
            size_t comma = line.find(',', from);
            fields.push_back(line.substr(from, comma - from));
            if (comma == std::string::npos)
                break;
            from = comma + 1;
        }
        lines.push_back(fields);
    }
    return lines;
}

// The presets file: each line eight fields whose flags the dialog understands, one the
// connection dialog lists.
TEST_F(DialogsHost, TheServerPresetsLieBesideTheLibraryInTheirFormat) {
    std::vector<std::string> names;
    for (const std::vector<std::string>& fields : PresetLines()) {
        SCOPED_TRACE(fields[0]);
        ASSERT_EQ(fields.size(), 8u);
        names.push_back(fields[0]);
        bool https = fields[1].rfind("https://", 0) == 0;
        EXPECT_TRUE(https || fields[1].rfind("http://", 0) == 0);
        EXPECT_EQ(fields[2], https ? "1" : "0");
        // Fields 3, 5, 6 and 7 are checked as two-valued flags, while field 4 may also be "2".
        for (size_t i : {3u, 5u, 6u, 7u})
            EXPECT_TRUE(fields[i] == "0" || fields[i] == "1") << i;
        EXPECT_TRUE(fields[4] == "0" || fields[4] == "1" || fields[4] == "2");
    }
    // At least eight presets must be present.
    EXPECT_GE(names.size(), 8u);

    // With ok false the settings list is cancelled, so no connection is made and MkDir returns 0.
    // The preset choice is not in `choices`, so it is answered with the text offered.
    user.ok = false;
    EXPECT_EQ(MkDir(u"\\new"), 0);
    ASSERT_FALSE(user.asked.empty());
    // `asked` keeps "type first-line", so the type number comes first.
    EXPECT_EQ(user.asked[0], "0 Load default settings for:");
    std::string listed;
    for (const std::string& name : names)
        listed += "\n" + std::to_string(&name - names.data() + 1) + ": " + name;
    EXPECT_EQ(host.requests[0].text,
              "Load default settings for:\n0: <Choose new server type "
              "from list>" +
                  listed);
}

// Each preset chosen for a new connection: the host typed where its server says "server"
// and the user name where its path says "USER" fill in the pattern, and its SSL flag is
// kept; a preset without a pattern keeps its server.
TEST_F(DialogsHost, EachPresetIsFilledInFromTheServerAndTheUserAnswered) {
    // `number` names each connection uniquely (preset1, preset2, …), so one preset's section never
    // overwrites another's.
    int number = 0;
    for (const std::vector<std::string>& fields : PresetLines()) {
        SCOPED_TRACE(fields[0]);
        std::string name = "preset" + std::to_string(++number);
        std::string expected = fields[1];
        // A fresh conversation for each preset, so the answers and asked lines of the previous
        // preset do not carry over.
        user = ConversationHost{};
        user.AttachTo(host);
        user.choices = {{"Load default settings for:", fields[0]}};
        user.fields = {{"User name:", "alice"}};
        if (size_t host = expected.find("://server"); host != std::string::npos) {
            user.fields[kServerLabel] = "cloud.example.com";
            expected.replace(host + 3, 6, "cloud.example.com");
        }
        // `path + 1` skips the slash and 4 is the length of "USER", so "/USER/" becomes "/alice/".
        if (size_t path = expected.find("/USER/"); path != std::string::npos)
            expected.replace(path + 1, 4, "alice");
        // `picks` is empty and `ok` is true, so the list is confirmed with OK and the connection
        // is written.
        EXPECT_EQ(MkDir(U16("\\" + name)), 1);
        EXPECT_EQ(Key(name, "server"), expected);
        // The ssl key is written only for a preset whose flag is "1".
        EXPECT_EQ(Key(name, "ssl"), fields[2] == "1" ? "1" : "<none>");
        // One preset is also checked against its fully spelled-out URL, so a pattern that is wrong
        // in both places is still caught.
        if (fields[0] == "Nextcloud") {
            EXPECT_EQ(Key(name, "server"), "https://cloud.example.com/remote.php/dav/files/alice/");
        }
    }
    // Guards against the loop having run over no presets at all.
    EXPECT_GT(number, 0);
}

TEST_F(DialogsHost, TheQuickConnectionAndProxyNamesAreRefusedWithAMessage) {
    // A proxy section, which lies in the same file as the connections but is not one of them.
    Settings("[proxy]\nproxytype=2\nproxyserver=p\n");
    std::string before = File();
    // Reserved names are refused with a message, before any dialog is shown.
    EXPECT_EQ(MkDir(u"\\Quick connection"), 0);
    EXPECT_EQ(MkDir(u"\\proxy2"), 0);
    std::u16string from = u"\\proxy", to = u"\\mine";
    // Renaming the proxy section is refused like a missing connection.
    EXPECT_EQ(host.Export<decltype(FsRenMovFileW)>("FsRenMovFileW")(from.data(), to.data(), 1, 0,
                                                                    nullptr),
              FileOpNotFound);
    std::u16string removed = u"\\proxy";
    // Removing the proxy section is refused and returns 0.
    EXPECT_EQ(host.Export<decltype(FsRemoveDirW)>("FsRemoveDirW")(removed.data()), 0);
    EXPECT_EQ(File(), before);
    // There is one message per refused command, in order, so index 1 belongs to the "proxy2"
    // MkDir.
    ASSERT_EQ(user.messages.size(), 4u);
    EXPECT_EQ(user.messages[1],
              "Error|This name is reserved for the plugin's own settings and cannot name a "
              "connection: proxy2");
    // `asked` records messages too, so four entries means no question was asked before any
    // refusal.
    EXPECT_EQ(user.asked.size(), 4u) << "nothing but the messages";
}

// The root lists the help file under its name: a connection of that name, in any case,
// would be listed twice and its properties would not open. A section that has the name
// already can still be renamed away.
TEST_F(DialogsHost, TheHelpFileNameIsRefusedForNewRenamedAndCopiedConnections) {
    // The help file is the first root entry, ahead of "Quick connection" and the connections.
    std::string help = U8(host.List(u"\\")[0].name);
    std::string upper = help;
    // Each char goes through unsigned char before toupper, which is undefined for negative values.
    // The upper-case copy shows the name check ignores case.
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    Settings("[a]\nserver=a.example\n");
    std::string before = File();
    auto renMov = host.Export<decltype(FsRenMovFileW)>("FsRenMovFileW");
    enum Command { New, Rename, Copy };
    struct Case {
        Command command;
        std::string name;
    } cases[] = {{New, help}, {Rename, help}, {Copy, upper}, {New, upper}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        user.messages.clear();
        std::u16string from = u"\\a", to = u"\\" + U16(c.name);
        // For the rename and copy cases the move flag is 1 only for Rename.
        int32_t result = c.command == New
                             ? MkDir(to)
                             : renMov(from.data(), to.data(), c.command == Rename, 0, nullptr);
        // A refused MkDir returns 0, and a refused rename or copy returns FileOpNotFound.
        EXPECT_EQ(result, c.command == New ? 0 : FileOpNotFound);
        // `messages` is cleared for each case, so each case must leave exactly this one message.
        EXPECT_EQ(user.messages, std::vector<std::string>{
                                     "Error|The root already shows an entry of this name, so it "
                                     "cannot name a connection: " +
                                     c.name});
        // The settings file must be unchanged after every refusal.
        EXPECT_EQ(File(), before);
    }
    // `asked` is never cleared, so it ends with exactly one entry per case: the message, and no
    // dialog.
    EXPECT_EQ(user.asked.size(), std::size(cases)) << "nothing but the messages, no dialog";

    // A section that already carries the help file's name, as an older file could hold.
    Settings("[a]\nserver=a.example\n[" + help + "]\nserver=b.example\n");
    std::u16string from = u"\\" + U16(help), to = u"\\b";
    // Renaming such a section away is allowed, and afterwards the root lists each name once.
    EXPECT_EQ(renMov(from.data(), to.data(), 1, 0, nullptr), FileOpOk);
    EXPECT_EQ(host.ListNames(u"\\"), help + "|Quick connection|a|b");
}

// Titles, labels and the conversation's own questions follow the locale (run as "de.*" too).
TEST_F(DialogsHost, TheDialogSpeaksTheLanguageOfTheProcess) {
    const char* locale = std::getenv("LC_ALL");
    // The German texts are expected when LC_ALL starts with "de".
    bool german = locale != nullptr && std::string(locale).rfind("de", 0) == 0;
    // Cancelling the list leaves nothing written. The result of MkDir is not checked here.
    user.ok = false;
    MkDir(u"\\new");
    // Five requests are expected: the preset choice, server, user name and password, then the list
    // of settings.
    ASSERT_EQ(host.requests.size(), 5u);
    std::vector<std::string> shown;
    // Only the first line of each request is compared, the part the conversation matches on.
    for (const testsupport::RequestEntry& request : host.requests)
        shown.push_back(request.text.substr(0, request.text.find('\n')));
    EXPECT_EQ(host.requests[0].title, german ? "Verbinden via WebDAV" : "Connect to WebDAV");
    std::vector<std::string> english = {
        "Load default settings for:", kServerLabel, "User name:", "Password:",
        "Enter the numbers of the settings to change (a number followed by ? shows its help), "
        "then OK to save or Cancel:"};
    std::vector<std::string> deutsch = {
        "Standardeinstellungen f\xC3\xBCr:", "Verbinden mit (Server/Pfad oder Server:Port/Pfad)",
        "Benutzername:", "Kennwort:",
        "Geben Sie die Nummern der zu \xC3\xA4ndernden Einstellungen ein (eine Nummer mit ? "
        "dahinter zeigt ihre Hilfe), dann OK zum Speichern oder Abbrechen:"};
    EXPECT_EQ(shown, german ? deutsch : english);
    // The list's own words, and the proxy choice as this system takes it.
    const std::string& list = host.requests[4].text;
    // The English words are expected exactly when the run is not German. SYSTEM_PROXY_TEXT comes
    // from system_proxy_text.h.
    for (const char* word : {"Secure server (via SSL): off", "Proxy settings: " SYSTEM_PROXY_TEXT})
        EXPECT_EQ(german, list.find(word) == std::string::npos) << list;
    // The literal is split because a hex escape swallows every following hex digit. Without the
    // split, "\xBC" followed by "ber" would be read as one longer escape.
    for (const char* wort : {"Sichere Verbindung (\xC3\xBC"
                             "ber SSL): aus",
                             "Proxyeinstellungen: " SYSTEM_PROXY_TEXT_GERMAN})
        EXPECT_EQ(german, list.find(wort) != std::string::npos) << list;
}

class ApacheDialogs : public DialogsHost {
  protected:
    void SetUp() override {
        // An empty environment means the servers fixture is absent. The test is skipped, and this
        // SetUp returns before the base SetUp runs.
        env = testsupport::ServersEnv();
        if (env.empty())
            GTEST_SKIP() << "needs the servers fixture (VODAREZAZUV_SERVERS_ENV)";
        DialogsHost::SetUp();
    }
    void TearDown() override {
        // Every root entry is disconnected, so a connection opened by one test does not stay open.
        for (const FsFindData& record : host.List(u"\\")) {
            std::u16string path = u"\\" + std::u16string(record.name);
            host.Export<decltype(FsDisconnectW)>("FsDisconnectW")(path.data());
        }
    }
    // Folders get a trailing "/", so a file and a folder of the same name are told apart.
    std::set<std::string> Names(const std::u16string& path) {
        std::set<std::string> names;
        for (const FsFindData& record : host.List(path))
            names.insert(U8(record.name) +
                         ((record.attributes & FileAttributeDirectory) ? "/" : ""));
        return names;
    }
    // The seeded names at the server root, passed through SeededNames like the listings they are
    // compared with.
    std::set<std::string> SeededRoot() {
        return testsupport::SeededNames(testsupport::DavDiskNames(env, ""), env);
    }
    // All plugin log lines are joined so they can be printed with a failing check.
    std::string Logs() {
        std::string all;
        for (const auto& log : host.logs)
            all += log.text + "\n";
        return all;
    }
    std::map<std::string, std::string> env;
};

TEST_F(ApacheDialogs, ACreatedConnectionListsTheServer) {
    // The preset is chosen by its entry text, and the server, user name and password fields
    // follow.
    user.choices = {{"Load default settings for:", "Apache httpd (mod_dav)"}};
    user.fields = {{kServerLabel, env["BASIC_URL"]},
                   {"User name:", env["BASIC_USER"]},
                   {"Password:", env["BASIC_PASSWORD"]}};
    EXPECT_EQ(MkDir(u"\\made"), 1);
    EXPECT_EQ(Key("made", "server"), env["BASIC_URL"]);
    // The preset, not the user, supplies this key.
    EXPECT_EQ(Key("made", "utf8urls"), "1") << "from the preset";
    EXPECT_NE(Key("made", "password"), env["BASIC_PASSWORD"]) << "scrambled";
    // The first and last match of "|made" are the same, so the connection is listed once.
    EXPECT_EQ(host.ListNames(u"\\").find("|made"), host.ListNames(u"\\").rfind("|made"));
    // The new connection follows "Quick connection" in the root listing.
    EXPECT_NE(host.ListNames(u"\\").find("Quick connection|made"), std::string::npos);
    EXPECT_EQ(testsupport::SeededNames(Names(u"\\made"), env), SeededRoot()) << Logs();
    EXPECT_TRUE(user.Asked("0 Load default settings for:"));
    // A saved password means connecting asks for none.
    EXPECT_FALSE(user.Asked("Server password for user")) << "the password was saved";
}

// Entering the quick connection asks for its settings each time and writes nothing.
TEST_F(ApacheDialogs, TheQuickConnectionOpensWithTheDialogsSettingsAndWritesNothing) {
    // No preset choice is needed: the quick connection goes straight to its fields and the list.
    user.fields = {{kServerLabel, env["BASIC_URL"]},
                   {"User name:", env["BASIC_USER"]},
                   {"Password:", env["BASIC_PASSWORD"]}};
    EXPECT_EQ(testsupport::SeededNames(Names(u"\\Quick connection"), env), SeededRoot()) << Logs();
    // Opening the quick connection creates no settings file at all.
    EXPECT_FALSE(fs::exists(dir.File("vodarezazuv.ini")));
    EXPECT_TRUE(user.Asked("0 Enter the numbers of the settings to change"));

    // Once open it stays open; after a disconnect the next entry asks again, and a
    // cancelled dialog opens nothing.
    size_t asked = user.asked.size();
    EXPECT_FALSE(Names(u"\\Quick connection").empty());
    EXPECT_EQ(user.asked.size(), asked);
    host.Export<decltype(FsDisconnectW)>("FsDisconnectW")(
        std::u16string(u"\\Quick connection").data());
    // After the disconnect the list is cancelled, so entering fails with FsErrorPathNotFound and
    // nothing opens.
    user.ok = false;
    int error = 0;
    EXPECT_TRUE(host.List(u"\\Quick connection", &error).empty());
    EXPECT_EQ(error, FsErrorPathNotFound);
    EXPECT_GT(user.asked.size(), asked);
}

TEST_F(ApacheDialogs, AConnectionEditedToHttpsWithAClientCertificate) {
    // The client certificate is copied into a "certificates" folder beside the settings file.
    fs::create_directory(dir.File("certificates"));
    fs::copy_file(env["CLIENT_CERT_PEM"], dir.File("certificates/client.pem"));
    Settings("[cert]\nserver=" + env["DAV_URL"] + "\n");
    // The server field is answered with the handshake URL, replacing the plain one in the file.
    user.fields = {{kServerLabel, env["CLIENT_CERT_HANDSHAKE_URL"]}};
    // The picks are made in order: first the SSL setting, then the client certificate, whose
    // choice is answered by its common name.
    user.picks = {"Secure server (via SSL)", "Requires Client Certificate"};
    user.choices = {{"Requires Client Certificate:", env["CLIENT_CERT_CN"]}};
    EXPECT_EQ(Properties(u"\\cert"), ExecDone);
    EXPECT_EQ(Key("cert", "ssl"), "1");
    EXPECT_EQ(Key("cert", "ssl_cert_issuer"), env["CLIENT_CERT_CN"]);
    EXPECT_EQ(Key("cert", "ssl_cert_serial"), "oQUEAwIB") << "0102030405A1, low byte first";

    // The test authority is not the system's: the host's yes/no question, answered yes.
    user.yes.insert("The server's certificate is not trusted");
    // The first listing connects, which raises the trust question answered above.
    std::set<std::string> names = Names(u"\\cert");
    EXPECT_FALSE(names.empty()) << Logs();
    EXPECT_TRUE(user.Asked("9 The server's certificate is not trusted")) << Logs();
    // The log must show the request resent with the chosen certificate.
    EXPECT_NE(Logs().find("Re-Sending request using client certificate: " + env["CLIENT_CERT_CN"]),
              std::string::npos)
        << Logs();
}

TEST_F(ApacheDialogs, ANamedProxyAddedInTheDialogCarriesTheListing) {
    Settings("[viaproxy]\nserver=" + env["DAV_URL"] + "\n");
    // One pick opens the proxy choice.
    user.picks = {"Proxy settings"};
    // Choices are keyed by the exact first line, so "Proxy settings:" and "Proxy settings" are two
    // different questions. The first adds a new proxy and the second chooses to type one in.
    user.choices = {{"Proxy settings:", "Add new proxy..."}, {"Proxy settings", "Other proxy:"}};
    user.fields = {{"Other proxy:", env["PROXY_AUTH"]},
                   {"Proxy user name:", env["PROXY_USER"]},
                   {"Proxy password:", env["PROXY_PASSWORD"]}};
    EXPECT_EQ(Properties(u"\\viaproxy"), ExecDone);
    // The connection is pointed at proxy section 2, which the dialog wrote with the entered server
    // and user.
    EXPECT_EQ(Key("viaproxy", "proxynr"), "2");
    EXPECT_EQ(Key("proxy2", "proxytype"), "2");
    EXPECT_EQ(Key("proxy2", "proxyserver"), env["PROXY_AUTH"]);
    EXPECT_EQ(Key("proxy2", "proxyuser"), env["PROXY_USER"]);

    // The current size of the access log is noted, so only lines written by this listing are
    // searched.
    std::streamoff start = testsupport::FileSize(env["APACHE_ACCESS_LOG"]);
    EXPECT_EQ(testsupport::SeededNames(Names(u"\\viaproxy"), env), SeededRoot()) << Logs();
    std::string access =
        testsupport::LogTailWith(env["APACHE_ACCESS_LOG"], start, "via=\"1.1 vodarezazuv-proxy");
    EXPECT_NE(access.find("via=\"1.1 vodarezazuv-proxy"), std::string::npos) << access;
}

// Linux only: there the first proxy choice is the environment's variables; on Windows it is
// Internet Explorer's settings, which a test does not change.
#ifndef _WIN32
// The environment's proxy variables for one test, as a user's shell would set them.
class ProxyVariables {
  public:
    // All eight lower- and upper-case proxy variables are saved and unset, then only this test's
    // values are set.
    explicit ProxyVariables(const std::map<std::string, std::string>& values) {
        for (const char* name : {"http_proxy", "https_proxy", "all_proxy", "no_proxy", "HTTP_PROXY",
                                 "HTTPS_PROXY", "ALL_PROXY", "NO_PROXY"}) {
            const char* value = std::getenv(name);
            // `set` tells an unset variable apart from an empty one, so the destructor restores
            // each one as it was.
            saved_.push_back({name, value != nullptr ? value : "", value != nullptr});
            unsetenv(name);
        }
        for (const auto& [name, value] : values)
            setenv(name.c_str(), value.c_str(), 1);
    }
    // Restores every variable saved by the constructor, unsetting those that were absent.
    ~ProxyVariables() {
        for (const Saved& saved : saved_) {
            if (saved.set)
                setenv(saved.name.c_str(), saved.value.c_str(), 1);
            else
                unsetenv(saved.name.c_str());
        }
    }

  private:
    struct Saved {
        std::string name, value;
        bool set;
    };
    std::vector<Saved> saved_;
};

// The first proxy choice on Linux is the system's proxy settings: http_proxy names the
// squid, which then carries a new connection's requests; no_proxy naming the server takes
// it out again.
TEST_F(ApacheDialogs, TheSystemsProxySettingsAreTheProxyEnvironmentVariables) {
    user.fields = {{kServerLabel, env["DAV_URL"]}};
    EXPECT_EQ(MkDir(u"\\system"), 1);
    // A new connection takes the first proxy choice, number 1.
    EXPECT_EQ(Key("system", "proxynr"), "1");
    std::string server = env["DAV_URL"].substr(env["DAV_URL"].find("://") + 3);
    server = server.substr(0, server.find_first_of(":/"));
    struct Case {
        std::map<std::string, std::string> variables;
        bool viaProxy;
    };
    const Case cases[] = {
        {{{"http_proxy", "http://" + env["PROXY"]}}, true},
        {{{"http_proxy", "http://" + env["PROXY"]}, {"no_proxy", server}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.viaProxy ? "via the proxy" : "no_proxy");
        // The variables apply only for this iteration and are restored when it ends.
        ProxyVariables variables(c.variables);
        std::streamoff start = testsupport::FileSize(env["APACHE_ACCESS_LOG"]);
        EXPECT_EQ(testsupport::SeededNames(Names(u"\\system"), env), SeededRoot()) << Logs();
        // Disconnecting makes the next case connect afresh and read the variables again.
        host.Export<decltype(FsDisconnectW)>("FsDisconnectW")(std::u16string(u"\\system").data());
        std::string access = testsupport::LogTailWith(env["APACHE_ACCESS_LOG"], start, "PROPFIND");
        EXPECT_EQ(access.find("via=\"1.1 vodarezazuv-proxy") != std::string::npos, c.viaProxy)
            << access;
    }
}
#endif

TEST_F(ApacheDialogs, TheLastProxyStaysWhileAnotherConnectionUsesIt) {
    // Three connections share proxy2, the only proxy section in the file.
    Settings("[proxy2]\nproxytype=2\nproxyserver=" + env["PROXY"] +
             "\n[a]\nserver=" + env["DAV_URL"] + "\nproxynr=2\n[b]\nserver=" + env["DAV_URL"] +
             "\nproxynr=2\n[c]\nserver=" + env["DAV_URL"] + "\nproxynr=2\n");
    std::string before = File();
    user.picks = {"Delete last proxy"};
    // The list is cancelled after the refused deletion, so nothing is saved either way.
    user.ok = false;
    EXPECT_EQ(Properties(u"\\c"), ExecDone);
    // The message names the other connections using the proxy, a and b, and not c, whose
    // properties are open.
    EXPECT_EQ(user.messages,
              std::vector<std::string>{
                  "Error|Error, this proxy is in use by at least one connection:\na,b"});
    EXPECT_EQ(File(), before);
    // The connections still go through it.
    EXPECT_EQ(testsupport::SeededNames(Names(u"\\a"), env), SeededRoot()) << Logs();
}

TEST_F(ApacheDialogs, APasswordKeptInTheHostsStoreAndTheLockedState) {
    // A fake password store keyed by connection name. Save always succeeds, other modes except the
    // two loads fail, and a quiet load fails while locked or for an unknown key.
    std::map<std::string, std::string> store;
    bool locked = false;
    // With the master-password flag, a new connection's password is protected by default.
    host.SetCrypt(CryptFlagMasterPassword);
    host.onCrypt = [&](const testsupport::CryptEntry& call, char16_t* buffer) -> int32_t {
        if (call.mode == StoreSave) {
            store[call.key] = call.buffer;
            return 0;
        }
        if (call.mode != StoreLoad && call.mode != StoreLoadQuiet)
            return 1;
        if ((call.mode == StoreLoadQuiet && locked) || store.count(call.key) == 0)
            return 1;
        std::u16string value = U16(store[call.key]);
        value.copy(buffer, value.size());
        buffer[value.size()] = 0;
        return 0;
    };
    // With a master password the protect box starts ticked for a new connection, and the list
    // of settings says so.
    user.fields = {{kServerLabel, env["BASIC_URL"]},
                   {"User name:", env["BASIC_USER"]},
                   {"Password:", env["BASIC_PASSWORD"]}};
    EXPECT_EQ(MkDir(u"\\stored"), 1);
    // The file keeps only "!" while the store holds the real password.
    EXPECT_EQ(Key("stored", "password"), "!");
    EXPECT_EQ(store["stored"], env["BASIC_PASSWORD"]);
    EXPECT_EQ(testsupport::SeededNames(Names(u"\\stored"), env), SeededRoot()) << Logs();
    host.Export<decltype(FsDisconnectW)>("FsDisconnectW")(std::u16string(u"\\stored").data());

    // The list shows where the password goes; turned off there, the file keeps it.
    user.picks = {"Protect password with password manager"};
    // Turning protection off in the list keeps the password in the file, and nothing goes to the
    // store.
    EXPECT_EQ(MkDir(u"\\plain"), 1);
    EXPECT_NE(host.requests.back().text.find("Protect password with password manager "
                                             "(Morlo>=7.5): off"),
              std::string::npos);
    EXPECT_NE(Key("plain", "password"), "!");
    EXPECT_EQ(store.count("plain"), 0u);

    // The store cannot be read without asking for its master password: the dialog offers
    // "Change password..." in place of the field and leaves the stored one alone.
    locked = true;
    // Clearing `crypts` means only the calls of this properties dialog are counted.
    host.crypts.clear();
    user = ConversationHost{};
    user.AttachTo(host);
    user.fields = {{"User name:", "someone else"}};
    EXPECT_EQ(Properties(u"\\stored"), ExecDone);
    // While locked, the list offers "Change password..." in place of the password field.
    EXPECT_NE(host.requests.back().text.find(": Change password...\n"), std::string::npos);
    EXPECT_FALSE(user.Asked("2 Password:"));
    EXPECT_EQ(Key("stored", "password"), "!");
    EXPECT_EQ(Key("stored", "user"), "someone else");
    // Only one quiet load is made, and no save, so the stored password stays as it was.
    ASSERT_EQ(host.crypts.size(), 1u);
    EXPECT_EQ(host.crypts[0].mode, StoreLoadQuiet);

    // Yes to "Change password..." asks the store, which may ask the user: the field follows.
    user = ConversationHost{};
    user.AttachTo(host);
    user.picks = {"Change password..."};
    user.fields = {{"User name:", env["BASIC_USER"]}};
    // Picking "Change password..." loads from the store, then asks the password field, then saves
    // it back.
    EXPECT_EQ(Properties(u"\\stored"), ExecDone);
    EXPECT_TRUE(user.Asked("2 Password:"));
    EXPECT_EQ(host.crypts.back().mode, StoreSave);
    EXPECT_EQ(store["stored"], env["BASIC_PASSWORD"]);
}

// Properties of a folder whose owner and group are set, and of a file locked by someone.
TEST_F(ApacheDialogs, PropertiesOfAFileAndAFolderShowOwnerDatesSizeAndLock) {
    // The process id in the folder name keeps concurrent runs apart.
    std::string folder = "props-" + std::to_string(getpid());
    std::string url = env["DAV_URL"] + folder;
    // The commands create the folder, upload ten bytes, lock the file with an owner, and set owner
    // and group on the folder. `&&` stops at the first failure, and `-f` turns HTTP errors into a
    // failing exit status.
    std::string commands =
        "curl -sf -X MKCOL " + url +
        "/ -o /dev/null && "
        "printf '0123456789' | curl -sf -T - " +
        url +
        "/f.txt -o /dev/null && "
        "curl -sf -X LOCK -H 'Content-Type: text/xml' --data '<?xml version=\"1.0\"?>"
        "<D:lockinfo xmlns:D=\"DAV:\"><D:lockscope><D:exclusive/></D:lockscope><D:locktype>"
        "<D:write/></D:locktype><D:owner><D:href>mailto:locker@example.org</D:href></D:owner>"
        "</D:lockinfo>' " +
        url +
        "/f.txt -o /dev/null && "
        "curl -sf -X PROPPATCH -H 'Content-Type: text/xml' --data '<?xml version=\"1.0\"?>"
        "<D:propertyupdate xmlns:D=\"DAV:\"><D:set><D:prop><D:owner><D:href>alice</D:href>"
        "</D:owner><D:group><D:href>staff</D:href></D:group></D:prop></D:set>"
        "</D:propertyupdate>' " +
        url + "/ -o /dev/null";
    ASSERT_EQ(std::system(commands.c_str()), 0) << commands;
    Settings("[dav]\nserver=" + env["DAV_URL"] + "\n");
    // The listing opens the connection before any properties are asked for.
    ASSERT_FALSE(Names(u"\\dav").empty()) << "the listing opens the connection";

    std::u16string base = u"\\dav\\" + U16(folder);
    EXPECT_EQ(Properties(base + u"\\f.txt"), ExecDone);
    EXPECT_EQ(Properties(base), ExecDone);
    ASSERT_EQ(user.messages.size(), 2u) << Logs();
    // Drops the "title|" prefix and splits the message into lines.
    auto lines = [](const std::string& message) {
        std::vector<std::string> out;
        std::stringstream in(message.substr(message.find('|') + 1));
        for (std::string line; std::getline(in, line);)
            out.push_back(line);
        return out;
    };
    std::vector<std::string> file = lines(user.messages[0]);
    std::vector<std::string> dirLines = lines(user.messages[1]);
    EXPECT_EQ(user.messages[0].substr(0, user.messages[0].find('|')), "Properties");
    ASSERT_EQ(file.size(), 7u);
    ASSERT_EQ(dirLines.size(), 7u);
    EXPECT_EQ(file[0], "Name: f.txt");
    EXPECT_EQ(file[1], "Owner: -");
    EXPECT_EQ(file[2], "Group: -");
    // The ten uploaded bytes.
    EXPECT_EQ(file[3], "Size: 10 b");
    EXPECT_EQ(file[6], "Locked by: mailto:locker@example.org");
    EXPECT_EQ(dirLines[0], "Name: " + folder);
    EXPECT_EQ(dirLines[1], "Owner: alice");
    EXPECT_EQ(dirLines[2], "Group: staff");
    EXPECT_EQ(dirLines[6], "Locked by: -");
    // Dates of today, in local time.
    char today[16];
    time_t now = time(nullptr);
    // Today's date in local time, the day both dates are expected on.
    strftime(today, sizeof today, "%Y-%m-%d", localtime(&now));
    for (const std::vector<std::string>* shown : {&file, &dirLines}) {
        EXPECT_EQ((*shown)[4].rfind("Last modified: " + std::string(today) + " ", 0), 0u)
            << (*shown)[4];
        EXPECT_EQ((*shown)[5].rfind("Created: " + std::string(today) + " ", 0), 0u) << (*shown)[5];
        // The creation date ends with " (local)".
        EXPECT_EQ((*shown)[5].substr((*shown)[5].size() - 8), " (local)");
    }
}

// A server that answers the depth-0 request of a file with its whole folder, a locked
// sibling first: the properties are the file's own, and a file the answer does not name has
// none to show.
TEST_F(ApacheDialogs, PropertiesAreTheResourcesOwnWhateverElseTheAnswerHolds) {
    // The scripted server answers this folder's depth-0 request with the whole folder.
    Settings("[sibling]\nserver=" + env["SCRIPTED_URL"] + "props-sibling/dir/\n");
    ASSERT_EQ(Names(u"\\sibling"), (std::set<std::string>{"locked.txt", "future.txt"})) << Logs();
    EXPECT_EQ(Properties(u"\\sibling\\future.txt"), ExecDone) << Logs();
    ASSERT_EQ(user.messages.size(), 1u) << Logs();
    // A negative length and a missing creation date are unknown; the German run says so in
    // its own words.
    const char* locale = std::getenv("LC_ALL");
    std::string unknown =
        locale != nullptr && std::string(locale).rfind("de", 0) == 0 ? "unbekannt" : "unknown";
    std::string shown = user.messages[0].substr(user.messages[0].find('|') + 1);
    std::vector<std::string> lines;
    std::stringstream in(shown);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line.substr(line.find(": ") + 2));
    ASSERT_EQ(lines.size(), 7u) << shown;
    EXPECT_EQ(lines[0], "future.txt");
    EXPECT_EQ(lines[3], unknown) << "not 18446744073709551611";
    EXPECT_EQ(lines[4].rfind("2021-03-04 ", 0), 0u) << lines[4];
    EXPECT_EQ(lines[5], unknown) << "not a day of 1601";
    // The locked sibling comes first in the answer, but its lock must not be shown for this file.
    EXPECT_EQ(lines[6], "-") << "the sibling's lock is not this file's";
    EXPECT_NE(Logs().find("Skipped a response for another resource: /props-sibling/dir/locked.txt"),
              std::string::npos)
        << Logs();

    // Only other resources in the answer: an error, no dialog.
    EXPECT_EQ(Properties(u"\\sibling\\ghost.txt"), ExecError);
    EXPECT_EQ(user.messages.size(), 1u);
}

}  // namespace
