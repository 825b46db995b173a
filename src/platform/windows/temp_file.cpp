#include "platform/portable/system_parts.h"
#include "platform/windows/win32.h"
#include "util/bounded_text.h"

namespace vodarezazuv {

size_t SystemTempFolder(char16_t* folder, size_t capacity) {
    // The system's temporary folder ends with its separator.
    char16_t named[MAX_PATH + 1];
    DWORD length = GetTempPathW(MAX_PATH + 1, Wide(named));
    if (length == 0 || length > MAX_PATH || length + 1 > capacity)
        return 0;
    CopyBoundedW(folder, named, capacity - 1);
    return length;
}

uint32_t SystemProcessNumber() {
    return static_cast<uint32_t>(GetCurrentProcessId());
}

// The file itself, never what a link in its place points at.
intptr_t OpenSystemTempFile(const char16_t* name, bool createNew) {
    HANDLE handle = CreateFileW(LongPathName(name).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                createNew ? CREATE_NEW : CREATE_ALWAYS,
                                FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return -1;
    FILE_ATTRIBUTE_TAG_INFO tag{};
    if (GetFileType(handle) != FILE_TYPE_DISK ||
        (GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &tag, sizeof tag) &&
         (tag.FileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)))) {
        CloseHandle(handle);
        return -1;
    }
    return reinterpret_cast<intptr_t>(handle);
}

bool SystemTempNameTaken() {
    return GetLastError() == ERROR_FILE_EXISTS;
}

}  // namespace vodarezazuv
