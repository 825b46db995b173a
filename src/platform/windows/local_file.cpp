#include "platform/local_file.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

#include "platform/native_path.h"
#include "platform/windows/win32.h"
#include "util/bounded_text.h"

namespace vodarezazuv {

namespace {

HANDLE HandleOf(intptr_t native) {
    return reinterpret_cast<HANDLE>(native);
}

LocalOpenError ErrorOf(DWORD error) {
    switch (error) {
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
        case ERROR_WRITE_PROTECT:
            return LocalOpenError::AccessDenied;
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
            return LocalOpenError::NotFound;
        case ERROR_FILE_EXISTS:
        case ERROR_ALREADY_EXISTS:
            return LocalOpenError::Exists;
        default:
            return LocalOpenError::Other;
    }
}

DWORD DispositionOf(LocalCreation creation) {
    switch (creation) {
        case LocalCreation::CreateNew:
            return CREATE_NEW;
        case LocalCreation::CreateOrEmpty:
            return CREATE_ALWAYS;
        case LocalCreation::OpenExisting:
        default:
            return OPEN_EXISTING;
    }
}

}  // namespace

int64_t LocalFile::ReadDirect(void* destination, size_t size) {
    DWORD count = static_cast<DWORD>(std::min<size_t>(size, 1u << 30));
    DWORD read = 0;
    if (!ReadFile(HandleOf(native_), destination, count, &read, nullptr))
        return -1;
    return read;
}

void LocalFile::Close() {
    if (native_ != kNoFile)
        CloseHandle(HandleOf(native_));
    native_ = kNoFile;
    aheadStart_ = aheadEnd_ = 0;
}

int64_t LocalFile::Size() const {
    LARGE_INTEGER size{};
    if (native_ == kNoFile || !GetFileSizeEx(HandleOf(native_), &size))
        return -1;
    return size.QuadPart;
}

bool LocalFile::SeekToEnd() {
    LARGE_INTEGER zero{};
    return native_ != kNoFile && SetFilePointerEx(HandleOf(native_), zero, nullptr, FILE_END);
}

bool LocalFile::Write(const void* data, size_t count) {
    const char* bytes = static_cast<const char*>(data);
    while (count > 0) {
        DWORD block = static_cast<DWORD>(std::min<size_t>(count, 1u << 30));
        DWORD written = 0;
        if (!WriteFile(HandleOf(native_), bytes, block, &written, nullptr) || written == 0)
            return false;
        bytes += written;
        count -= written;
    }
    return true;
}

bool LocalFile::SetLastWriteTime(uint64_t filetime) {
    if (native_ == kNoFile)
        return false;
    if (filetime == 0 || static_cast<int64_t>(filetime) < 0)
        return true;
    FILETIME time = FiletimeOf(filetime);
    return SetFileTime(HandleOf(native_), nullptr, nullptr, &time) != 0;
}

LocalOpenError OpenLocalFile(const char16_t* name, LocalAccess access, LocalCreation creation,
                             LocalFile& file) {
    file.Close();
    if (name == nullptr || *name == 0)
        return LocalOpenError::NotFound;
    if (WideLength(name) > kLocalNameLimit)
        return LocalOpenError::TooLong;
    std::wstring path = LongPathName(name);
    HANDLE handle =
        CreateFileW(path.c_str(), access == LocalAccess::Read ? GENERIC_READ : GENERIC_WRITE,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                    DispositionOf(creation), FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        DWORD error = GetLastError();
        // A folder in the file's place is refused as such, not as a missing permission.
        DWORD attributes = GetFileAttributesW(path.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) &&
            error == ERROR_ACCESS_DENIED)
            return LocalOpenError::NotRegular;
        // A pipe whose server is busy: refused at once rather than waited for.
        if (error == ERROR_PIPE_BUSY)
            return LocalOpenError::NotRegular;
        return ErrorOf(error);
    }
    // Pipes, consoles and devices ("NUL", "COM1") open without waiting; they are refused here.
    if (GetFileType(handle) != FILE_TYPE_DISK) {
        CloseHandle(handle);
        return LocalOpenError::NotRegular;
    }
    file.native_ = reinterpret_cast<intptr_t>(handle);
    return LocalOpenError::None;
}

bool LocalFile::Flush() {
    return native_ != kNoFile && FlushFileBuffers(HandleOf(native_)) != 0;
}

bool LocalFileExists(const char16_t* name) {
    if (name == nullptr || *name == 0)
        return false;
    return GetFileAttributesW(LongPathName(name).c_str()) != INVALID_FILE_ATTRIBUTES;
}

LocalFileKind LocalFileKindOf(const char16_t* name) {
    if (name == nullptr || *name == 0)
        return LocalFileKind::Missing;
    std::wstring path = LongPathName(name);
    if (path.rfind(L"\\\\.\\", 0) == 0)
        return LocalFileKind::Other;  // a device
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data))
        return LocalFileKind::Missing;
    if ((data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        // Symbolic links and junctions are links; other reparse points (files of a cloud
        // store, deduplicated files) are files with data of their own.
        WIN32_FIND_DATAW found{};
        HANDLE search = FindFirstFileW(path.c_str(), &found);
        if (search != INVALID_HANDLE_VALUE) {
            FindClose(search);
            if (found.dwReserved0 == IO_REPARSE_TAG_SYMLINK ||
                found.dwReserved0 == IO_REPARSE_TAG_MOUNT_POINT)
                return LocalFileKind::Link;
        }
    }
    if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        return LocalFileKind::Other;
    return LocalFileKind::Regular;
}

namespace {

// The longest file name (not path) the usual file systems take, in characters.
constexpr size_t kLongestFileName = 255;
constexpr wchar_t kBesideMark[] = L".vodarezazuv-";

}  // namespace

LocalOpenError CreateFileBeside(const char16_t* target, LocalFile& file, std::u16string& tempName) {
    file.Close();
    tempName.clear();
    if (target == nullptr || *target == 0)
        return LocalOpenError::NotFound;
    if (WideLength(target) > kLocalNameLimit)
        return LocalOpenError::TooLong;
    std::u16string path(target);
    size_t offset = LocalNameOffset(target);
    std::u16string folder = path.substr(0, offset);
    std::u16string base = path.substr(offset);
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
        // ".name.vodarezazuv-XXXXXX" beside the file; a name too long for that loses its part.
        std::wstring suffix = UniqueNameSuffix();
        std::u16string name = u"." + base + reinterpret_cast<const char16_t*>(kBesideMark) +
                              std::u16string(suffix.begin(), suffix.end());
        if (name.size() > kLongestFileName)
            name = reinterpret_cast<const char16_t*>(kBesideMark) +
                   std::u16string(suffix.begin(), suffix.end());
        std::u16string candidate = folder + name;
        // Created in the folder, it takes the folder's permissions, as the file it replaces
        // did when it was made there: the user's own folders are the user's alone.
        HANDLE handle =
            CreateFileW(LongPathName(candidate.c_str()).c_str(), GENERIC_WRITE, FILE_SHARE_READ,
                        nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle == INVALID_HANDLE_VALUE) {
            DWORD error = GetLastError();
            if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS)
                continue;
            return ErrorOf(error);
        }
        tempName = candidate;
        file.native_ = reinterpret_cast<intptr_t>(handle);
        return LocalOpenError::None;
    }
    return LocalOpenError::Exists;
}

bool PutFileInPlace(const char16_t* tempName, const char16_t* target) {
    std::wstring from = LongPathName(tempName);
    std::wstring to = LongPathName(target);
    if (LocalFileKindOf(target) == LocalFileKind::Regular) {
        // The replaced file's permissions (its security descriptor), attributes and creation
        // time stay with the name; a read-only file is not replaced. The attributes are
        // given to the new file beforehand as well, for systems whose ReplaceFileW keeps
        // only the security descriptor (Wine).
        DWORD attributes = GetFileAttributesW(to.c_str());
        constexpr DWORD kKept = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) == 0 &&
            (attributes & kKept) != 0)
            SetFileAttributesW(from.c_str(), attributes & kKept);
        return ReplaceFileW(to.c_str(), from.c_str(), nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS,
                            nullptr, nullptr) != 0;
    }
    // A link is replaced itself, never the file it points to; a new name keeps the
    // permissions the file got in its folder.
    return MoveFileExW(from.c_str(), to.c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

uint64_t LocalFileLastWriteTime(const char16_t* name) {
    if (name == nullptr || *name == 0)
        return 0;
    // Through a link to the file it names, as the file manager shows it.
    HANDLE handle = CreateFileW(LongPathName(name).c_str(), FILE_READ_ATTRIBUTES,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return 0;
    FILETIME written{};
    bool ok = GetFileTime(handle, nullptr, nullptr, &written) != 0;
    CloseHandle(handle);
    return ok ? FiletimeValue(written) : 0;
}

bool DeleteLocalFile(const char16_t* name) {
    if (name == nullptr || *name == 0)
        return false;
    return DeleteFileW(LongPathName(name).c_str()) != 0;
}

}  // namespace vodarezazuv
