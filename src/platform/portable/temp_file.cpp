// Temporary files by prefix and number: the naming rule and the choice of a free number.
#include "platform/temp_file.h"

#include <atomic>

#include "platform/portable/system_parts.h"
#include "util/bounded_text.h"

namespace vodarezazuv {

size_t TempFileName(const char16_t* prefix, uint32_t number, char16_t* out, size_t capacity) {
    if (capacity == 0)
        return 0;
    out[0] = 0;
    char16_t folder[kLongPathLimit + 1];
    if (SystemTempFolder(folder, kLongPathLimit + 1) == 0)
        return 0;
    char16_t name[kLongPathLimit + 1];
    size_t length = FormatWide(name, kLongPathLimit + 1, u"%s%s%X.tmp",
                               {static_cast<const char16_t*>(folder), prefix, number});
    if (length + 1 > capacity || length >= kLongPathLimit)
        return 0;
    CopyBoundedW(out, name, capacity - 1);
    return length;
}

namespace {

intptr_t OpenNamed(const char16_t* prefix, uint32_t number, bool createNew) {
    char16_t name[kLongPathLimit + 1];
    if (TempFileName(prefix, number, name, kLongPathLimit + 1) == 0)
        return -1;
    return OpenSystemTempFile(name, createNew);
}

}  // namespace

bool OpenTempFile(const char16_t* prefix, uint32_t* number, LocalFile& file) {
    file.Close();
    intptr_t native = -1;
    if (*number != 0) {
        native = OpenNamed(prefix, *number, false);
    } else {
        // Numbers from a per-process start, as the system's own choice of a unique name does.
        static std::atomic<uint32_t> next{SystemProcessNumber() * 7919u};
        for (int attempt = 0; attempt < 1000 && native == -1; ++attempt) {
            uint32_t candidate = next.fetch_add(1) & 0xFFFFu;
            if (candidate == 0)
                continue;
            native = OpenNamed(prefix, candidate, true);
            if (native != -1)
                *number = candidate;
            else if (!SystemTempNameTaken())
                break;
        }
    }
    if (native == -1)
        return false;
    file.native_ = native;
    return true;
}

}  // namespace vodarezazuv
