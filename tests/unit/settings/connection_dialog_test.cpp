// The connection dialog as a user drives it, control by control: what it shows for a
// record, the rules between its controls, and the keys it writes on OK.
#include "settings/connection_dialog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "fake_password_store.h"
#include "host/host_channel.h"
#include "platform/certificate_store.h"
#include "platform/profile.h"
#include "plugin_state_guard.h"
#include "resources/dialog_ids.h"
#include "scripted_dialogs.h"
#include "settings/password.h"
#include "temp_dir.h"
#ifndef _WIN32
#include "test_certificates.h"
#endif
#include "system_proxy_text.h"
#include "util/base64.h"

namespace vodarezazuv {
namespace {

using testsupport::Checked;
using testsupport::Dialog;
using testsupport::Enabled;
using testsupport::Entries;
using testsupport::ReadFile;
using testsupport::Text;
using testsupport::U16;
using testsupport::U8;
using testsupport::Visible;
using testsupport::WriteFile;

using FakeStore = testsupport::FakePasswordStore;

std::string Scrambled(const char16_t* password) {
    char16_t out[1024];
    EXPECT_EQ(ScramblePassword(password, out, 1024), ScrambleResult::Done);
    return U8(out);
}

class ConnectionDialogTest : public ::testing::Test {
  protected:
    void SetUp() override {
        Host().request = nullptr;
        Host().crypt = nullptr;
        Host().masterPasswordSet = false;
        FakeStore::Reset();
        WriteFile(presetsFile,
                  "Apache,http://apache/dav/,0,1,0,0,0\rNginx,http://nginx/,0,1,0,0,1\r");
    }
    void UseStore() { Host().crypt = &FakeStore::Crypt; }
    void Settings(const std::string& text) { WriteFile(file, text); }

    // Opens the dialog for connection name as EditConnection does, the script acting on it
    // (the scripts already queued are for the dialogs it opens); the record afterwards in
    // *out.
    int32_t Edit(const char16_t* name, std::function<void(Dialog&)> script,
                 ConnectionSettings* out = nullptr) {
        ui.scripts.push_front(std::move(script));
        auto record = std::make_unique<ConnectionSettings>();
        CurrentDialog() = {name, record.get(), path.c_str()};
        LoadConnectionSettings(name, *record);
        int32_t result = RunConnectionDialog(name, *record, path.c_str(), presets.c_str());
        if (out != nullptr)
            *out = *record;
        return result;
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
    testsupport::ScriptedDialogs ui;
};

TEST_F(ConnectionDialogTest, ANewConnectionStartsFromTheDefaultsAndOkWritesItsKeysInOrder) {
    int32_t result = Edit(u"new", [](Dialog& d) {
        EXPECT_EQ(d.Focus(), kIdServer);
        EXPECT_EQ(Entries(d, kIdPresets), "[<Choose new server type from list>]|Apache|Nginx");
        EXPECT_TRUE(Checked(d, kIdMultiStepUpload)) << "multi-step upload is the default";
        EXPECT_TRUE(Enabled(d, kIdThreeStepUpload));
        EXPECT_FALSE(Enabled(d, kIdCertificates));
        EXPECT_FALSE(Enabled(d, kIdProtectPassword)) << "no password store";
        EXPECT_EQ(Entries(d, kIdProxyList),
                  "No proxy (direct connection)|[1: " SYSTEM_PROXY_TEXT "]|Add new proxy...");
        d.UserTypes(kIdServer, u"  http://h/dav/ ");
        d.UserTypes(kIdUser, u"u");
        d.UserTypes(kIdPassword, u"pw");
        d.UserClicks(kIdOk);
    });
    EXPECT_EQ(result, kDialogOk);
    EXPECT_EQ(ReadFile(file), "[new]\nserver=http://h/dav/\nuser=u\nproxynr=1\npassword=" +
                                  Scrambled(u"pw") + "\n");
    EXPECT_EQ(ui.opened, std::vector<int32_t>{kDialogConnection});
}

TEST_F(ConnectionDialogTest, AnExistingConnectionIsShownAndOkWritesWhatTheBoxesSay) {
    Settings(
        "[proxy2]\nproxytype=0\n"
        "[full]\nserver=https://dav.example/dav\nuser=alice\npassword=" +
        Scrambled(u"secret") +
        "\nssl=1\nssl_cert_issuer=Alice\nssl_cert_serial=AQID\nutf8urls=1\n3stepupload=1\n"
        "multistepupload=0\ndeletebeforeupload=1\ndetailedlog=1\napacheDirWithSlash=1\n"
        "proxynr=2\n");
    ConnectionSettings record{};
    int32_t result = Edit(
        u"full",
        [](Dialog& d) {
            EXPECT_EQ(Text(d, kIdServer), "https://dav.example/dav");
            EXPECT_EQ(Text(d, kIdUser), "alice");
            EXPECT_EQ(Text(d, kIdPassword), "secret");
            EXPECT_EQ(d.Focus(), kIdPassword);
            for (int32_t id : {kIdSsl, kIdUtf8Urls, kIdThreeStepUpload, kIdDeleteBeforeUpload,
                               kIdDetailedLog, kIdDirWithSlash})
                EXPECT_TRUE(Checked(d, id)) << id;
            EXPECT_FALSE(Checked(d, kIdMultiStepUpload));
            EXPECT_FALSE(Enabled(d, kIdThreeStepUpload)) << "only with multi-step upload";
            EXPECT_TRUE(Enabled(d, kIdCertificates));
            EXPECT_EQ(Entries(d, kIdProxyList),
                      "No proxy (direct connection)|1: " SYSTEM_PROXY_TEXT
                      "|"
                      "[2: No proxy (direct connection)]|Add new proxy...");
            // Unticking SSL disables the certificates at once; OK then drops the choice.
            d.UserClicks(kIdSsl);
            EXPECT_FALSE(Enabled(d, kIdCertificates));
            d.UserClicks(kIdMultiStepUpload);
            EXPECT_TRUE(Enabled(d, kIdThreeStepUpload));
            d.UserClicks(kIdDetailedLog);
            d.UserChooses(kIdProxyList, 0);
            d.UserClicks(kIdOk);
        },
        &record);
    EXPECT_EQ(result, kDialogOk);
    EXPECT_EQ(ReadFile(file),
              "[proxy2]\nproxytype=0\n[full]\nserver=https://dav.example/dav\nuser=alice\n"
              "password=" +
                  Scrambled(u"secret") +
                  "\nutf8urls=1\n3stepupload=1\ndeletebeforeupload=1\napacheDirWithSlash=1\n"
                  "proxynr=0\n");
    EXPECT_EQ(record.ssl, 0);
    EXPECT_EQ(record.requestFlags, 0u);
    EXPECT_EQ(record.proxytype, 0);
}

// Every box turned away from its default: each key is written, "1" for a ticked box and
// "0" for the one that is ticked by default, in the order existing files have them. Turned
// back (in reverse, as the three-step box needs multi-step upload), every key goes again.
TEST_F(ConnectionDialogTest, EveryBoxAwayFromItsDefaultWritesItsKeyInTheFilesOrder) {
    std::vector<int32_t> boxes = {kIdSsl,
                                  kIdUtf8Urls,
                                  kIdThreeStepUpload,
                                  kIdMultiStepUpload,
                                  kIdDeleteBeforeUpload,
                                  kIdDetailedLog,
                                  kIdDirWithSlash};
    auto clickAll = [&](Dialog& d) {
        for (int32_t id : boxes)
            d.UserClicks(id);
        d.UserClicks(kIdOk);
    };
    Settings("[other]\nserver=o\n");
    Edit(u"new", [&](Dialog& d) {
        d.UserTypes(kIdServer, u"https://h/");
        d.UserTypes(kIdUser, u"u");
        clickAll(d);
    });
    EXPECT_EQ(ReadFile(file),
              "[other]\nserver=o\n[new]\nserver=https://h/\nuser=u\nssl=1\nutf8urls=1\n"
              "3stepupload=1\nmultistepupload=0\ndeletebeforeupload=1\ndetailedlog=1\n"
              "apacheDirWithSlash=1\nproxynr=1\npassword=\n");

    std::reverse(boxes.begin(), boxes.end());
    ConnectionSettings record{};
    Edit(u"new", clickAll, &record);
    EXPECT_EQ(ReadFile(file),
              "[other]\nserver=o\n[new]\nserver=https://h/\nuser=u\nproxynr=1\npassword=\n");
    EXPECT_TRUE(record.multistepupload);
    EXPECT_EQ(record.requestFlags, 0u);
}

TEST_F(ConnectionDialogTest, TheThreeStepBoxFollowsMultiStepUploadButKeepsItsMark) {
    Edit(u"c", [](Dialog& d) {
        d.UserTypes(kIdServer, u"s");
        d.UserClicks(kIdThreeStepUpload);
        d.UserClicks(kIdMultiStepUpload);
        EXPECT_FALSE(Enabled(d, kIdThreeStepUpload));
        EXPECT_TRUE(Checked(d, kIdThreeStepUpload));
        d.UserClicks(kIdOk);
    });
    EXPECT_EQ(Key(u"c", u"3stepupload"), "1");
    EXPECT_EQ(Key(u"c", u"multistepupload"), "0");
}

TEST_F(ConnectionDialogTest, APresetSetsTheServerOnlyUntilTheUserTypedOne) {
    Settings("[c]\nserver=http://loaded/\n");
    Edit(u"c", [](Dialog& d) {
        // Loading the record into the field is no edit of the user's.
        d.UserChooses(kIdPresets, 1);
        EXPECT_EQ(Text(d, kIdServer), "http://apache/dav/");
        EXPECT_TRUE(Checked(d, kIdUtf8Urls));
        // Nor is a preset's own change: the next preset still sets the server.
        d.UserChooses(kIdPresets, 2);
        EXPECT_EQ(Text(d, kIdServer), "http://nginx/");
        EXPECT_TRUE(Checked(d, kIdDirWithSlash));
        d.UserTypes(kIdServer, u"http://typed/");
        d.UserChooses(kIdPresets, 1);
        EXPECT_EQ(Text(d, kIdServer), "http://typed/");
        EXPECT_FALSE(Checked(d, kIdDirWithSlash)) << "the other settings follow the preset";
        d.UserClicks(kIdCancel);
    });
}

TEST_F(ConnectionDialogTest, TheProtectBoxKeepsThePasswordInTheHostsStore) {
    UseStore();
    for (bool saveFails : {false, true}) {
        SCOPED_TRACE(saveFails ? "the store refuses" : "the store keeps it");
        FakeStore::saveFails = saveFails;
        Host().masterPasswordSet = false;
        Settings("[c]\nserver=s\npassword=" + Scrambled(u"old") + "\n");
        Edit(u"c", [](Dialog& d) {
            EXPECT_TRUE(Enabled(d, kIdProtectPassword));
            EXPECT_FALSE(Checked(d, kIdProtectPassword));
            d.UserTypes(kIdPassword, u"new");
            d.UserClicks(kIdProtectPassword);
            d.UserClicks(kIdOk);
        });
        EXPECT_EQ(Key(u"c", u"password"), saveFails ? "<none>" : "!");
        EXPECT_EQ(FakeStore::calls.back(), "1 c");
        EXPECT_TRUE(Host().masterPasswordSet) << "after any attempt to save";
    }
    EXPECT_EQ(FakeStore::kept["c"], "new");

    // An empty password with the master password set: the box starts ticked, and an empty
    // password is never stored.
    FakeStore::calls.clear();
    Settings("[e]\nserver=s\n");
    Edit(u"e", [](Dialog& d) {
        EXPECT_TRUE(Checked(d, kIdProtectPassword));
        d.UserClicks(kIdOk);
    });
    EXPECT_EQ(Key(u"e", u"password"), "");
    EXPECT_TRUE(FakeStore::calls.empty());
}

TEST_F(ConnectionDialogTest, AStoredPasswordLoadsQuietlyOrLocksThePasswordArea) {
    UseStore();
    FakeStore::kept["c"] = "stored";
    Settings("[c]\nserver=s\nuser=u\npassword=!\n");
    Edit(u"c", [](Dialog& d) {
        EXPECT_EQ(Text(d, kIdPassword), "stored");
        EXPECT_TRUE(Checked(d, kIdProtectPassword));
        EXPECT_FALSE(Visible(d, kIdChangePassword));
        d.UserClicks(kIdCancel);
    });
    EXPECT_EQ(FakeStore::calls, std::vector<std::string>{"3 c"});

    // The store is locked by its master password: "Change password..." stands in for the
    // field, and OK leaves the stored password alone.
    FakeStore::quietLoadFails = true;
    FakeStore::calls.clear();
    Edit(u"c", [](Dialog& d) {
        EXPECT_FALSE(Visible(d, kIdPassword));
        EXPECT_FALSE(Visible(d, kIdProtectPassword));
        EXPECT_TRUE(Visible(d, kIdChangePassword));
        EXPECT_EQ(d.Focus(), kIdChangePassword);
        d.UserTypes(kIdUser, u"v");
        d.UserClicks(kIdOk);
    });
    EXPECT_EQ(Key(u"c", u"password"), "!");
    EXPECT_EQ(Key(u"c", u"user"), "v");
    EXPECT_EQ(FakeStore::calls, std::vector<std::string>{"3 c"}) << "nothing saved";

    // "Change password..." asks the store (which may ask for the master password).
    FakeStore::calls.clear();
    Edit(u"c", [](Dialog& d) {
        d.UserClicks(kIdChangePassword);
        EXPECT_TRUE(Visible(d, kIdPassword));
        EXPECT_FALSE(Visible(d, kIdChangePassword));
        EXPECT_EQ(Text(d, kIdPassword), "stored");
        EXPECT_TRUE(Checked(d, kIdProtectPassword));
        d.UserTypes(kIdPassword, u"changed");
        d.UserClicks(kIdOk);
    });
    EXPECT_EQ(FakeStore::calls, (std::vector<std::string>{"3 c", "2 c", "1 c"}));
    EXPECT_EQ(FakeStore::kept["c"], "changed");
}

// A password whose scrambled form would not read back is never written in that form.
TEST_F(ConnectionDialogTest, APasswordTheFileCannotHoldGoesToTheStoreOrIsNotSaved) {
    std::u16string tooLong(87, u'x');
    std::u16string longest(86, u'x');
    struct Case {
        const char* what;
        std::u16string password;
        bool store;
        std::string written;  // "!", "<scrambled>" or "<none>"
        bool told;
    } cases[] = {
        {"87 characters, with a store", tooLong, true, "!", false},
        {"Cyrillic, with a store", u"\u043f\u0430\u0440\u043e\u043b\u044c", true, "!", false},
        {"87 characters, no store", tooLong, false, "<none>", true},
        {"Cyrillic, no store", u"\u043f\u0430\u0440\u043e\u043b\u044c", false, "<none>", true},
        {"86 characters, no store", longest, false, "<scrambled>", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Host().crypt = c.store ? &FakeStore::Crypt : nullptr;
        FakeStore::kept.clear();
        ui.messages.clear();
        Settings("[c]\nserver=s\nuser=u\npassword=" + Scrambled(u"old") + "\n");
        Edit(u"c", [&](Dialog& d) {
            d.UserTypes(kIdPassword, c.password.c_str());
            d.UserClicks(kIdOk);  // the protect box stays unticked
        });
        std::string expected =
            c.written == "<scrambled>" ? Scrambled(c.password.c_str()) : c.written;
        EXPECT_EQ(Key(u"c", u"password"), expected);
        EXPECT_EQ(FakeStore::kept.count("c"), c.store ? 1u : 0u);
        ASSERT_EQ(ui.messages.size(), c.told ? 1u : 0u);
        if (c.told) {
            EXPECT_EQ(ui.messages[0].rfind("Error|The password is too long", 0), 0u);
        }
    }
}

TEST_F(ConnectionDialogTest, TheQuickConnectionOpensEmptyAndWritesNothing) {
    Settings("[proxy2]\nproxytype=0\n[Quick connection]\nserver=from-file\nuser=x\n");
    std::string before = ReadFile(file);
    ConnectionSettings record{};
    int32_t result = Edit(
        kQuickConnectionName,
        [](Dialog& d) {
            EXPECT_EQ(d.Focus(), kIdServer);
            EXPECT_EQ(Text(d, kIdServer), "");
            EXPECT_FALSE(Checked(d, kIdMultiStepUpload)) << "every box unticked";
            EXPECT_EQ(Entries(d, kIdProxyList), "") << "no proxy list";
            d.UserTypes(kIdServer, u"https://quick/dav/");
            d.UserTypes(kIdUser, u"q");
            d.UserTypes(kIdPassword, u"p");
            d.UserClicks(kIdSsl);
            d.UserClicks(kIdOk);
        },
        &record);
    EXPECT_EQ(result, kDialogOk);
    EXPECT_EQ(ReadFile(file), before);
    EXPECT_EQ(U8(record.server), "https://quick/dav/");
    EXPECT_EQ(U8(record.user), "q");
    EXPECT_EQ(U8(record.password), "p");
    EXPECT_EQ(record.ssl, 1);
    EXPECT_EQ(record.requestFlags, kSecureRequestFlags);
    EXPECT_EQ(record.proxynr, 0);
    EXPECT_EQ(record.proxytype, 0);
}

TEST_F(ConnectionDialogTest, CancelAndAFileThatCannotBeWrittenLeaveEverythingAsItWas) {
    Settings("[c]\nserver=s\n");
    EXPECT_EQ(Edit(u"c",
                   [](Dialog& d) {
                       d.UserTypes(kIdServer, u"changed");
                       d.UserClicks(kIdCancel);
                   }),
              kDialogCancel);
    EXPECT_EQ(ReadFile(file), "[c]\nserver=s\n");

    // A section name with a blank at its end cannot be written faithfully.
    EXPECT_EQ(Edit(u"c ",
                   [](Dialog& d) {
                       d.UserTypes(kIdServer, u"x");
                       d.UserClicks(kIdOk);
                   }),
              kDialogCancel);
    EXPECT_EQ(ReadFile(file), "[c]\nserver=s\n");
    EXPECT_EQ(ui.messages, std::vector<std::string>{
                               "Error|The settings could not be written to the settings file."});
}

TEST_F(ConnectionDialogTest, TheHelpButtonsShowTheirTexts) {
    Edit(u"c", [](Dialog& d) {
        for (int32_t id : {kIdThreeStepHelp, kIdUtf8Help, kIdDeleteBeforeHelp, kIdMultiStepHelp})
            d.UserClicks(id);
        d.UserClicks(kIdCancel);
    });
    ASSERT_EQ(ui.messages.size(), 4u);
    EXPECT_EQ(ui.messages[0].rfind("Help|Normally the WebDAV plugin uses a two step", 0), 0u);
    EXPECT_EQ(ui.messages[1].rfind("Help|Some WebDAV servers expect accents", 0), 0u);
    EXPECT_EQ(ui.messages[2].rfind("Help|On some servers, upload fails", 0), 0u);
    EXPECT_EQ(ui.messages[3].rfind("Help|\"Normally the WebDAV plugin", 0), 0u);
}

class ProxyChoiceTest : public ConnectionDialogTest {};

TEST_F(ProxyChoiceTest, AddNewProxyOpensTheProxyDialogForTheNextNumber) {
    Settings("[c]\nserver=s\nproxynr=1\n");
    ui.scripts.push_back([](Dialog& p) {
        // Definition 2 does not exist yet: the system's proxy, nothing to type.
        EXPECT_TRUE(Checked(p, kIdProxyAsSystem));
        EXPECT_EQ(p.Focus(), kIdProxyAsSystem);
        EXPECT_FALSE(Enabled(p, kIdProxyServer));
        p.UserClicks(kIdProxyNamed);
        EXPECT_EQ(p.Focus(), kIdProxyServer);
        p.UserTypes(kIdProxyServer, u"squid:3128");
        p.UserTypes(kIdProxyUser, u"pu");
        p.UserTypes(kIdProxyPassword, u"pp");
        p.UserClicks(kIdOk);
    });
    Edit(u"c", [](Dialog& d) {
        d.UserChooses(kIdProxyList, 2);
        EXPECT_EQ(Entries(d, kIdProxyList), "No proxy (direct connection)|1: " SYSTEM_PROXY_TEXT
                                            "|[2: squid:3128]|"
                                            "Add new proxy...");
        d.UserClicks(kIdOk);
    });
    EXPECT_EQ(ui.opened, (std::vector<int32_t>{kDialogConnection, kDialogProxy}));
    EXPECT_EQ(Key(u"c", u"proxynr"), "2");
    EXPECT_EQ(Key(u"proxy2", u"proxytype"), "2");
    EXPECT_EQ(Key(u"proxy2", u"proxyserver"), "squid:3128");
    EXPECT_EQ(Key(u"proxy2", u"proxyuser"), "pu");
    EXPECT_EQ(Key(u"proxy2", u"proxypassword"), Scrambled(u"pp"));
}

TEST_F(ProxyChoiceTest, ACancelledNewProxyLeavesADirectConnectionShownAndKept) {
    Settings("[c]\nserver=s\nproxynr=1\n");
    ui.scripts.push_back([](Dialog& p) { p.UserClicks(kIdCancel); });
    Edit(u"c", [](Dialog& d) {
        d.UserChooses(kIdProxyList, 2);
        EXPECT_EQ(Entries(d, kIdProxyList),
                  "[No proxy (direct connection)]|1: " SYSTEM_PROXY_TEXT "|Add new proxy...");
        // ">>" on the direct connection opens nothing.
        d.UserClicks(kIdEditProxy);
        d.UserClicks(kIdOk);
    });
    EXPECT_EQ(ui.opened, (std::vector<int32_t>{kDialogConnection, kDialogProxy}));
    EXPECT_EQ(Key(u"c", u"proxynr"), "0");
    EXPECT_EQ(Key(u"proxy2", u"proxytype"), "<none>");
}

TEST_F(ProxyChoiceTest, TheLastProxyIsDeletedUnlessAnotherConnectionUsesIt) {
    // Only definition 1: nothing to delete, a beep.
    Settings("[c]\nserver=s\n");
    Edit(u"c", [](Dialog& d) {
        d.UserClicks(kIdDeleteLastProxy);
        d.UserClicks(kIdCancel);
    });
    EXPECT_EQ(ui.beeps, 1);

    // Definition 3 is used by a and b; the edited connection's own use does not count, nor
    // does a section without a server.
    Settings(
        "[proxy2]\nproxytype=0\n[proxy3]\nproxytype=2\nproxyserver=p3\n"
        "[a]\nserver=x\nproxynr=3\n[c]\nserver=s\nproxynr=3\n[b]\nserver=y\nproxynr=3\n"
        "[noserver]\nproxynr=3\n");
    Edit(u"c", [](Dialog& d) {
        d.UserClicks(kIdDeleteLastProxy);
        d.UserClicks(kIdCancel);
    });
    EXPECT_EQ(ui.messages,
              std::vector<std::string>{
                  "Error|Error, this proxy is in use by at least one connection:\na,b"});
    EXPECT_EQ(Key(u"proxy3", u"proxytype"), "2");

    // Without the others, it goes; the list no longer offers it and shows what OK keeps.
    Settings(
        "[proxy2]\nproxytype=0\n[proxy3]\nproxytype=2\nproxyserver=p3\n"
        "[c]\nserver=s\nproxynr=3\n");
    Edit(u"c", [](Dialog& d) {
        EXPECT_EQ(d.ListSelection(kIdProxyList), 3);
        d.UserClicks(kIdDeleteLastProxy);
        EXPECT_EQ(Entries(d, kIdProxyList), "[No proxy (direct connection)]|1: " SYSTEM_PROXY_TEXT
                                            "|"
                                            "2: No proxy (direct connection)|Add new proxy...");
        d.UserClicks(kIdOk);
    });
    EXPECT_EQ(Key(u"proxy3", u"proxytype"), "<none>");
    EXPECT_EQ(Key(u"c", u"proxynr"), "0");
}

TEST_F(ProxyChoiceTest, TheListShowsTheDefinitionsUpToTheFirstMissingOne) {
    std::string longServer(300, 's');
    struct Case {
        const char* what;
        std::string settings;
        std::string entries;
    } cases[] = {
        {"no proxy sections", "[c]\nserver=s\n",
         "No proxy (direct connection)|[1: " SYSTEM_PROXY_TEXT "]|Add new proxy..."},
        {"a named proxy, cut to 255 characters; 4 lacks a type",
         "[proxy2]\nproxytype=2\nproxyserver=" + longServer +
             "\n[proxy3]\nproxytype=7\n[proxy4]\nproxyserver=x\n[c]\nserver=s\n",
         "No proxy (direct connection)|[1: " SYSTEM_PROXY_TEXT "]|2: " + std::string(255, 's') +
             "|3: |Add new proxy..."},
        {"the first missing number selects Add new proxy...", "[c]\nserver=s\nproxynr=2\n",
         "No proxy (direct connection)|1: " SYSTEM_PROXY_TEXT "|[Add new proxy...]"},
        {"a number beyond selects nothing", "[c]\nserver=s\nproxynr=5\n",
         "No proxy (direct connection)|1: " SYSTEM_PROXY_TEXT "|Add new proxy..."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Settings(c.settings);
        std::string entries;
        Edit(u"c", [&](Dialog& d) {
            entries = Entries(d, kIdProxyList);
            d.UserClicks(kIdCancel);
        });
        EXPECT_EQ(entries, c.entries);
    }
}

// The store is a folder of PEM files on Linux; Windows's is the system store "MY", read in
// tests/windows/windows_platform_test.cpp.
#ifndef _WIN32
TEST_F(ConnectionDialogTest, TheCertificateListNamesTheStoresCertificates) {
    std::filesystem::create_directory(dir.File("certificates"));
    testsupport::TestCertificate first = testsupport::MakeCertificate("client.example");
    testsupport::TestCertificate second = testsupport::MakeCertificate("client.example");
    testsupport::TestCertificate other = testsupport::MakeCertificate("other.example");
    WriteFile(dir.File("certificates/1.pem"), first.certificatePem + first.keyPem);
    WriteFile(dir.File("certificates/2.pem"), second.certificatePem + second.keyPem);
    WriteFile(dir.File("certificates/3.pem"), other.certificatePem + other.keyPem);
    // The serials as the transport names them.
    std::vector<std::string> serials;
    char16_t folder[kLongPathLimit + 1];
    CertificateStoreFolder(path.c_str(), folder, kLongPathLimit + 1);
    ForEachStoredCertificate(folder, [&](const StoredCertificate& certificate) {
        size_t length = 0;
        serials.emplace_back(
            Base64Encode(certificate.serial, certificate.serialLength, &length).get());
        return true;
    });
    ASSERT_EQ(serials.size(), 3u);

    // The second of two of the same name, its serial followed by more text: selected.
    Settings("[c]\nserver=s\nssl=1\nssl_cert_issuer=CLIENT.example\nssl_cert_serial=" + serials[1] +
             "more\n");
    Edit(u"c", [](Dialog& d) {
        EXPECT_EQ(Entries(d, kIdCertificates), "|client.example|[client.example]|other.example");
        EXPECT_TRUE(Enabled(d, kIdCertificates));
        d.UserChooses(kIdCertificates, 3);
        d.UserClicks(kIdOk);
    });
    EXPECT_EQ(Key(u"c", u"ssl_cert_issuer"), "other.example");
    EXPECT_EQ(Key(u"c", u"ssl_cert_serial"), serials[2]);

    // A stored certificate no longer in the store: no selection, and OK keeps the keys.
    Settings("[c]\nserver=s\nssl=1\nssl_cert_issuer=gone\nssl_cert_serial=AAAA\n");
    Edit(u"c", [](Dialog& d) {
        EXPECT_EQ(d.ListSelection(kIdCertificates), -1);
        d.UserClicks(kIdOk);
    });
    EXPECT_EQ(Key(u"c", u"ssl_cert_issuer"), "gone");

    // The empty first entry: no certificate.
    Edit(u"c", [](Dialog& d) {
        d.UserChooses(kIdCertificates, 0);
        d.UserClicks(kIdOk);
    });
    EXPECT_EQ(Key(u"c", u"ssl_cert_issuer"), "<none>");
    EXPECT_EQ(Key(u"c", u"ssl_cert_serial"), "<none>");
}

#endif

}  // namespace
}  // namespace vodarezazuv
