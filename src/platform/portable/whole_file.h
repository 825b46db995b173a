// Reading a small file whole and replacing it atomically: the settings store's file access,
// implemented by each system.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace vodarezazuv {

enum class ReadResult { Read, Missing, Failed };

// Reads the file at path into content. Missing when it does not exist; Failed when it cannot
// be read, is not a regular file or is larger than maxBytes.
ReadResult ReadWholeFile(const char16_t* path, size_t maxBytes, std::string& content);

// Replaces the file at path (the file a symbolic link points to, for a link) by content:
// writes a temporary copy in the same directory (".NAME.write-XXXXXX", readable by the user
// alone: mode 0600 on Linux, the folder's own permissions on Windows; locked by its writer
// while it lives: flock on Linux, opened shared with nobody on Windows), flushes it to disk,
// gives it the mode and owner of the old file (on Windows its attributes; 0600 for a new one
// on Linux) and renames it over the old name. On failure the old file is untouched and the
// copy removed. Copies of the same name that no writer holds, left by a process killed while
// writing, are removed first.
bool ReplaceWholeFile(const char16_t* path, const std::string& content);

// The lock the writers of the file at path take turns on, so that a read, its change and
// the write of the result are one step for every process: an exclusive lock (flock on Linux,
// LockFileEx on Windows) on the empty file ".NAME.lock" beside the file (beside the file a
// symbolic link points to, for a link), made on first use and left there. Not the file
// itself, which every write replaces, nor its folder, which the host and other programs
// share. The system drops the lock when its holder ends, so a killed writer never leaves
// it held.
class WriterLock {
  public:
    enum class Result { Held, Busy, Failed };

    WriterLock() = default;
    WriterLock(const WriterLock&) = delete;
    WriterLock& operator=(const WriterLock&) = delete;
    ~WriterLock();  // releases the lock

    // Takes the lock, trying until waitMilliseconds have passed: Busy when another holder
    // kept it that long, Failed when the lock file cannot be made or opened.
    [[nodiscard]] Result Take(const char16_t* path, uint32_t waitMilliseconds);

  private:
    intptr_t handle_ = -1;  // the lock file's descriptor or handle while held
};

}  // namespace vodarezazuv
