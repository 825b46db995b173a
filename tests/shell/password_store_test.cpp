// The host's password store: what it keeps comes back under the same master password in a
// later process, and a wrong master password or a changed file is an error, never an empty
// store. Also the password-store callback as the plugin calls it.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "host.h"
#include "password_store.h"
#include "temp_dir.h"
#include "vodarezazuv/fs_plugin.h"

namespace {

using namespace shell;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

class PasswordStoreTest : public ::testing::Test {
  protected:
    std::string Path() const { return dir.File("passwords.store"); }
    // A store with two passwords, written by a "process" that is gone afterwards.
    void MakeStore() {
        PasswordStore store(Path(), KdfCost::Minimum);
        ASSERT_EQ(store.Unlock("master one"), StoreStatus::Ok);
        ASSERT_EQ(store.Save("Work", "s3cret pässword"), StoreStatus::Ok);
        ASSERT_EQ(store.Save("proxy$$pass", "proxy-pw"), StoreStatus::Ok);
    }
    TempDir dir;
};

TEST_F(PasswordStoreTest, PasswordsComeBackInALaterProcessUnderTheSameMasterPassword) {
    MakeStore();
    PasswordStore later(Path());
    EXPECT_TRUE(later.Exists());
    EXPECT_FALSE(later.Unlocked());
    std::string password;
    EXPECT_EQ(later.Load("Work", password), StoreStatus::Locked) << "nothing before the master";
    ASSERT_EQ(later.Unlock("master one"), StoreStatus::Ok);
    EXPECT_EQ(later.Load("Work", password), StoreStatus::Ok);
    EXPECT_EQ(password, "s3cret pässword");
    // Connection names compare as the plugin compares them: A to Z without case.
    EXPECT_EQ(later.Load("WORK", password), StoreStatus::Ok);
    EXPECT_EQ(later.Load("nothing", password), StoreStatus::NotFound);

    EXPECT_EQ(later.Copy("work", "Home"), StoreStatus::Ok);
    EXPECT_EQ(later.Move("proxy$$pass", "proxy2$$pass"), StoreStatus::Ok);
    EXPECT_EQ(later.Delete("Work"), StoreStatus::Ok);
    EXPECT_EQ(later.Move("gone", "elsewhere"), StoreStatus::NotFound);

    PasswordStore third(Path());
    ASSERT_EQ(third.Unlock("master one"), StoreStatus::Ok);
    EXPECT_EQ(third.Load("work", password), StoreStatus::NotFound);
    EXPECT_EQ(third.Load("home", password), StoreStatus::Ok);
    EXPECT_EQ(password, "s3cret pässword");
    EXPECT_EQ(third.Load("proxy$$pass", password), StoreStatus::NotFound);
    EXPECT_EQ(third.Load("proxy2$$pass", password), StoreStatus::Ok);
    EXPECT_EQ(password, "proxy-pw");
}

TEST_F(PasswordStoreTest, AWrongMasterPasswordOpensNothingAndChangesNothing) {
    MakeStore();
    std::string before = ReadFile(Path());
    PasswordStore store(Path());
    EXPECT_EQ(store.Unlock("master two"), StoreStatus::WrongMaster);
    EXPECT_FALSE(store.Unlocked());
    EXPECT_EQ(store.Save("Work", "overwritten"), StoreStatus::Locked);
    EXPECT_EQ(store.Delete("Work"), StoreStatus::Locked);
    EXPECT_EQ(ReadFile(Path()), before);
}

TEST_F(PasswordStoreTest, AChangedOrDamagedFileIsRefused) {
    MakeStore();
    const std::string good = ReadFile(Path());
    // Offsets: magic 0, costs 8 and 16, salt 24, key check 40, nonce 72, sealed entries 96.
    struct Case {
        const char* what;
        size_t offset;  // the byte flipped; npos: the file is cut short instead
        StoreStatus expected;
    };
    const Case cases[] = {
        {"magic", 0, StoreStatus::Changed},
        {"ops limit out of range", 15, StoreStatus::Changed},
        {"memory limit out of range", 23, StoreStatus::Changed},
        {"salt", 30, StoreStatus::WrongMaster},
        {"key check", 50, StoreStatus::WrongMaster},
        {"nonce", 80, StoreStatus::Changed},
        {"sealed entries", 100, StoreStatus::Changed},
        {"tag", good.size() - 1, StoreStatus::Changed},
        {"cut short", std::string::npos, StoreStatus::Changed},
    };
    for (const Case& c : cases) {
        std::string bytes = good;
        if (c.offset == std::string::npos)
            bytes.resize(bytes.size() - 20);
        else
            bytes[c.offset] = static_cast<char>(bytes[c.offset] ^ 0x40);
        WriteFile(Path(), bytes);
        PasswordStore store(Path());
        EXPECT_EQ(store.Unlock("master one"), c.expected) << c.what;
        EXPECT_FALSE(store.Unlocked()) << c.what;
    }
}

TEST_F(PasswordStoreTest, TheFileIsPrivateReplacedWholeAndSealedWithAFreshNonce) {
    MakeStore();
    struct stat status {};
    ASSERT_EQ(stat(Path().c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    std::string first = ReadFile(Path());
    PasswordStore store(Path());
    ASSERT_EQ(store.Unlock("master one"), StoreStatus::Ok);
    ASSERT_EQ(store.Save("Work", "s3cret pässword"), StoreStatus::Ok);
    std::string second = ReadFile(Path());
    EXPECT_EQ(first.size(), second.size());
    EXPECT_NE(first.substr(72, 24), second.substr(72, 24)) << "the same content, a new nonce";
    EXPECT_EQ(first.find("s3cret"), std::string::npos);
    size_t files = 0;
    for (const auto& item : std::filesystem::directory_iterator(dir.path())) {
        (void)item;
        ++files;
    }
    EXPECT_EQ(files, 1u) << "no temporary file is left beside the store";
}

// Two shells saving at the same time: each change is read, made and written in turn, so
// neither drops what the other saved.
TEST_F(PasswordStoreTest, ShellsSavingAtTheSameTimeKeepEachOthersPasswords) {
    MakeStore();
    constexpr int kSaves = 25;
    auto saver = [this](const std::string& prefix, bool& ok) {
        PasswordStore store(Path());
        ok = store.Unlock("master one") == StoreStatus::Ok;
        for (int i = 0; ok && i < kSaves; ++i)
            ok = store.Save(prefix + std::to_string(i), "pw-" + prefix) == StoreStatus::Ok;
    };
    bool firstOk = false, secondOk = false;
    std::thread first(saver, "first", std::ref(firstOk));
    std::thread second(saver, "second", std::ref(secondOk));
    first.join();
    second.join();
    ASSERT_TRUE(firstOk && secondOk);
    PasswordStore later(Path());
    ASSERT_EQ(later.Unlock("master one"), StoreStatus::Ok);
    std::string password;
    for (const std::string prefix : {"first", "second"}) {
        for (int i = 0; i < kSaves; ++i) {
            EXPECT_EQ(later.Load(prefix + std::to_string(i), password), StoreStatus::Ok)
                << prefix << i;
        }
    }
    EXPECT_EQ(later.Load("Work", password), StoreStatus::Ok);
}

// The callback with the plugin's modes and answers, under a master password given in a file.
class HostCryptTest : public ::testing::Test {
  protected:
    void SetUp() override { Start("the master"); }
    // A new process of the shell, whose master password file holds master.
    void Start(const std::string& master) {
        WriteFile(dir.File("master"), master + "\n");
        HostOptions options;
        options.configDir = dir.File("config");
        options.pluginPath = PLUGIN_PATH;
        options.masterPasswordFile = dir.File("master");
        std::string error;
        ASSERT_TRUE(StartHost(options, error)) << error;
    }
    void TearDown() override { StopHost(); }
    int32_t Call(int32_t mode, const std::u16string& key, char16_t* buffer, int32_t size) {
        std::u16string mutableKey = key;
        return HostCryptCallback(1, 1, mode, mutableKey.data(), buffer, size);
    }
    TempDir dir;
};

TEST_F(HostCryptTest, ModesSaveLoadCopyMoveAndDeleteAnswerAsThePluginExpects) {
    char16_t buffer[260] = u"";
    // Nothing is stored yet: loading fails, deleting has nothing to do.
    EXPECT_NE(Call(StoreLoad, u"conn", buffer, 260), 0);
    EXPECT_EQ(Call(StoreDelete, u"conn", nullptr, 0), 0);
    EXPECT_FALSE(TheHost().store->Exists());

    char16_t password[] = u"pa55wörd";
    EXPECT_EQ(Call(StoreSave, u"conn", password, 0), 0);
    EXPECT_TRUE(TheHost().store->Exists());
    EXPECT_EQ(Call(StoreLoadQuiet, u"CONN", buffer, 260), 0) << "the master was entered";
    EXPECT_EQ(std::u16string(buffer), u"pa55wörd");
    // A password the plugin's buffer cannot hold whole is not handed over cut.
    EXPECT_NE(Call(StoreLoad, u"conn", buffer, 4), 0);

    char16_t copyTarget[] = u"copy";
    char16_t moveTarget[] = u"moved";
    EXPECT_EQ(Call(StoreCopy, u"conn", copyTarget, 0), 0);
    EXPECT_EQ(Call(StoreMove, u"conn", moveTarget, 0), 0);
    EXPECT_NE(Call(StoreLoad, u"conn", buffer, 260), 0);
    EXPECT_EQ(Call(StoreLoad, u"copy", buffer, 260), 0);
    EXPECT_EQ(Call(StoreLoad, u"moved", buffer, 260), 0);
    EXPECT_EQ(std::u16string(buffer), u"pa55wörd");
    EXPECT_EQ(Call(StoreDelete, u"moved", nullptr, 0), 0);
    EXPECT_NE(Call(StoreLoad, u"moved", buffer, 260), 0);
}

TEST_F(HostCryptTest, TheQuietLoadNeedsAMasterPasswordEnteredInThisProcess) {
    char16_t password[] = u"pa55";
    ASSERT_EQ(Call(StoreSave, u"conn", password, 0), 0);
    StopHost();
    Start("the master");  // the store exists, nobody entered its master password yet
    char16_t buffer[260] = u"";
    EXPECT_NE(Call(StoreLoadQuiet, u"conn", buffer, 260), 0);
    EXPECT_EQ(Call(StoreLoad, u"conn", buffer, 260), 0) << "asks (the file) and loads";
    EXPECT_EQ(Call(StoreLoadQuiet, u"conn", buffer, 260), 0);
}

TEST_F(HostCryptTest, AWrongMasterPasswordFailsTheLoadAndKeepsTheStore) {
    char16_t password[] = u"pa55";
    ASSERT_EQ(Call(StoreSave, u"conn", password, 0), 0);
    std::string before = ReadFile(TheHost().store->Path());
    StopHost();
    Start("not the master");
    char16_t buffer[260] = u"";
    EXPECT_NE(Call(StoreLoad, u"conn", buffer, 260), 0);
    char16_t other[] = u"other";
    EXPECT_NE(Call(StoreSave, u"conn", other, 0), 0) << "no empty store replaces the old one";
    EXPECT_EQ(ReadFile(TheHost().store->Path()), before);
}

}  // namespace
