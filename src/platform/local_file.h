// Local files of the transfers: the file a download writes and an upload reads, opened by
// creation mode and named by the host's wide text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace vodarezazuv {

// How an open treats an existing file and a missing one.
enum class LocalCreation {
    OpenExisting,   // the file must exist; it is opened as it is
    CreateNew,      // the file must not exist; it is created empty
    CreateOrEmpty,  // created when missing, emptied when it exists
};

enum class LocalAccess { Read, Write };

// Why an open failed, as the operations tell their causes apart.
enum class LocalOpenError {
    None = 0,
    AccessDenied,  // no permission, a read-only file system, or the file is busy
    NotFound,      // OpenExisting of a missing file, or a folder of the path is missing
    Exists,        // CreateNew of an existing file
    TooLong,       // the name is longer than kLocalNameLimit; the system was not asked
    NotRegular,    // a folder, a pipe, a device: anything but a regular file
    Other,         // anything else (a full disk, ...)
};

// The longest name an open accepts, in UTF-16 characters.
inline constexpr size_t kLocalNameLimit = 1022;

// One open local file; closed by the destructor. Movable, not copyable.
class LocalFile {
  public:
    LocalFile() = default;
    ~LocalFile();
    LocalFile(LocalFile&& other) noexcept;
    LocalFile& operator=(LocalFile&& other) noexcept;
    LocalFile(const LocalFile&) = delete;
    LocalFile& operator=(const LocalFile&) = delete;

    bool IsOpen() const { return native_ != kNoFile; }
    void Close();

    // The size in bytes; -1 when it cannot be taken.
    int64_t Size() const;
    bool SeekToEnd();
    // Writes all count bytes; false when any of them could not be written.
    bool Write(const void* data, size_t count);
    // Reads up to size bytes; the count read, 0 at the end, -1 on failure. Small reads are
    // served from a read-ahead block of kReadAhead bytes, so that a caller's small blocks
    // do not each cost the system a call.
    int64_t Read(void* destination, size_t size);
    // Sets the last-write time (a FILETIME value: 100 ns steps since 1601, UTC) and leaves
    // the access time alone. A value of 0 or a negative one (no date given) changes nothing.
    bool SetLastWriteTime(uint64_t filetime);
    // Waits until what was written is on the disk; false when the system reports a failure.
    bool Flush();

  private:
    friend LocalOpenError OpenLocalFile(const char16_t*, LocalAccess, LocalCreation, LocalFile&);
    friend LocalOpenError CreateFileBeside(const char16_t*, LocalFile&, std::u16string&);
    friend bool OpenTempFile(const char16_t*, uint32_t*, LocalFile&);
    static constexpr intptr_t kNoFile = -1;
    // One read of the system's file, without the read-ahead block (same results as Read).
    int64_t ReadDirect(void* destination, size_t size);
    intptr_t native_ = kNoFile;      // the system's file: a descriptor, or a handle
    std::unique_ptr<char[]> ahead_;  // the read-ahead block, made on the first small read
    size_t aheadStart_ = 0;
    size_t aheadEnd_ = 0;
};

inline constexpr size_t kReadAhead = 256 * 1024;

// Opens name into file (closing what file held). Files are shared: others may read and
// write them meanwhile. Only a regular file (a symbolic link to one included) is opened:
// anything else is refused with NotRegular at once, without waiting for anything (a named
// pipe with nobody at its other end would otherwise hold the caller in the open).
LocalOpenError OpenLocalFile(const char16_t* name, LocalAccess access, LocalCreation creation,
                             LocalFile& file);

// Whether something of that name exists.
bool LocalFileExists(const char16_t* name);

// What is at a name, the name itself looked at: a symbolic link is Link, whatever it
// points to (or whether it points to anything).
enum class LocalFileKind { Missing, Regular, Link, Other };
LocalFileKind LocalFileKindOf(const char16_t* name);

// Creates a new, empty file in the folder of target, under a name that no file had, open
// for writing and readable by the user alone (on Windows: with the permissions the folder
// gives its new files, which for the user's own folders are the user's alone); tempName
// receives that name. For a file that
// replaces target once it is complete (PutFileInPlace); the name starts with a "." and
// holds "vodarezazuv", so that one a killed process left behind can be recognised.
LocalOpenError CreateFileBeside(const char16_t* target, LocalFile& file, std::u16string& tempName);

// Puts the file tempName (made by CreateFileBeside, closed) in the place of target in one
// step: whatever target was goes, a symbolic link as the link itself (the file it points to
// stays as it was). The file takes the access permissions of the regular file it replaces
// (on Windows also its attributes; a read-only file is not replaced), or those a new file
// gets. False when that cannot be done; both names are then as they were.
bool PutFileInPlace(const char16_t* tempName, const char16_t* target);

// The last-write time of the file of that name as a FILETIME value (100 ns steps since
// 1601, UTC); 0 when it cannot be read.
uint64_t LocalFileLastWriteTime(const char16_t* name);

// Removes the file; false when it could not be removed.
bool DeleteLocalFile(const char16_t* name);

}  // namespace vodarezazuv
