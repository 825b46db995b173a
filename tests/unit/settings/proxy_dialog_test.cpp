// The proxy dialog on its own: one definition shown, edited and written.
#include "settings/proxy_dialog.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "fake_password_store.h"
#include "host/host_channel.h"
#include "platform/profile.h"
#include "plugin_state_guard.h"
#include "resources/dialog_ids.h"
#include "scripted_dialogs.h"
#include "settings/connection_settings.h"
#include "settings/password.h"
#include "system_proxy_text.h"
#include "temp_dir.h"

namespace vodarezazuv {
namespace {

using testsupport::Checked;
using testsupport::Dialog;
using testsupport::Enabled;
using testsupport::Text;
using testsupport::U16;
using testsupport::U8;
using testsupport::Visible;
using FakeStore = testsupport::FakePasswordStore;

// Each test writes an ini file, queues a script that plays the user's part, opens the dialog for
// one proxy number, and then reads the file back with Key.
class ProxyDialogTest : public ::testing::Test {
  protected:
    void SetUp() override {
        Host().request = nullptr;
        // There is no crypt callback by default, so the password store is unavailable unless a
        // test installs FakeStore.
        Host().crypt = nullptr;
        Host().masterPasswordSet = false;
        FakeStore::Reset();
        // The dialog works on this: section "c", the fixture's record and the temp file path.
        CurrentDialog() = {u"c", record.get(), path.c_str()};
    }
    int32_t Open(int32_t number, std::function<void(Dialog&)> script) {
        // The script is queued before RunProxyDialog so it is in place when the dialog opens; the
        // return value is the dialog's result, such as kDialogOk.
        ui.scripts.push_back(std::move(script));
        return RunProxyDialog(number);
    }
    std::string Key(const char16_t* section, const char16_t* key) {
        char16_t value[1024];
        ProfileGetString(section, key, u"<none>", value, 1024, path.c_str());
        return U8(value);
    }

    testsupport::PluginStateGuard saved;
    // Declaration order matters here: file is built from dir and path from file, so these members
    // must stay in this order.
    testsupport::TempDir dir;
    std::string file = dir.File("vodarezazuv.ini");
    std::u16string path = U16(file);
    std::unique_ptr<ConnectionSettings> record = std::make_unique<ConnectionSettings>();
    testsupport::ScriptedDialogs ui;
};

TEST_F(ProxyDialogTest, TheDefinitionsTypeDecidesTheRadioButtonAndTheFields) {
    testsupport::WriteFile(file,
                           "[proxy]\nproxytype=0\nproxyserver=kept\n"
                           "[proxy2]\nproxytype=2\nproxyserver=p:8080\nproxyuser=u\n"
                           "[proxy3]\nproxytype=9\n");
    struct Case {
        int32_t number;
        int32_t radio;
        bool server, credentials;  // enabled
    } cases[] = {
        {1, kIdProxyNone, false, false},
        {2, kIdProxyNamed, true, true},
        {3, kIdProxyAsSystem, false, true},  // a type of no meaning: the system's settings
        {4, kIdProxyAsSystem, false, true},  // no definition yet
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.number);
        // Types 0 and 2 select None and Named; the unknown type 9 and the missing [proxy4] both
        // fall back to the system option, which leaves only the credentials editable.
        Open(c.number, [&](Dialog& p) {
            EXPECT_TRUE(Checked(p, c.radio));
            EXPECT_EQ(p.Focus(), c.radio);
            EXPECT_EQ(Enabled(p, kIdProxyServer), c.server);
            EXPECT_EQ(Enabled(p, kIdProxyUser), c.credentials);
            EXPECT_EQ(Enabled(p, kIdProxyPassword), c.credentials);
            EXPECT_FALSE(Enabled(p, kIdProtectPassword)) << "no password store";
            p.UserClicks(kIdCancel);
        });
    }
}

TEST_F(ProxyDialogTest, OkWritesTheTypeAndKeepsTheTextsOfAProxyNoLongerUsed) {
    testsupport::WriteFile(
        file, "[proxy2]\nproxytype=2\nproxyserver=p:8080\nproxyuser=u\nproxypassword=067061\n");
    // Switching to None disables every field without clearing it: OK writes type 0 and leaves the
    // server, user and password as they were.
    int32_t result = Open(2, [](Dialog& p) {
        EXPECT_EQ(Text(p, kIdProxyServer), "p:8080");
        EXPECT_EQ(Text(p, kIdProxyUser), "u");
        p.UserClicks(kIdProxyAsSystem);
        EXPECT_FALSE(Enabled(p, kIdProxyServer));
        EXPECT_TRUE(Enabled(p, kIdProxyUser));
        p.UserClicks(kIdProxyNone);
        EXPECT_FALSE(Enabled(p, kIdProxyUser));
        EXPECT_FALSE(Enabled(p, kIdProxyPassword));
        // Help adds one message to ui.messages and leaves the dialog open.
        p.UserClicks(kIdProxyHelp);
        p.UserClicks(kIdOk);
    });
    EXPECT_EQ(result, kDialogOk);
    EXPECT_EQ(Key(u"proxy2", u"proxytype"), "0");
    EXPECT_EQ(Key(u"proxy2", u"proxyserver"), "p:8080");
    EXPECT_EQ(Key(u"proxy2", u"proxyuser"), "u");
    EXPECT_EQ(Key(u"proxy2", u"proxypassword"), "067061") << "written again as it was";
    ASSERT_EQ(ui.messages.size(), 1u);
    // The help names what this system takes as its proxy settings.
    EXPECT_EQ(ui.messages[0].rfind("Help|" SYSTEM_PROXY_HELP_TEXT, 0), 0u) << ui.messages[0];

    // An empty password removes the key.
    Open(2, [](Dialog& p) {
        // Named enables the password field so that it can be emptied.
        p.UserClicks(kIdProxyNamed);
        p.UserTypes(kIdProxyPassword, u"");
        p.UserClicks(kIdOk);
    });
    EXPECT_EQ(Key(u"proxy2", u"proxypassword"), "<none>");
}

TEST_F(ProxyDialogTest, TheProxyPasswordIsKeptInTheStoreUnderTheDefinitionsKey) {
    // With the callback installed, the protect box is enabled, and ticking it sends the password
    // to the store.
    Host().crypt = &FakeStore::Crypt;
    testsupport::WriteFile(file, "[proxy3]\nproxytype=2\nproxyserver=p\nproxyuser=u\n");
    Open(3, [](Dialog& p) {
        p.UserTypes(kIdProxyPassword, u"secret");
        p.UserClicks(kIdProtectPassword);
        p.UserClicks(kIdOk);
    });
    // The file keeps only the "!" marker; the store holds the text under proxy3$$pass, the key
    // ProxyStoreKey builds for number 3.
    EXPECT_EQ(Key(u"proxy3", u"proxypassword"), "!");
    EXPECT_EQ(FakeStore::kept["proxy3$$pass"], "secret");
    EXPECT_TRUE(Host().masterPasswordSet);

    // Locked: OK leaves the stored password alone.
    FakeStore::quietLoadFails = true;
    // While the quiet load fails, the dialog hides the field and the protect box behind Change
    // password; OK still saves the user but leaves "!" and the store untouched.
    Open(3, [](Dialog& p) {
        EXPECT_TRUE(Visible(p, kIdChangePassword));
        EXPECT_FALSE(Visible(p, kIdProxyPassword));
        EXPECT_FALSE(Visible(p, kIdProtectPassword));
        p.UserTypes(kIdProxyUser, u"v");
        p.UserClicks(kIdOk);
    });
    EXPECT_EQ(Key(u"proxy3", u"proxypassword"), "!");
    EXPECT_EQ(Key(u"proxy3", u"proxyuser"), "v");

    // Unlocked by "Change password...", a password without the box ticked is scrambled.
    Open(3, [](Dialog& p) {
        // The button loads the stored password even though quietLoadFails is still set, and shows
        // the box ticked; unticking it moves the password back into the file.
        p.UserClicks(kIdChangePassword);
        EXPECT_EQ(Text(p, kIdProxyPassword), "secret");
        EXPECT_TRUE(Checked(p, kIdProtectPassword));
        p.UserClicks(kIdProtectPassword);
        p.UserClicks(kIdOk);
    });
    char16_t scrambled[64];
    ScramblePassword(u"secret", scrambled, 64);
    // The expected value comes from ScramblePassword's own output, not from fixed digits.
    EXPECT_EQ(Key(u"proxy3", u"proxypassword"), U8(scrambled));
}

}  // namespace
}  // namespace vodarezazuv
