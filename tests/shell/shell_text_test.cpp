// The shell's text handling: typed paths, the path handed to the plugin, the connection
// lines of the log, command words, and what the progress line and the listing show; names
// from a server reach the terminal only as text that it shows and never acts on.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "host_path.h"
#include "listing_cache.h"
#include "progress.h"
#include "remote.h"
#include "text.h"
#include "words.h"

namespace {

using namespace shell;

TEST(HostPath, TypedPathsResolveAgainstTheCurrentFolder) {
    struct Case {
        const char* cwd;
        const char* typed;
        const char* resolved;
    };
    const Case cases[] = {
        {"/", "", "/"},                         // nothing typed: where we are
        {"/conn/dir", ".", "/conn/dir"},        // this folder
        {"/conn/dir", "..", "/conn"},           // one up
        {"/conn", "../..", "/"},                // never above the root
        {"/conn/dir", "/other/x", "/other/x"},  // absolute
        {"/conn", "a//b/./c/", "/conn/a/b/c"},  // empty components and trailing slash
        {"/conn", "a b/ü%#", "/conn/a b/ü%#"},  // names keep their characters
        {"/", "conn/../x", "/x"},               // ".." inside the typed path
    };
    for (const Case& c : cases) {
        std::string resolved, error;
        EXPECT_TRUE(ResolveHostPath(c.cwd, c.typed, resolved, error)) << c.typed;
        EXPECT_EQ(resolved, c.resolved) << c.cwd << " + " << c.typed;
    }
}

TEST(HostPath, ABackslashInANameIsRefusedNotTakenAsASeparator) {
    std::string resolved, error;
    EXPECT_FALSE(ResolveHostPath("/conn", "a\\b", resolved, error));
    EXPECT_NE(error.find("backslash"), std::string::npos);
}

TEST(HostPath, ThePluginGetsOnePathPerHostPathAndTheLogNamesConnections) {
    // As hosts on Linux hand them over: "/" between the components.
    EXPECT_EQ(PluginPath("/"), u"/");
    EXPECT_EQ(PluginPath("/conn/dir/Grüße.txt"), u"/conn/dir/Grüße.txt");

    struct Case {
        const char* line;
        const char* word;
        const char* name;
    };
    const Case cases[] = {
        {"CONNECT \\conn", "CONNECT", "conn"},
        {"CONNECT /conn", "CONNECT", "conn"},
        {"DISCONNECT \\my server", "DISCONNECT", "my server"},
        {"CONNECT conn", "CONNECT", ""},       // not the plugin's form
        {"CONNECTED \\conn", "CONNECT", ""},   // another word
        {"DISCONNECT \\conn", "CONNECT", ""},  // the other line
    };
    for (const Case& c : cases)
        EXPECT_EQ(ConnectionOfLogLine(c.line, c.word), c.name) << c.line;
}

TEST(Printable, ControlsDirectionMarksAndBrokenUtf8ShowEscaped) {
    struct Case {
        const char* text;
        const char* shown;
    };
    const Case cases[] = {
        {"Grüße – 日本.txt", "Grüße – 日本.txt"},  // characters a terminal shows stay
        {"a\x1b]0;x\x07"
         "b",
         "a<U+001B>]0;x<U+0007>b"},                    // C0: a title set by OSC
        {"tab\there\x7f", "tab<U+0009>here<U+007F>"},  // a tab in a name, DEL
        // C1 as UTF-8: CSI clears the screen, OSC and ST set the title.
        {"\xc2\x9b"
         "2J\xc2\x9d"
         "0;PWNED\xc2\x9c",
         "<U+009B>2J<U+009D>0;PWNED<U+009C>"},
        {"bidi-\xe2\x80\xaetxt.exe", "bidi-<U+202E>txt.exe"},  // right-to-left override
        {"\xe2\x81\xa6x\xe2\x81\xa9", "<U+2066>x<U+2069>"},    // an isolate
        {"\xe2\x80\x8f\xd8\x9c", "<U+200F><U+061C>"},          // direction marks
        {"\xe2\x80\x8b\xe2\x80\xad", "\xe2\x80\x8b<U+202D>"},  // zero width space stays
        {"\xef\xbf\xbd", "\xef\xbf\xbd"},                      // a real U+FFFD stays
        {"bad\xff\xc3(", "bad<0xFF><0xC3>("},                  // bytes that are no character
        {"\xe2\x80", "<0xE2><0x80>"},                          // a character cut short
        {"\xc0\xaf", "<0xC0><0xAF>"},                          // an overlong "/"
        {"\xed\xa0\x80", "<0xED><0xA0><0x80>"},                // a surrogate
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Printable(c.text), c.shown) << c.text;
        // Escaped once is escaped for good: messages that pass twice show the same.
        EXPECT_EQ(Printable(Printable(c.text)), c.shown) << c.text;
    }
    // The plugin's messages keep their lines and tabs, nothing else.
    EXPECT_EQ(PrintableLines("Name: a\r\nLocked by:\t\xc2\x9b\xe2\x80\xae\rx\n"),
              "Name: a\nLocked by:\t<U+009B><U+202E>\nx\n");
}

TEST(Words, QuotesAndBackslashesKeepBlanksInNames) {
    struct Case {
        const char* line;
        std::vector<std::string> words;
    };
    const Case cases[] = {
        {"  ls   -1  ", {"ls", "-1"}},
        {"get \"my file.txt\" 'it''s'", {"get", "my file.txt", "its"}},
        {"get my\\ file.txt", {"get", "my file.txt"}},
        {"put \"a \\\"quoted\\\" name\"", {"put", "a \"quoted\" name"}},
        {"cd ''", {"cd", ""}},
        {"ls '\\'", {"ls", "\\"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> words;
        std::string error;
        EXPECT_TRUE(SplitWords(c.line, words, error)) << c.line;
        EXPECT_EQ(words, c.words) << c.line;
    }
    for (const char* broken : {"get \"open", "get 'open", "get end\\"}) {
        std::vector<std::string> words;
        std::string error;
        EXPECT_FALSE(SplitWords(broken, words, error)) << broken;
        EXPECT_FALSE(error.empty());
    }
    for (std::string name : {"plain", "with blank", "quote\"d", "back\\slash", "it's", ""}) {
        std::vector<std::string> words;
        std::string error;
        ASSERT_TRUE(SplitWords("x " + QuoteWord(name), words, error)) << name;
        ASSERT_EQ(words.size(), 2u) << name;
        EXPECT_EQ(words[1], name);
    }
}

TEST(Progress, TheLineShowsPercentBytesRateAndTimeLeftWithinTheWidth) {
    EXPECT_EQ(FormatSize(0), "0 B");
    EXPECT_EQ(FormatSize(1023), "1023 B");
    EXPECT_EQ(FormatSize(1536), "1.5 KiB");
    EXPECT_EQ(FormatSize(200ull << 20), "200.0 MiB");
    EXPECT_EQ(FormatSize(5ull << 30), "5.0 GiB");
    EXPECT_EQ(FormatDuration(75), "1:15");
    EXPECT_EQ(FormatDuration(3725), "1:02:05");

    // 50 of 200 MiB in 5 s: 10 MiB/s, 15 s left.
    std::string line = ProgressLine("big.bin", 25, 200ull << 20, 0, 5.0, 100);
    EXPECT_NE(line.find("big.bin"), std::string::npos) << line;
    EXPECT_NE(line.find(" 25%"), std::string::npos) << line;
    EXPECT_NE(line.find("50.0 MiB / 200.0 MiB"), std::string::npos) << line;
    EXPECT_NE(line.find("10.0 MiB/s"), std::string::npos) << line;
    EXPECT_NE(line.find("0:15 left"), std::string::npos) << line;
    // A resumed transfer counts its rate from what it moved itself.
    EXPECT_NE(ProgressLine("big.bin", 50, 200ull << 20, 50ull << 20, 5.0, 100).find("10.0 MiB/s"),
              std::string::npos);
    // A long name gives way to the figures, cut at its start.
    std::string narrow = ProgressLine(std::string(200, 'n') + "-end.bin", 25, 1000, 0, 1.0, 60);
    EXPECT_EQ(narrow.rfind("…", 0), 0u) << narrow;
    EXPECT_NE(narrow.find("-end.bin"), std::string::npos);
    EXPECT_NE(narrow.find(" 25%"), std::string::npos);
}

TEST(Listing, DatesShowInLocalTimeAndMissingDatesAsADash) {
    setenv("TZ", "UTC", 1);
    tzset();
    struct Case {
        FILETIME time;
        const char* shown;
    };
    // 2021-03-04 05:06:07 UTC: 1614834367 s after 1970.
    uint64_t seeded = 1614834367ull * 10000000ull + 116444736000000000ull;
    const Case cases[] = {
        {{0, 0}, "-"},                      // no date given
        {{0xFFFFFFFEu, 0xFFFFFFFFu}, "-"},  // the host's no-date pair
        {{static_cast<uint32_t>(seeded), static_cast<uint32_t>(seeded >> 32)},
         "2021-03-04 05:06:07"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FormatFileTime(c.time), c.shown);
}

std::vector<Entry> Named(std::initializer_list<const char*> names) {
    std::vector<Entry> entries;
    for (const char* name : names)
        entries.push_back(Entry{name});
    return entries;
}

std::string NamesIn(const ListingCache& cache, const std::string& folder) {
    const Listing* listing = cache.Find(folder);
    if (listing == nullptr)
        return "(not kept)";
    std::string names;
    for (const Entry& entry : listing->entries)
        names += (names.empty() ? "" : " ") + entry.name;
    return names;
}

TEST(ListingCache, AChangeReachesItsFolderAndDropsWhatLiesBelowIt) {
    struct Case {
        const char* change;  // +path added, -path removed, ?path not known
        const char* folder;
        const char* names;  // the folder's listing afterwards
    };
    const Case cases[] = {
        {"+/c/d/b", "/c/d", "a b c"},  // in name order
        {"+/c/d/a", "/c/d", "a c"},    // a name listed already stays once
        {"-/c/d/a", "/c/d", "c"},
        {"-/c/d/zz", "/c/d", "a c"},          // nothing to take away
        {"?/c/d/a", "/c/d", "(not kept)"},    // the folder is listed anew
        {"-/c/d", "/c/d", "(not kept)"},      // the folder itself is gone
        {"-/c/d", "/c/d/sub", "(not kept)"},  // and so is what was below it
        {"+/c/d", "/c/d/sub", "(not kept)"},  // something new in its place
        {"-/c/d", "/c/d sub", "x"},           // a sibling that starts with its name
        {"-/c/d", "/c/dsub", "x"},
        {"+/C/d/b", "/c/d", "a b c"},                   // the connection's name in another case
        {"?/c/d/a", "/c/e", "x"},                       // another folder keeps its listing
        {"+/c/missing/a", "/c/missing", "(not kept)"},  // a folder that failed to list
    };
    for (const Case& c : cases) {
        ListingCache cache;
        cache.Keep("/c/d", ListResult::Ok, Named({"a", "c"}));
        for (const char* folder : {"/c/d/sub", "/c/d sub", "/c/dsub", "/c/e"})
            cache.Keep(folder, ListResult::Ok, Named({"x"}));
        cache.Keep("/c/missing", ListResult::NotFound, {});
        std::string path = c.change + 1;
        if (c.change[0] == '+')
            cache.Added(path, Entry{});
        else if (c.change[0] == '-')
            cache.Removed(path);
        else
            cache.Forget(path);
        EXPECT_EQ(NamesIn(cache, c.folder), c.names) << c.change << " then " << c.folder;
        size_t counted = 0;
        for (const char* folder : {"/c/d", "/c/d/sub", "/c/d sub", "/c/dsub", "/c/e"}) {
            if (const Listing* listing = cache.Find(folder))
                counted += listing->entries.size();
        }
        EXPECT_EQ(cache.EntryCount(), counted) << c.change;
    }
}

TEST(ListingCache, ListingsPastTheBudgetGoOldestFirst) {
    ListingCache cache(5);
    cache.Keep("/c/first", ListResult::Ok, Named({"a", "b"}));
    cache.Keep("/c/second", ListResult::Ok, Named({"a", "b"}));
    cache.Keep("/c/third", ListResult::Ok, Named({"a", "b"}));
    EXPECT_EQ(cache.Find("/c/first"), nullptr);
    EXPECT_NE(cache.Find("/c/second"), nullptr);
    EXPECT_NE(cache.Find("/c/third"), nullptr);
    // One listing larger than the whole budget is not kept, and drops its older one.
    EXPECT_EQ(cache.Keep("/c/second", ListResult::Ok, Named({"a", "b", "c", "d", "e", "f"})),
              nullptr);
    EXPECT_EQ(cache.Find("/c/second"), nullptr);
    EXPECT_EQ(cache.EntryCount(), 2u);
}

}  // namespace
