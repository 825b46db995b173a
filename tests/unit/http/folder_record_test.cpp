#include "http/folder_record.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace vodarezazuv {
namespace {

constexpr uint32_t kListedAt = 1000;

// The folder /dav/docs as a host listing read to its end gave it at kListedAt.
FolderRecord Listed() {
    FolderRecord record;
    uint32_t number = BeginFolderRecord(record, u"/dav/docs/", kListedAt);
    for (const char16_t* name : {u"Report.txt", u"notes.txt", u"sub", u"\u00e4.txt"})
        AddListedName(record, number, name);
    CompleteFolderRecord(record, number);
    return record;
}

const char* NameOf(Existence existence) {
    switch (existence) {
        case Existence::Present:
            return "present";
        case Existence::Absent:
            return "absent";
        default:
            return "unknown";
    }
}

TEST(FolderRecordTest, TellsOnlyWhatItKnowsForSure) {
    const std::u16string overlong = u"/dav/docs/" + std::u16string(260, u'x');
    struct Case {
        const char* name;
        std::function<void(FolderRecord&)> change;  // after the listing
        const char16_t* path;
        uint32_t now;
        Existence expected;
    } cases[] = {
        {"a listed name", nullptr, u"/dav/docs/Report.txt", kListedAt + 100, Existence::Present},
        {"a listed name, hours later", nullptr, u"\\dav\\docs\\notes.txt", kListedAt + 9000000,
         Existence::Present},
        {"an unlisted name, at once", nullptr, u"/dav/docs/new.txt", kListedAt + 100,
         Existence::Absent},
        {"an unlisted name, at the end of the trust", nullptr, u"/dav/docs/new.txt",
         kListedAt + kFolderRecordTrust, Existence::Absent},
        // Someone else may have made it since: the server is asked.
        {"an unlisted name, later", nullptr, u"/dav/docs/new.txt",
         kListedAt + kFolderRecordTrust + 1, Existence::Unknown},
        // A case-blind server holds it as Report.txt.
        {"another case of a listed name", nullptr, u"/dav/docs/REPORT.TXT", kListedAt,
         Existence::Unknown},
        // Composed or decomposed, servers differ in what they take for one name.
        {"an unlisted name beyond ASCII", nullptr, u"/dav/docs/\u00f6.txt", kListedAt,
         Existence::Unknown},
        {"a listed name beyond ASCII", nullptr, u"/dav/docs/\u00e4.txt", kListedAt,
         Existence::Present},
        {"a name no listing entry can hold", nullptr, overlong.c_str(), kListedAt,
         Existence::Unknown},
        {"another folder", nullptr, u"/dav/other/new.txt", kListedAt, Existence::Unknown},
        {"the folder's own name in its parent", nullptr, u"/dav/docs", kListedAt,
         Existence::Unknown},
        {"a name stored since", [](FolderRecord& r) { NotePresent(r, u"/dav/docs/new.txt"); },
         u"/dav/docs/new.txt", kListedAt, Existence::Present},
        {"a name deleted since", [](FolderRecord& r) { NoteGone(r, u"/dav/docs/notes.txt"); },
         u"/dav/docs/notes.txt", kListedAt, Existence::Absent},
        // Deleting another spelling on a case-blind server may have removed Report.txt.
        {"another spelling deleted", [](FolderRecord& r) { NoteGone(r, u"/dav/docs/report.txt"); },
         u"/dav/docs/x.txt", kListedAt, Existence::Unknown},
        {"a failed upload into the folder",
         [](FolderRecord& r) { NoteUnknownChange(r, u"/dav/docs/x.bin"); }, u"/dav/docs/y.txt",
         kListedAt, Existence::Unknown},
        {"a failed upload elsewhere",
         [](FolderRecord& r) { NoteUnknownChange(r, u"/dav/other/x.bin"); }, u"/dav/docs/y.txt",
         kListedAt, Existence::Absent},
        {"a change in the folder spelt in another case",
         [](FolderRecord& r) { NotePresent(r, u"/dav/DOCS/y.txt"); }, u"/dav/docs/y.txt", kListedAt,
         Existence::Unknown},
        {"the folder moved away", [](FolderRecord& r) { NoteGone(r, u"/dav/docs"); },
         u"/dav/docs/y.txt", kListedAt, Existence::Unknown},
        {"a folder above it deleted", [](FolderRecord& r) { NoteGone(r, u"/dav"); },
         u"/dav/docs/y.txt", kListedAt, Existence::Unknown},
        {"a folder copied over it", [](FolderRecord& r) { NotePresent(r, u"/dav/docs/"); },
         u"/dav/docs/y.txt", kListedAt, Existence::Unknown},
        {"a folder of a similar name deleted", [](FolderRecord& r) { NoteGone(r, u"/dav/doc"); },
         u"/dav/docs/y.txt", kListedAt, Existence::Absent},
        {"a listing of another folder begun",
         [](FolderRecord& r) { BeginFolderRecord(r, u"/dav/other", kListedAt); },
         u"/dav/docs/y.txt", kListedAt, Existence::Unknown},
        {"a folder made since, at once",
         [](FolderRecord& r) { RecordEmptyFolder(r, u"/dav/docs/new", kListedAt + 50); },
         u"/dav/docs/new/a.txt", kListedAt + 100, Existence::Absent},
        {"the tick count wrapped since the listing",
         [](FolderRecord& r) { RecordEmptyFolder(r, u"/dav/x", 0xFFFFFF00u); }, u"/dav/x/a.txt",
         0x100, Existence::Absent},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FolderRecord record = Listed();
        if (c.change)
            c.change(record);
        EXPECT_STREQ(NameOf(KnownExistence(record, c.path, c.now)), NameOf(c.expected));
    }
}

TEST(FolderRecordTest, OnlyAWholeListingOfBoundedSizeCounts) {
    // Not read to its end: names after the last one read are not known.
    FolderRecord partial;
    uint32_t number = BeginFolderRecord(partial, u"/dav/docs", kListedAt);
    AddListedName(partial, number, u"a.txt");
    EXPECT_EQ(KnownExistence(partial, u"/dav/docs/b.txt", kListedAt), Existence::Unknown);

    // A listing dropped while it was read does not fill the record with its later names.
    FolderRecord dropped;
    number = BeginFolderRecord(dropped, u"/dav/docs", kListedAt);
    NoteUnknownChange(dropped, u"/dav/docs/x.txt");
    AddListedName(dropped, number, u"a.txt");
    CompleteFolderRecord(dropped, number);
    EXPECT_EQ(KnownExistence(dropped, u"/dav/docs/b.txt", kListedAt), Existence::Unknown);

    // Past its bound the folder is not recorded at all.
    FolderRecord large;
    number = BeginFolderRecord(large, u"/dav/big", kListedAt);
    for (size_t i = 0; i <= kFolderRecordNames; ++i) {
        std::string name = "f" + std::to_string(i);
        AddListedName(large, number, std::u16string(name.begin(), name.end()).c_str());
    }
    CompleteFolderRecord(large, number);
    EXPECT_EQ(KnownExistence(large, u"/dav/big/new", kListedAt), Existence::Unknown);
    EXPECT_TRUE(large.names.empty()) << "its memory is given back";
}

}  // namespace
}  // namespace vodarezazuv
