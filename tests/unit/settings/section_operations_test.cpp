// Copying, renaming and deleting connection sections, and what the root listing shows
// afterwards.
#include <gtest/gtest.h>

#include <string>

#include "platform/profile.h"
#include "plugin/plugin_state.h"
#include "plugin/registry.h"
#include "plugin_state_guard.h"
#include "settings/connection_settings.h"
#include "settings/settings_path.h"
#include "temp_dir.h"
#include "vodarezazuv/fs_plugin.h"

namespace vodarezazuv {
namespace {

// Short names let the case tables read as a transfer choice and an overwrite choice.
constexpr ConnectionTransfer Move = ConnectionTransfer::Move;
constexpr ConnectionTransfer CopyOnly = ConnectionTransfer::Copy;
constexpr ExistingSection Keep = ExistingSection::Keep;
constexpr ExistingSection Replace = ExistingSection::Replace;

using testsupport::ReadFile;
using testsupport::U16;
using testsupport::U8;
using testsupport::WriteFile;

// Points the plugin at a fresh temp ini file and empties the connection registry, so Root lists
// what the file holds at that moment.
class SectionOperations : public ::testing::Test {
  protected:
    void SetUp() override {
        SetSettingsPath(path.c_str());
        Registry().head.reset();  // each test lists from an empty registry
    }

    CopySectionResult Copy(const char16_t* from, const char16_t* to, ConnectionTransfer transfer,
                           ExistingSection existing) {
        return CopyConnectionSection(from, to, transfer, existing, path.c_str());
    }
    // The connection names of the root listing, through the exports as the host calls them.
    std::string Root() {
        char16_t root[] = u"\\";
        FsFindData record;
        // The exports take the host's WIN32_FIND_DATAW, so the plugin's record is passed through a
        // cast, as the host passes its own.
        auto* hostRecord = reinterpret_cast<WIN32_FIND_DATAW*>(&record);
        void* handle = FsFindFirstW(root, hostRecord);
        std::string names;
        // Names come only from FsFindNextW calls until one returns 0; the record that FsFindFirstW
        // fills is not added.
        while (FsFindNextW(handle, hostRecord) != 0)
            names += (names.empty() ? "" : "|") + U8(record.name);
        FsFindClose(handle);
        return names;
    }

    testsupport::PluginStateGuard saved;
    testsupport::TempDir dir;
    std::string file = dir.File("vodarezazuv.ini");
    std::u16string path = U16(file);
};

TEST_F(SectionOperations, RenameCopiesEveryKeyInOrderAndRemovesTheOld) {
    WriteFile(file,
              "; my connections\n[a]\nserver=a.example\nuser=u\npassword=063023082037031065\n"
              "custom=kept\n\n[other]\nserver=o.example\n");
    ASSERT_EQ(Root(), "Quick connection|a|other");
    // The rename appends [b] at the end with the keys in their old order and removes [a], leaving
    // the comment and the blank line before [other]; the listing follows file order.
    EXPECT_EQ(Copy(u"a", u"b", Move, Keep), CopySectionResult::Done);
    EXPECT_EQ(ReadFile(file),
              "; my connections\n\n[other]\nserver=o.example\n"
              "[b]\nserver=a.example\nuser=u\npassword=063023082037031065\ncustom=kept\n");
    EXPECT_EQ(Root(), "Quick connection|other|b");
}

TEST_F(SectionOperations, CopyKeepsTheSource) {
    WriteFile(file, "[a]\nserver=a.example\nuser=u\n");
    ASSERT_EQ(Root(), "Quick connection|a");
    EXPECT_EQ(Copy(u"a", u"copy of a", CopyOnly, Keep), CopySectionResult::Done);
    EXPECT_EQ(ReadFile(file),
              "[a]\nserver=a.example\nuser=u\n[copy of a]\nserver=a.example\nuser=u\n");
    EXPECT_EQ(Root(), "Quick connection|a|copy of a");
}

TEST_F(SectionOperations, AnExistingTargetIsLeftAloneWithoutOverwrite) {
    const std::string before = "[a]\nserver=a\n[b]\nserver=b\nuser=keep\n";
    WriteFile(file, before);
    // Target "B" matches [b] regardless of case, so Keep refuses and the file is untouched.
    EXPECT_EQ(Copy(u"a", u"B", Move, Keep), CopySectionResult::TargetExists);
    EXPECT_EQ(ReadFile(file), before);

    // A target with one long key name exists all the same.
    const std::string longKey = "[a]\nserver=a\n[b]\n" + std::string(150, 'k') + "=v\n";
    WriteFile(file, longKey);
    // A 150-character key name still counts as a key, so [b] exists.
    EXPECT_EQ(Copy(u"a", u"b", Move, Keep), CopySectionResult::TargetExists);
    EXPECT_EQ(ReadFile(file), longKey);

    // A section without keys is no target to protect.
    WriteFile(file, "[a]\nserver=a\n[b]\n");
    // The copy writes under the existing empty [b] header instead of adding a second one.
    EXPECT_EQ(Copy(u"a", u"b", CopyOnly, Keep), CopySectionResult::Done);
    EXPECT_EQ(ReadFile(file), "[a]\nserver=a\n[b]\nserver=a\n");
}

TEST_F(SectionOperations, OverwriteRemovesTheOldTargetKeysFirst) {
    WriteFile(file, "[a]\nserver=a\n[b]\nserver=b\nuser=old\nproxynr=3\n");
    // Replace drops user and proxynr from [b] before writing, so only a's keys remain, and Move
    // then removes [a].
    EXPECT_EQ(Copy(u"a", u"b", Move, Replace), CopySectionResult::Done);
    EXPECT_EQ(ReadFile(file), "[b]\nserver=a\n");
}

TEST_F(SectionOperations, RenamingToTheSameNameInOtherCaseChangesNothing) {
    const std::string before = "[conn]\nserver=x\n";
    WriteFile(file, before);
    // Done is returned although nothing is written: names that differ only in case are one
    // section.
    EXPECT_EQ(Copy(u"conn", u"CONN", Move, Keep), CopySectionResult::Done);
    EXPECT_EQ(ReadFile(file), before);
}

TEST_F(SectionOperations, AMissingOrEmptySourceIsReported) {
    const std::string before = "[empty]\n; nothing here\n[b]\nserver=b\n";
    WriteFile(file, before);
    EXPECT_EQ(Copy(u"missing", u"c", Move, Replace), CopySectionResult::SourceMissing);
    // A section holding only a comment has no keys, so it counts as missing, and Replace does not
    // delete the target first.
    EXPECT_EQ(Copy(u"empty", u"c", Move, Replace), CopySectionResult::SourceMissing);
    EXPECT_EQ(ReadFile(file), before);
}

TEST_F(SectionOperations, OnlyTheKeyNamesThatFitTheListAreCopied) {
    // Key names of 9 characters and a terminator: 1023 elements hold 102 names and the end.
    std::string section = "[a]\n";
    for (int i = 0; i < 150; ++i)
        section += "key" + std::to_string(100000 + i) + "=" + std::to_string(i) + "\n";
    WriteFile(file, section);
    ASSERT_EQ(Copy(u"a", u"b", CopyOnly, Keep), CopySectionResult::Done);
    char16_t keys[4096];
    // A null key name returns every key name of [b], each terminated, with an empty name ending
    // the list.
    ProfileGetString(u"b", nullptr, u"", keys, std::size(keys), path.c_str());
    size_t copied = 0;
    for (const char16_t* k = keys; *k != 0; k += std::char_traits<char16_t>::length(k) + 1)
        ++copied;
    // Each name takes 10 elements, so 102 names use 1020 and the end marker makes 1021, within
    // 1023; a 103rd name would need 1031.
    EXPECT_EQ(copied, 102u);
    char16_t value[16];
    // key100101 is the 102nd name, the last one that fit, and its value came with it.
    ProfileGetString(u"b", u"key100101", u"", value, std::size(value), path.c_str());
    EXPECT_EQ(U8(value), "101");
}

// A full disk is made with the POSIX file-size limit, which Windows has no counterpart of.
#ifndef _WIN32
TEST_F(SectionOperations, AFailedWriteNeverRemovesTheSource) {
    const std::string before = "[a]\nserver=a.example\nuser=u\nssl=1\n[z]\nserver=z\n";
    WriteFile(file, before);
    struct Case {
        ConnectionTransfer transfer;
        size_t room;  // bytes the file may grow by
    } cases[] = {
        {CopyOnly, 0},
        {CopyOnly, 24},  // "[b-renamed]" and the server line would fit, the rest not
        {Move, 0},       // a move to a longer name grows the file by 8 bytes
        {Move, 7},
    };
    for (const Case& c : cases) {
        CopySectionResult result;
        {
            // The limit is scoped so that it is lifted before the file is read back.
            testsupport::FileSizeLimit full(before.size() + c.room);
            // "b-renamed" is 8 characters longer than "a", so the move with room 7 falls one byte
            // short of even the header change.
            result = Copy(u"a", u"b-renamed", c.transfer, Keep);
        }
        // Each case must fail as a whole: partial room still gives WriteFailed, never a partial
        // target.
        EXPECT_EQ(result, CopySectionResult::WriteFailed)
            << (c.transfer == Move ? "move" : "copy") << "/" << c.room;
        EXPECT_EQ(ReadFile(file), before) << "no half-copied target, a still there, z untouched";
    }
}

#endif

TEST_F(SectionOperations, NamesTheFileCannotHoldAreRefusedWithoutLoss) {
    const std::string before = "[a]\nserver=a.example\nuser=u\npassword=063023082037031065\n";
    WriteFile(file, before);
    struct Case {
        const char16_t* name;
        ExistingSection existing;
        CopySectionResult expected;
    } cases[] = {
        {u"a ", Keep, CopySectionResult::TargetExists},    // reads as a: the same section
        {u"a ", Replace, CopySectionResult::WriteFailed},  // and may not be written over itself
        {u" A", Replace, CopySectionResult::WriteFailed},
        {u"a\tb ", Replace, CopySectionResult::WriteFailed},
        {u"a\nserver=evil", Replace, CopySectionResult::WriteFailed},
        {u"a\xd800", Replace,
         CopySectionResult::WriteFailed},  // a lone surrogate has no UTF-8 form
    };
    for (const Case& c : cases) {
        // "a " reads back as section a, so Keep sees the target as existing and Replace would
        // write the source over itself; names with leading spaces, tabs, a newline that would add
        // a key line, or a lone surrogate are refused before any change.
        EXPECT_EQ(Copy(u"a", c.name, Move, c.existing), c.expected) << U8(c.name);
        EXPECT_EQ(ReadFile(file), before) << U8(c.name);
    }
}

TEST_F(SectionOperations, DeleteRemovesOnlyThatSection) {
    WriteFile(file, "[a]\nserver=a\n[b]\nserver=b\n[proxy]\nproxytype=1\n");
    ASSERT_EQ(Root(), "Quick connection|a|b");
    // Section names match regardless of case; [proxy] is not a connection, so the listing never
    // showed it.
    EXPECT_NE(DeleteSection(u"A", path.c_str()), 0);
    EXPECT_EQ(ReadFile(file), "[b]\nserver=b\n[proxy]\nproxytype=1\n");
    EXPECT_EQ(Root(), "Quick connection|b");
    // Deleting a section that is not there still reports success.
    EXPECT_NE(DeleteSection(u"never there", path.c_str()), 0);

    std::u16string asPath = U16(dir.path());
    // A directory path cannot be written as a file, so the platform call fails and 0 is returned.
    EXPECT_EQ(DeleteSection(u"b", asPath.c_str()), 0) << "the platform's failure is passed on";
}

}  // namespace
}  // namespace vodarezazuv
