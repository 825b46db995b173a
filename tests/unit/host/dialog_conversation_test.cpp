// Dialogs as a conversation through the host's request callback, here the connection and
// proxy dialogs: which questions come in which order with which request types, and how each
// answer acts on the dialog.
#include "host/dialog_conversation.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "host/host_channel.h"
#include "platform/profile.h"
#include "plugin_state_guard.h"
#include "settings/connection_dialog.h"
#include "settings/password.h"
#include "system_proxy_text.h"
#include "temp_dir.h"

namespace vodarezazuv {
namespace {

using testsupport::ReadFile;
using testsupport::U16;
using testsupport::U8;

constexpr char kSettingsList[] =
    "Enter the numbers of the settings to change (a number followed by ? shows its help), then "
    "OK to save or Cancel:";

// The host: records every request as "type text" (first line of the text only, with the
// buffer's text in brackets) and answers text questions from `texts` by that first line
// (kept as they come otherwise), the list of settings with the answers of `listAnswers` in
// turn and then as offered, yes/no questions yes for the texts in `yes`, OK/Cancel with
// `ok`; a text question in `cancel` is cancelled.
struct AskingHost {
    static inline std::vector<std::string> transcript;
    static inline std::vector<std::string> fullTexts;
    static inline std::map<std::string, std::string> texts;
    static inline std::vector<std::string> listAnswers;
    static inline std::set<std::string> yes, cancel;
    static inline bool ok = true;

    static void Reset() {
        transcript.clear();
        fullTexts.clear();
        texts.clear();
        listAnswers.clear();
        yes.clear();
        cancel.clear();
        ok = true;
    }
    static int32_t Request(int32_t, int32_t type, char16_t* title, char16_t* text, char16_t* buffer,
                           int32_t size) {
        std::string full = U8(text);
        std::string first = full.substr(0, full.find('\n'));
        std::string line = std::to_string(type) + " " + first;
        if (buffer != nullptr)
            line += " [" + U8(buffer) + "]";
        transcript.push_back(line);
        fullTexts.push_back(full);
        EXPECT_FALSE(U8(title).empty());
        switch (type) {
            case AskYesNo:
                return yes.count(first) != 0 ? 1 : 0;
            case AskOkCancel:
                return ok ? 1 : 0;
            case ShowMessage:
                return 1;
            default:
                break;
        }
        EXPECT_EQ(size, 259);
        if (cancel.count(first) != 0)
            return 0;
        auto answer = texts.find(first);
        if (first == kSettingsList && !listAnswers.empty()) {
            Write(listAnswers.front(), buffer);
            listAnswers.erase(listAnswers.begin());
        } else if (answer != texts.end()) {
            Write(answer->second, buffer);
        }
        return 1;
    }
    static void Write(const std::string& text, char16_t* buffer) {
        {
            std::u16string value = U16(text);
            value.copy(buffer, value.size());
            buffer[value.size()] = 0;
        }
    }
};

class DialogConversationTest : public ::testing::Test {
  protected:
    void SetUp() override {
        AskingHost::Reset();
        vodarezazuv::Host().request = &AskingHost::Request;
        vodarezazuv::Host().crypt = nullptr;
        testsupport::WriteFile(presetsFile, "Apache,http://apache/dav/,0,1,0,0,0\r");
    }
    int32_t Edit(const char16_t* name) {
        auto record = std::make_unique<ConnectionSettings>();
        CurrentDialog() = {name, record.get(), path.c_str()};
        LoadConnectionSettings(name, *record);
        return RunConnectionDialog(name, *record, path.c_str(), presets.c_str());
    }
    std::string Key(const char16_t* section, const char16_t* key) {
        char16_t value[1024];
        ProfileGetString(section, key, u"<none>", value, 1024, path.c_str());
        return U8(value);
    }

    testsupport::PluginStateGuard saved;
    testsupport::TempDir dir;
    std::string file = dir.File("vodarezazuv.ini");
    std::u16string path = U16(file);
    std::string presetsFile = dir.File("ferrit.inc");
    std::u16string presets = U16(presetsFile);
};

TEST_F(DialogConversationTest, TheFieldsComeFirstThenOneListOfEverySettingWithItsValue) {
    AskingHost::texts = {{"Load default settings for:", "1"},
                         {"Connect to: (server/path or server:port/path)", "https://apache/dav/"},
                         {"User name:", "u"},
                         {"Password:", "pw"}};
    EXPECT_EQ(Edit(u"new"), kDialogOk);
    EXPECT_EQ(AskingHost::transcript,
              (std::vector<std::string>{
                  "0 Load default settings for: [0]",
                  // The preset filled the server field; the question shows it.
                  "7 Connect to: (server/path or server:port/path) [http://apache/dav/]",
                  "1 User name: []",
                  "2 Password: []",
                  // Offered as the answer: OK.
                  std::string("0 ") + kSettingsList + " [OK]",
              }));
    EXPECT_EQ(AskingHost::fullTexts[0],
              "Load default settings for:\n0: <Choose new server type from list>\n1: Apache");
    // No password store: the protect box is disabled and not listed; no help button of its
    // own, nothing disabled (the certificates); ">>" named for what it does.
    EXPECT_EQ(AskingHost::fullTexts[4],
              std::string(kSettingsList) +
                  "\n1: Load default settings for: Apache"
                  "\n2: Connect to: (server/path or server:port/path): https://apache/dav/"
                  "\n3: User name: u"
                  "\n4: Password: (set)"
                  "\n5: Secure server (via SSL): off"
                  "\n6: Send/Receive accents in URLs as UTF-8 Unicode: on (?)"
                  "\n7: Use multi-step upload method (recommended): on (?)"
                  "\n8: Use three step upload method (required for Microsoft IIS): off (?)"
                  "\n9: Delete remote file before upload (for 1und1 server): off (?)"
                  "\n10: Detailed log (for finding errors): off"
                  "\n11: Use '/' as ending char for directories (if rename/delete fails).: off"
                  "\n12: Keep modification dates (Nextcloud, ownCloud): off (?)"
                  "\n13: Proxy settings: " SYSTEM_PROXY_TEXT
                  ""
                  "\n14: Change the chosen proxy..."
                  "\n15: Delete last proxy");
    EXPECT_EQ(Key(u"new", u"server"), "https://apache/dav/");
    EXPECT_EQ(Key(u"new", u"utf8urls"), "1") << "from the preset";
    EXPECT_EQ(Key(u"new", u"user"), "u");
}

// Numbers turn check boxes over, ask fields and lists, show help; each round lists the
// settings as they are now.
TEST_F(DialogConversationTest, TheNumbersChosenChangeTheirSettingsAndTheListComesAgain) {
    testsupport::WriteFile(file, "[c]\nserver=s\nuser=u\nproxynr=0\n");
    AskingHost::listAnswers = {"5, 7", "8?", "3 12"};
    AskingHost::texts = {{"User name:", "other"}, {"Requires Client Certificate:", "0"}};
    EXPECT_EQ(Edit(u"c"), kDialogOk);
    std::vector<std::string> after(AskingHost::transcript.begin() + 4,
                                   AskingHost::transcript.end());
    EXPECT_EQ(after, (std::vector<std::string>{
                         std::string("0 ") + kSettingsList + " [OK]",
                         std::string("0 ") + kSettingsList + " [OK]",
                         // Its help box is the host's message.
                         "8 On some servers, upload fails when a file with the same name "
                         "already exists. With this option, the remote file is deleted before "
                         "the new file is uploaded. On other servers, this has the effect that "
                         "the deleted file is sent to the server's recycle bin.",
                         std::string("0 ") + kSettingsList + " [OK]",
                         "1 User name: [other]",
                         "0 Requires Client Certificate: []",
                         std::string("0 ") + kSettingsList + " [OK]",
                     }));
    // SSL on brings the certificate list in; multi-step off takes the three-step box out.
    const std::string& second = AskingHost::fullTexts[5];
    EXPECT_NE(second.find("\n5: Secure server (via SSL): on\n"), std::string::npos) << second;
    EXPECT_NE(second.find("\n7: Use multi-step upload method (recommended): off (?)\n"
                          "8: Delete remote file before upload (for 1und1 server): off (?)\n"),
              std::string::npos)
        << second;
    EXPECT_NE(second.find("\n12: Requires Client Certificate: (none)\n"), std::string::npos)
        << second;
    EXPECT_EQ(second.find("three step"), std::string::npos) << second;
    EXPECT_EQ(Key(u"c", u"ssl"), "1");
    EXPECT_EQ(Key(u"c", u"multistepupload"), "0");
    EXPECT_EQ(Key(u"c", u"user"), "other");
}

TEST_F(DialogConversationTest, AListThatOffersNoChoiceIsNotAsked) {
    // Without a presets file the list holds its message alone, chosen already.
    std::filesystem::remove(presetsFile);
    AskingHost::ok = false;
    Edit(u"c");
    ASSERT_FALSE(AskingHost::transcript.empty());
    EXPECT_EQ(AskingHost::transcript[0], "7 Connect to: (server/path or server:port/path) []");
    EXPECT_EQ(AskingHost::fullTexts.back().find("Load default settings"), std::string::npos);
}

// The list ends with OK or Cancel, in full or by their first letter, or when the host
// cancels it; an answer that names no setting changes nothing and asks again.
TEST_F(DialogConversationTest, TheListEndsWithOkOrCancelAndUnknownAnswersChangeNothing) {
    struct Case {
        std::vector<std::string> answers;
        int32_t result;
    };
    const Case cases[] = {
        {{"ok"}, kDialogOk},
        {{" o "}, kDialogOk},
        {{""}, kDialogOk},
        {{"Cancel"}, kDialogCancel},
        {{"c"}, kDialogCancel},
        {{"x", "99", "0", "5 x", "10?", "-1", "OKAY", "c"}, kDialogCancel},
        {{"x", "99", "0", "5 x", "10?", "-1", "OKAY", "OK"}, kDialogOk},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answers.front() + " ... " + c.answers.back());
        AskingHost::Reset();
        testsupport::WriteFile(file, "[c]\nserver=s\n");
        AskingHost::texts = {{"User name:", "changed"}};
        AskingHost::listAnswers = c.answers;
        EXPECT_EQ(Edit(u"c"), c.result);
        EXPECT_EQ(AskingHost::transcript.size(), 4 + c.answers.size());
        EXPECT_EQ(Key(u"c", u"user"), c.result == kDialogOk ? "changed" : "<none>");
        EXPECT_EQ(Key(u"c", u"ssl"), "<none>");
        EXPECT_EQ(Key(u"c", u"server"), "s");
    }
}

TEST_F(DialogConversationTest, ACancelledQuestionWritesNothing) {
    testsupport::WriteFile(file, "[c]\nserver=s\n");
    AskingHost::texts = {{"User name:", "changed"}};
    AskingHost::cancel = {"Password:"};
    EXPECT_EQ(Edit(u"c"), kDialogCancel);
    EXPECT_EQ(AskingHost::transcript.back(), "2 Password: []") << "nothing asked after a cancel";

    AskingHost::Reset();
    AskingHost::texts = {{"User name:", "changed"}};
    AskingHost::cancel = {kSettingsList};
    EXPECT_EQ(Edit(u"c"), kDialogCancel);
    EXPECT_EQ(ReadFile(file), "[c]\nserver=s\n");
}

TEST_F(DialogConversationTest, AChoiceThatNamesNoEntryLeavesTheListAsItWas) {
    testsupport::WriteFile(file, "[c]\nserver=s\nproxynr=1\n");
    for (const char* answer : {"", "x", "9", "-1", "1 2"}) {
        SCOPED_TRACE(answer);
        AskingHost::Reset();
        AskingHost::listAnswers = {"1 12"};  // the presets, the proxy
        AskingHost::texts = {{"Proxy settings:", answer}, {"Load default settings for:", answer}};
        Edit(u"c");
        EXPECT_EQ(Key(u"c", u"proxynr"), "1");
        EXPECT_EQ(Key(u"c", u"server"), "s");
    }
}

// A preset's pattern is filled from the answers; anything that is not a host alone stays as
// typed.
TEST_F(DialogConversationTest, APresetsPatternIsFilledFromTheServerAndUserTyped) {
    testsupport::WriteFile(presetsFile,
                           "Cloud,https://server/remote.php/dav/files/USER/,1,1,0,0,0\r"
                           "Port,http://server:8080/dav/,0,1,0,0,0\r"
                           "Fixed,https://dav.example.com/USERS/,1,1,0,0,0\r");
    struct Case {
        std::string preset, server, user, stored;
    };
    const Case cases[] = {
        {"1", "cloud.example.com", "alice",
         "https://cloud.example.com/remote.php/dav/files/alice/"},
        {"1", "cloud.example.com/", "", "https://cloud.example.com/remote.php/dav/files/USER/"},
        {"1", "http://cloud:81", "bob", "http://cloud:81/remote.php/dav/files/bob/"},
        {"1", "cloud.example.com/dav/", "alice", "cloud.example.com/dav/"},
        {"1", "", "alice", "https://server/remote.php/dav/files/alice/"},
        {"2", "nas", "u", "http://nas:8080/dav/"},
        {"2", "nas:9090", "u", "http://nas:9090/dav/"},
        {"3", "", "alice", "https://dav.example.com/USERS/"},
        {"3", "other.example.com", "alice", "other.example.com"},
    };
    char16_t name[] = u"new0";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.preset + " " + c.server + " " + c.user);
        ++name[3];  // a new connection each time, whose user is the one answered
        AskingHost::Reset();
        AskingHost::texts = {{"Load default settings for:", c.preset}, {"User name:", c.user}};
        if (!c.server.empty())
            AskingHost::texts["Connect to: (server/path or server:port/path)"] = c.server;
        EXPECT_EQ(Edit(name), kDialogOk);
        EXPECT_EQ(Key(name, u"server"), c.stored);
    }
}

TEST_F(DialogConversationTest, AddingAProxyIsANestedConversation) {
    testsupport::WriteFile(file, "[c]\nserver=s\n");
    AskingHost::listAnswers = {"13", "1?"};         // the connection's proxy, the proxy's help
    AskingHost::texts = {{"Proxy settings:", "2"},  // "Add new proxy...", then the proxy dialog's
                         {"Proxy settings", "2"},   // radio buttons: "Other proxy:"
                         {"Other proxy:", "squid:3128"},
                         {"Proxy user name:", "pu"},
                         {"Proxy password:", "pp"}};
    EXPECT_EQ(Edit(u"c"), kDialogOk);
    std::vector<std::string> nested(AskingHost::transcript.begin() + 5,
                                    AskingHost::transcript.begin() + 13);
    EXPECT_EQ(nested, (std::vector<std::string>{
                          "0 Proxy settings: [1]",
                          "0 Proxy settings [0]",
                          "7 Other proxy: []",
                          "1 Proxy user name: []",
                          "5 Proxy password: []",
                          std::string("0 ") + kSettingsList + " [OK]",
                          "8 " SYSTEM_PROXY_HELP_TEXT " Alternatively, "
                          "you can choose to connect directly, or to define your own "
                          "proxy(:port). If your proxy requires username/password, you need to "
                          "enter them here.",
                          std::string("0 ") + kSettingsList + " [OK]",
                      }));
    // Each list names its entries once.
    EXPECT_EQ(AskingHost::fullTexts[5],
              "Proxy settings:\n0: No proxy (direct connection)\n1: " SYSTEM_PROXY_TEXT
              "\n2: Add new proxy...");
    EXPECT_EQ(AskingHost::fullTexts[6],
              "Proxy settings\n0: " SYSTEM_PROXY_TEXT "\n1: No proxy\n2: Other proxy:");
    EXPECT_EQ(AskingHost::fullTexts[10],
              std::string(kSettingsList) +
                  "\n1: Proxy settings: Other proxy (?)\n2: Other proxy: squid:3128"
                  "\n3: Proxy user name: pu\n4: Proxy password: (set)");
    EXPECT_EQ(Key(u"c", u"proxynr"), "2");
    EXPECT_EQ(Key(u"proxy2", u"proxyserver"), "squid:3128");
    EXPECT_EQ(Key(u"proxy2", u"proxyuser"), "pu");
}

}  // namespace
}  // namespace vodarezazuv
