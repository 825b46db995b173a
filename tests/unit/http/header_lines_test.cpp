#include "http/header_lines.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "temp_dir.h"

namespace vodarezazuv {
namespace {

using testsupport::U8;

// A line is taken whole or not at all; once one is refused the lines never fit again, so
// that a request missing it (a MOVE without its Destination) cannot go.
TEST(HeaderLinesTest, LinesAreTakenWholeWithinTheLimit) {
    struct Case {
        const char* what;
        size_t limit;
        std::vector<HeaderField> fields;
        const char* text;
        bool fits;
    } cases[] = {
        {"name and value", 511, {{u"Depth", u"1"}}, "Depth: 1\r\n", true},
        {"in the order given",
         511,
         {{u"Destination", u"http://h/b"}, {u"Overwrite", u"F"}},
         "Destination: http://h/b\r\nOverwrite: F\r\n",
         true},
        {"exactly the limit", 10, {{u"Depth", u"1"}}, "Depth: 1\r\n", true},
        {"one over the limit", 9, {{u"Depth", u"1"}}, "", false},
        {"a refused line is not cut",
         20,
         {{u"Depth", u"1"}, {u"Destination", u"http://h/b"}},
         "Depth: 1\r\n",
         false},
        {"a short line after a refused one",
         20,
         {{u"Destination", u"http://h/b/c"}, {u"Depth", u"1"}},
         "Depth: 1\r\n",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HeaderLines lines(c.limit);
        for (const HeaderField& field : c.fields)
            lines.Add(field.name, field.value);
        EXPECT_EQ(U8(lines.text().c_str()), c.text);
        EXPECT_EQ(lines.fits(), c.fits);
    }
}

}  // namespace
}  // namespace vodarezazuv
