// The properties dialog: its size and date formats, what it shows of a resource, and the
// one message it becomes through the host's questions.
#include "dav/properties.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "host/host_channel.h"
#include "platform/string_resources.h"
#include "plugin_state_guard.h"
#include "resources/dialog_ids.h"
#include "scripted_dialogs.h"

namespace vodarezazuv {
namespace {

using testsupport::Dialog;
using testsupport::Text;
using testsupport::U8;

// 1998-01-12 09:25:56 UTC.
constexpr uint64_t kJanuary1998 = (884597156ull + 11644473600ull) * 10000000ull;

// The local time zone of a case: one hour east of UTC with summer time.
#ifdef _WIN32
// Windows takes the zone from the system, not from TZ. The Windows build runs these tests in
// a Wine process started with TZ set to this zone, which Wine's system zone follows
// (tests/windows/CMakeLists.txt).
class CentralEuropeanTime {
  public:
    ~CentralEuropeanTime() {}
};
#else
class CentralEuropeanTime {
  public:
    CentralEuropeanTime() {
        const char* old = std::getenv("TZ");
        saved_ = old != nullptr ? old : "";
        hadZone_ = old != nullptr;
        setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
        tzset();
    }
    ~CentralEuropeanTime() {
        if (hadZone_)
            setenv("TZ", saved_.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

  private:
    std::string saved_;
    bool hadZone_ = false;
};
#endif

TEST(PropertiesFormat, SizesShowBytesAndWholeKilobytesOrMegabytes) {
    struct Case {
        int64_t size;
        const char* shown;
    } cases[] = {
        {0, "0 b"},
        {500, "500 b"},
        {1023, "1023 b"},
        {2048, "2048 b (2 k)"},
        {1048576, "1048576 b (1024 k)"},
        {1049600, "1049600 b (1 M)"},  // from 1025 KiB on
        {5368709120, "5368709120 b (5120 M)"},
        {INT64_MAX, "9223372036854775807 b (8796093022207 M)"},
    };
    for (const Case& c : cases) {
        char16_t text[64];
        FormatPropertySize(c.size, text, 64);
        EXPECT_EQ(U8(text), c.shown);
    }
}

TEST(PropertiesFormat, DatesShowInLocalTimeAndAMissingOneAsZeros) {
    CentralEuropeanTime zone;
    struct Case {
        uint64_t filetime;
        const char* shown;
    } cases[] = {
        {kJanuary1998, "1998-01-12 10:25:56 (local)"},
        {kJanuary1998 + 180ull * 86400 * 10000000, "1998-07-11 11:25:56 (local)"},  // summer
        {0, "1601-01-01 01:00:00 (local)"},                   // no creation date given
        {0xFFFFFFFFFFFFFFFEull, "0-00-00 00:00:00 (local)"},  // the mark of a missing date
    };
    for (const Case& c : cases) {
        char16_t text[64];
        FormatPropertyDate(c.filetime, text, 64);
        EXPECT_EQ(U8(text), c.shown);
    }
    SetProcessLanguage(Language::German);
    char16_t german[64];
    FormatPropertyDate(kJanuary1998, german, 64);
    SetProcessLanguage(Language::English);
    EXPECT_EQ(U8(german), "1998-01-12 10:25:56 (Ortszeit)");
}

class ShowPropertiesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        record = {};
        std::u16string name = u"f\u00fcr.txt";
        name.copy(record.name, name.size());
        record.sizeLow = 2048;
        record.lastWriteTime = {static_cast<uint32_t>(kJanuary1998),
                                static_cast<uint32_t>(kJanuary1998 >> 32)};
        record.creationTime = record.lastWriteTime;
        props.owner = owner;
        cursor.props = &props;
        cursor.lockOwner = lockOwner;
        cursor.responseIsUtf8 = 1;
    }
    FsFindData record;
    char owner[8] = "alice";
    char lockOwner[16] = "B\xC3\xB6rje";
    DavProps props;
    ListingCursor cursor;
    CentralEuropeanTime zone;
    testsupport::PluginStateGuard saved;
};

TEST_F(ShowPropertiesTest, TheDialogShowsTheRecordAndTheServersTexts) {
    testsupport::ScriptedDialogs ui;
    std::vector<std::string> shown;
    auto look = [&](Dialog& d) {
        shown.clear();
        for (int32_t id : {kIdPropertyName, kIdPropertyOwner, kIdPropertyGroup, kIdPropertySize,
                           kIdPropertyModified, kIdPropertyCreated, kIdPropertyLockedBy})
            shown.push_back(Text(d, id));
        d.UserClicks(kIdOk);
    };
    ui.scripts.push_back(look);
    EXPECT_EQ(ShowProperties(record, cursor), 1);
    EXPECT_EQ(shown, (std::vector<std::string>{"f\xC3\xBCr.txt", "alice", "-", "2048 b (2 k)",
                                               "1998-01-12 10:25:56 (local)",
                                               "1998-01-12 10:25:56 (local)", "B\xC3\xB6rje"}));

    // Without a property set of status 200 owner and group stay empty; without a lock the
    // lock owner is "-"; texts of the ANSI code page are widened from it.
    cursor.props = nullptr;
    cursor.lockOwner = nullptr;
    ui.scripts.push_back(look);
    ShowProperties(record, cursor);
    EXPECT_EQ(shown[1], "");
    EXPECT_EQ(shown[2], "");
    EXPECT_EQ(shown[6], "-");
    cursor.props = &props;
    cursor.responseIsUtf8 = 0;
    props.owner = lockOwner;
    ui.scripts.push_back(look);
    ShowProperties(record, cursor);
    EXPECT_EQ(shown[1], "B\xC3\x83\xC2\xB6rje");

    // A negative length and dates the server did not give are unknown, not a size of 2^64 - 5
    // or a day of 1601.
    cursor.contentLength = -5;
    record.sizeLow = 0;
    record.creationTime = {0, 0};
    record.lastWriteTime = MissingLastWriteTime();
    ui.scripts.push_back(look);
    ShowProperties(record, cursor);
    EXPECT_EQ(std::vector<std::string>(shown.begin() + 3, shown.end() - 1),
              (std::vector<std::string>{"unknown", "unknown", "unknown"}));
}

// The host's questions: one message of the seven labelled lines.
TEST_F(ShowPropertiesTest, WithoutAFrontEndTheyAreOneMessageOfTheHost) {
    static std::vector<std::string> requests;
    requests.clear();
    Host().request = [](int32_t, int32_t type, char16_t* title, char16_t* text, char16_t*,
                        int32_t) -> int32_t {
        requests.push_back(std::to_string(type) + " " + U8(title) + "|" + U8(text));
        return 1;
    };
    EXPECT_EQ(ShowProperties(record, cursor), 1);
    EXPECT_EQ(requests, std::vector<std::string>{
                            "8 Properties|Name: f\xC3\xBCr.txt\nOwner: alice\nGroup: -\n"
                            "Size: 2048 b (2 k)\nLast modified: 1998-01-12 10:25:56 (local)\n"
                            "Created: 1998-01-12 10:25:56 (local)\nLocked by: B\xC3\xB6rje"});
}

}  // namespace
}  // namespace vodarezazuv
