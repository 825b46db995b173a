#include "platform/portable/whole_file.h"

#include <vector>

#include "platform/windows/win32.h"

namespace vodarezazuv {

namespace {

class Handle {
  public:
    explicit Handle(HANDLE handle) : handle_(handle) {}
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    ~Handle() { Close(); }
    HANDLE get() const { return handle_; }
    // Hands the handle over to the caller.
    void Release() { handle_ = INVALID_HANDLE_VALUE; }
    bool valid() const { return handle_ != INVALID_HANDLE_VALUE; }
    bool Close() {
        HANDLE handle = handle_;
        handle_ = INVALID_HANDLE_VALUE;
        return handle == INVALID_HANDLE_VALUE || CloseHandle(handle);
    }

  private:
    HANDLE handle_;
};

bool WriteAll(HANDLE handle, const char* data, size_t size) {
    while (size > 0) {
        DWORD block = size > (1u << 30) ? (1u << 30) : static_cast<DWORD>(size);
        DWORD written = 0;
        if (!WriteFile(handle, data, block, &written, nullptr) || written == 0)
            return false;
        data += written;
        size -= written;
    }
    return true;
}

// The file a write must replace: the file a symbolic link points to, else the path itself.
std::wstring ResolveTarget(const std::wstring& path) {
    DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0)
        return path;
    Handle linked(CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!linked.valid())
        return path;
    std::wstring resolved(32768, L'\0');
    DWORD length = GetFinalPathNameByHandleW(linked.get(), resolved.data(),
                                             static_cast<DWORD>(resolved.size()),
                                             FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (length == 0 || length >= resolved.size())
        return path;
    resolved.resize(length);
    return resolved;
}

// A write's copy is "." + the file's name + kCopyMark + six letters or digits, beside the
// file. Its writer holds it open, shared with nobody but a rename, for as long as it lives,
// so a copy that can be opened was left by a writer that was killed.
constexpr wchar_t kCopyMark[] = L".write-";

// The attributes a new copy takes over from the file it replaces.
constexpr DWORD kKeptAttributes = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                  FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

bool IsCopyOf(const std::wstring& name, const std::wstring& base) {
    std::wstring prefix = L"." + base + kCopyMark;
    return name.size() == prefix.size() + 6 && name.compare(0, prefix.size(), prefix) == 0;
}

// Removes the copies of base in folder that killed writers left: each holds the settings,
// passwords scrambled, and the next kill would leave one more.
void RemoveStaleCopies(const std::wstring& folder, const std::wstring& base) {
    WIN32_FIND_DATAW found{};
    HANDLE search = FindFirstFileW((folder + L"." + base + kCopyMark + L"*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return;
    do {
        if (!IsCopyOf(found.cFileName, base))
            continue;
        // A copy its writer holds cannot be opened for reading; a link or a folder of that
        // name is not a copy at all.
        Handle copy(CreateFileW((folder + found.cFileName).c_str(), GENERIC_READ | DELETE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
        FILE_ATTRIBUTE_TAG_INFO tag{};
        if (!copy.valid() || GetFileType(copy.get()) != FILE_TYPE_DISK ||
            !GetFileInformationByHandleEx(copy.get(), FileAttributeTagInfo, &tag, sizeof tag) ||
            (tag.FileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) != 0)
            continue;
        // Deleted through the handle: the file that was opened, not one made under its name since.
        FILE_DISPOSITION_INFO remove{};
        remove.DeleteFile = TRUE;
        SetFileInformationByHandle(copy.get(), FileDispositionInfo, &remove, sizeof remove);
    } while (FindNextFileW(search, &found));
    FindClose(search);
}

// The lock file of the file at path: ".NAME.lock" beside the file a write replaces.
std::wstring LockFileOf(const std::wstring& path) {
    std::wstring target = ResolveTarget(path);
    size_t slash = target.find_last_of(L"\\/");
    if (slash == std::wstring::npos)
        return L"." + target + L".lock";
    return target.substr(0, slash + 1) + L"." + target.substr(slash + 1) + L".lock";
}

}  // namespace

WriterLock::~WriterLock() {
    if (handle_ == -1)
        return;
    HANDLE lock = reinterpret_cast<HANDLE>(handle_);
    // Unlocked before the close: a closed handle's locks go only when the system gets to it.
    // The lock is on the first byte (the file stays empty).
    OVERLAPPED range{};
    UnlockFileEx(lock, 0, 1, 0, &range);
    CloseHandle(lock);
}

WriterLock::Result WriterLock::Take(const char16_t* path, uint32_t waitMilliseconds) {
    // A link or a folder in the lock file's place is not followed and not taken.
    Handle lock(CreateFileW(LockFileOf(LongPathName(path)).c_str(), GENERIC_READ,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_ALWAYS, FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_OPEN_REPARSE_POINT,
                            nullptr));
    FILE_ATTRIBUTE_TAG_INFO tag{};
    if (!lock.valid() || GetFileType(lock.get()) != FILE_TYPE_DISK ||
        !GetFileInformationByHandleEx(lock.get(), FileAttributeTagInfo, &tag, sizeof tag) ||
        (tag.FileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) != 0)
        return Result::Failed;
    // Tried again with growing pauses, so that the wait stays bounded.
    ULONGLONG start = GetTickCount64();
    DWORD pause = 1;
    for (;;) {
        OVERLAPPED range{};
        if (LockFileEx(lock.get(), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0,
                       &range))
            break;
        DWORD error = GetLastError();
        if (error != ERROR_LOCK_VIOLATION && error != ERROR_IO_PENDING)
            return Result::Failed;
        if (GetTickCount64() - start >= waitMilliseconds)
            return Result::Busy;
        Sleep(pause);
        pause = pause < 16 ? pause * 2 : 16;
    }
    handle_ = reinterpret_cast<intptr_t>(lock.get());
    lock.Release();
    return Result::Held;
}

ReadResult ReadWholeFile(const char16_t* path, size_t maxBytes, std::string& content) {
    content.clear();
    Handle file(CreateFileW(LongPathName(path).c_str(), GENERIC_READ,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid()) {
        DWORD error = GetLastError();
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? ReadResult::Missing
                                                                              : ReadResult::Failed;
    }
    // A device or pipe in the file's place is refused as no regular file.
    LARGE_INTEGER size{};
    if (GetFileType(file.get()) != FILE_TYPE_DISK || !GetFileSizeEx(file.get(), &size) ||
        static_cast<unsigned long long>(size.QuadPart) > maxBytes)
        return ReadResult::Failed;
    std::vector<char> block(65536);
    for (;;) {
        DWORD read = 0;
        if (!ReadFile(file.get(), block.data(), static_cast<DWORD>(block.size()), &read, nullptr))
            return ReadResult::Failed;
        if (read == 0)
            break;
        content.append(block.data(), read);
        if (content.size() > maxBytes)
            return ReadResult::Failed;  // grew while we read
    }
    return ReadResult::Read;
}

bool ReplaceWholeFile(const char16_t* path, const std::string& content) {
    std::wstring target = ResolveTarget(LongPathName(path));
    size_t slash = target.find_last_of(L"\\/");
    std::wstring folder = slash == std::wstring::npos ? L"" : target.substr(0, slash + 1);
    std::wstring base = slash == std::wstring::npos ? target : target.substr(slash + 1);
    RemoveStaleCopies(folder, base);

    // The new content goes to a copy beside the old file, is flushed and then renamed over it
    // in one step, so that a crash or a full disk leaves either the old or the new file. The
    // copy is shared with nobody but a rename while its writer holds it: that is its lock.
    std::wstring copyName;
    HANDLE created = INVALID_HANDLE_VALUE;
    for (unsigned attempt = 0; attempt < 100 && created == INVALID_HANDLE_VALUE; ++attempt) {
        copyName = folder + L"." + base + kCopyMark + UniqueNameSuffix();
        created = CreateFileW(copyName.c_str(), GENERIC_WRITE | DELETE, FILE_SHARE_DELETE, nullptr,
                              CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (created == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS)
            return false;
    }
    Handle copy(created);
    if (!copy.valid())
        return false;
    bool ok =
        WriteAll(copy.get(), content.data(), content.size()) && FlushFileBuffers(copy.get()) != 0;
    // The old file's attributes (hidden, archive, ...; read-only aside) stay with the name.
    DWORD attributes = GetFileAttributesW(target.c_str());
    if (ok && attributes != INVALID_FILE_ATTRIBUTES && (attributes & kKeptAttributes) != 0) {
        FILE_BASIC_INFO basic{};  // times of 0 stay as they are
        basic.FileAttributes = attributes & kKeptAttributes;
        SetFileInformationByHandle(copy.get(), FileBasicInfo, &basic, sizeof basic);
    }
    // Renamed while still held, so that no cleaner takes it for a stale copy.
    ok = ok && MoveFileExW(copyName.c_str(), target.c_str(),
                           MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
    if (!ok) {
        FILE_DISPOSITION_INFO remove{};
        remove.DeleteFile = TRUE;
        SetFileInformationByHandle(copy.get(), FileDispositionInfo, &remove, sizeof remove);
        return false;
    }
    return true;
}

}  // namespace vodarezazuv
