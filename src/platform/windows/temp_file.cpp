#include "platform/temp_file.h"

#include <atomic>

#include "platform/windows/win32.h"
#include "util/bounded_text.h"

namespace vodarezazuv {

size_t TempFileName(const char16_t* prefix, uint32_t number, char16_t* out, size_t capacity) {
    if (capacity == 0)
        return 0;
    out[0] = 0;
    // The system's temporary folder ends with its separator.
    char16_t folder[MAX_PATH + 1];
    DWORD folderLength = GetTempPathW(MAX_PATH + 1, Wide(folder));
    if (folderLength == 0 || folderLength > MAX_PATH)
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

// The file itself, never what a link in its place points at.
HANDLE OpenNamed(const char16_t* prefix, uint32_t number, DWORD disposition) {
    char16_t name[kLongPathLimit + 1];
    if (TempFileName(prefix, number, name, kLongPathLimit + 1) == 0)
        return INVALID_HANDLE_VALUE;
    HANDLE handle =
        CreateFileW(LongPathName(name).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                    disposition, FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return handle;
    FILE_ATTRIBUTE_TAG_INFO tag{};
    if (GetFileType(handle) != FILE_TYPE_DISK ||
        (GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &tag, sizeof tag) &&
         (tag.FileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)))) {
        CloseHandle(handle);
        return INVALID_HANDLE_VALUE;
    }
    return handle;
}

}  // namespace

bool OpenTempFile(const char16_t* prefix, uint32_t* number, LocalFile& file) {
    file.Close();
    HANDLE handle = INVALID_HANDLE_VALUE;
    if (*number != 0) {
        handle = OpenNamed(prefix, *number, CREATE_ALWAYS);
    } else {
        // Numbers from a per-process start, as the system's own choice of a unique name does.
        static std::atomic<uint32_t> next{static_cast<uint32_t>(GetCurrentProcessId()) * 7919u};
        for (int attempt = 0; attempt < 1000 && handle == INVALID_HANDLE_VALUE; ++attempt) {
            uint32_t candidate = next.fetch_add(1) & 0xFFFFu;
            if (candidate == 0)
                continue;
            handle = OpenNamed(prefix, candidate, CREATE_NEW);
            if (handle != INVALID_HANDLE_VALUE)
                *number = candidate;
            else if (GetLastError() != ERROR_FILE_EXISTS)
                break;
        }
    }
    if (handle == INVALID_HANDLE_VALUE)
        return false;
    file.native_ = reinterpret_cast<intptr_t>(handle);
    return true;
}

}  // namespace vodarezazuv
