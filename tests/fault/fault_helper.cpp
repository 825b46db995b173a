// The child processes of the fault suite (fault_suite_test.cpp), which must be killed or
// measured as a whole:
//   fault_helper settings-writes FILE SEED
//       says "writing", then renames and copies connections of the settings file FILE
//       without end, until killed;
//   fault_helper listing-memory SHAPE BYTES
//       parses a multistatus body of the shape (see listing_shapes.h) as a listing does and
//       prints "result R body B start S peak P": the parse's result and, in KiB, the body,
//       the resident memory before the body was made and the peak resident memory since.
#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <string>

#include "listing_shapes.h"
#include "settings/connection_settings.h"
#include "temp_dir.h"
#include "xml/body_buffer.h"
#include "xml/multistatus.h"

namespace {

using namespace vodarezazuv;
using testsupport::U16;

// A value in KiB of /proc/self/status ("VmRSS", "VmHWM").
long StatusKib(const char* key) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(key, 0) == 0 && line[std::strlen(key)] == ':')
            return std::atol(line.c_str() + std::strlen(key) + 1);
    }
    return -1;
}

// Each section sK lives as sK or as tK; a rename moves it between the two names, and a copy
// goes to "copy" and is deleted again. Every step is one write of the file.
int SettingsWrites(const char* file, unsigned seed) {
    std::u16string path = U16(file);
    std::mt19937 random(seed);
    // The test's random moment to kill starts from here, not from a start that a loaded
    // machine or a sanitizer build may draw out.
    std::puts("writing");
    std::fflush(stdout);
    for (;;) {
        int k = static_cast<int>(random() % 10);
        std::u16string s = u"s" + std::u16string(1, static_cast<char16_t>(u'0' + k));
        std::u16string t = u"t" + std::u16string(1, static_cast<char16_t>(u'0' + k));
        if (random() % 3 != 0) {
            if (CopyConnectionSection(s.c_str(), t.c_str(), ConnectionTransfer::Move,
                                      ExistingSection::Keep,
                                      path.c_str()) != CopySectionResult::Done)
                static_cast<void>(CopyConnectionSection(t.c_str(), s.c_str(),
                                                        ConnectionTransfer::Move,
                                                        ExistingSection::Keep, path.c_str()));
        } else {
            const std::u16string& from = random() % 2 == 0 ? s : t;
            if (CopyConnectionSection(from.c_str(), u"copy", ConnectionTransfer::Copy,
                                      ExistingSection::Replace,
                                      path.c_str()) == CopySectionResult::Done)
                DeleteSection(u"copy", path.c_str());
        }
    }
}

int ListingMemory(const char* shapeName, size_t bytes) {
    const testsupport::ShapeInfo* shape = nullptr;
    for (const testsupport::ShapeInfo& known : testsupport::kListingShapes) {
        if (std::strcmp(known.name, shapeName) == 0)
            shape = &known;
    }
    if (shape == nullptr)
        return 2;
    long start = StatusKib("VmRSS");
    BodyBuffer* buffer = nullptr;
    if (CreateBodyBuffer(&buffer) != kBodyOk)
        return 2;
    BodyBufferPtr body(buffer);
    {
        std::string text = testsupport::ListingBody(shape->shape, bytes);
        body->Append(body.get(), text.data(), static_cast<int32_t>(text.size()));
    }
    malloc_trim(0);
    // The peak so far was the text and its copy in the buffer together: measured from here
    // on, the peak is the listing's alone (the body as the listing keeps it, and the parse).
    std::ofstream("/proc/self/clear_refs") << "5";
    Multistatus* multistatus = nullptr;
    int32_t result = ParseMultistatus(&multistatus, body.get());
    long peak = StatusKib("VmHWM");
    FreeMultistatus(&multistatus);
    int32_t size = 0;
    body->Size(body.get(), &size);
    std::printf("result %d body %d start %ld peak %ld\n", static_cast<int>(result), size / 1024,
                start, peak);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "settings-writes") == 0)
        return SettingsWrites(argv[2], static_cast<unsigned>(std::strtoul(argv[3], nullptr, 10)));
    if (argc == 4 && std::strcmp(argv[1], "listing-memory") == 0)
        return ListingMemory(argv[2], std::strtoul(argv[3], nullptr, 10));
    std::fprintf(stderr,
                 "usage: fault_helper settings-writes FILE SEED | listing-memory SHAPE BYTES\n");
    return 2;
}
