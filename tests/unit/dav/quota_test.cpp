// A folder's quota from a 207 answer, and its values as the properties show them.
#include "dav/quota.h"

#include <gtest/gtest.h>

#include <string>

#include "scripted_dialogs.h"

namespace vodarezazuv {
namespace {

// Wraps the given property elements in a multistatus body with one response for /f/ and one
// propstat whose status line is the given one, "200 OK" unless told otherwise.
std::string Answer(const std::string& props, const char* status = "200 OK") {
    return "<?xml version=\"1.0\"?><d:multistatus xmlns:d=\"DAV:\"><d:response><d:href>/f/"
           "</d:href><d:propstat><d:prop>" +
           props + "</d:prop><d:status>HTTP/1.1 " + status +
           "</d:status></d:propstat></d:response></d:multistatus>";
}

// Only a propstat of status 200 with elements in the DAV: namespace yields values; spaces around a
// number are accepted (" 5 " gives 5), a -3 of the available bytes means unlimited, and a
// non-number, a 404, another namespace or a body without XML give kQuotaAbsent.
TEST(Quota, TheValuesOfA200PropertySetAreRead) {
    struct Case {
        const char* name;
        std::string body;
        int64_t available, used;
    };
    const Case cases[] = {
        {"both",
         Answer("<d:quota-available-bytes>1024</d:quota-available-bytes>"
                "<d:quota-used-bytes> 5 </d:quota-used-bytes>"),
         1024, 5},
        {"Nextcloud's unlimited", Answer("<d:quota-available-bytes>-3</d:quota-available-bytes>"),
         kQuotaUnlimited, kQuotaAbsent},
        {"no number", Answer("<d:quota-used-bytes>many</d:quota-used-bytes>"), kQuotaAbsent,
         kQuotaAbsent},
        {"refused (404)", Answer("<d:quota-used-bytes/>", "404 Not Found"), kQuotaAbsent,
         kQuotaAbsent},
        {"another namespace",
         Answer("<x:quota-used-bytes xmlns:x=\"urn:x\">7</x:quota-used-bytes>"), kQuotaAbsent,
         kQuotaAbsent},
        {"no XML", "quota", kQuotaAbsent, kQuotaAbsent},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The body is passed as pointer and length, so it needs no terminating zero.
        FolderQuota quota = QuotaOfAnswer(c.body.data(), c.body.size());
        EXPECT_EQ(quota.available, c.available);
        EXPECT_EQ(quota.used, c.used);
    }
}

// Non-negative values show as sizes, the named negative markers as words, and any other negative
// value as "-", the same as kQuotaAbsent.
TEST(Quota, NextcloudsNegativeValuesShowAsWords) {
    struct Case {
        int64_t value;
        const char* shown;
    };
    const Case cases[] = {
        {2048, "2048 b (2 k)"},
        {0, "0 b"},
        {kQuotaNotComputed, "not computed yet"},
        {kQuotaUnknown, "unknown"},
        {kQuotaUnlimited, "unlimited"},
        {-4, "-"},
        {kQuotaAbsent, "-"},
    };
    for (const Case& c : cases) {
        char16_t text[64];
        FormatQuotaValue(c.value, text, 64);
        // Streaming the value names the failing case, as this loop has no SCOPED_TRACE.
        EXPECT_EQ(testsupport::U8(text), c.shown) << c.value;
    }
}

}  // namespace
}  // namespace vodarezazuv
