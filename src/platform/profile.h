// The settings-file store: an INI file of sections and keys, read and written one call at a
// time, the way the plugin's settings need it.
//
// - Section and key names compare without regard to the case of A to Z; blanks around names
//   and values are not part of them. A section named "" is not listed.
// - Every call opens, reads or rewrites and closes the file; nothing is cached.
// - Writers take turns (ProfileLock): each write reads, changes and replaces the file under
//   the lock, so that no process's write drops another's.
// - A file is at most kProfileMaxFileBytes: a write that would make it larger is refused;
//   a larger file (made by another program) reads as empty and is never overwritten.
// - A missing file reads as a file without sections; the first write creates it.
// - A write keeps every other line of the file as it was (comments, blank lines, unknown
//   keys, order, CRLF or LF line ends) and replaces the file atomically: the new content is
//   written beside it, flushed and renamed over it, so a crash or a full disk leaves either
//   the old or the new file. A file that exists but cannot be read is never overwritten.
// - Files are read as UTF-8 (a byte-order mark is skipped; bytes that are not valid UTF-8
//   are read as Windows-1252) or as UTF-16LE with byte-order mark; they are written as UTF-8.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vodarezazuv {

// A connection takes a few hundred bytes, so this is room for about 15,000; every call parses
// the whole file, and this keeps one parse within some tens of MiB and well under a second.
inline constexpr size_t kProfileMaxFileBytes = 4u << 20;

// How long a writer waits for another to finish. A write takes milliseconds; a holder that
// keeps the lock this long hangs, and the host must not hang with it.
inline constexpr uint32_t kProfileLockWaitMilliseconds = 5000;

enum class ProfileResult {
    Done,
    Refused,   // a change the file cannot hold faithfully (see ProfileWrite)
    Busy,      // another writer held the lock for kProfileLockWaitMilliseconds
    TooLarge,  // the file would grow beyond kProfileMaxFileBytes
    Failed,    // the file or its lock could not be read or written
};

class WriterLock;

// Holds the writers' lock of the settings file at path while it lives, so that what the
// holder reads and then writes is one step: no other process writes in between. The writes
// take it themselves; within a holder's scope they (and further ProfileLocks of the same
// path on the same thread) share the holder's lock. Holders must not wait on anything else
// meanwhile (the host's callbacks above all).
class ProfileLock {
  public:
    explicit ProfileLock(const char16_t* path);
    ~ProfileLock();
    ProfileLock(const ProfileLock&) = delete;
    ProfileLock& operator=(const ProfileLock&) = delete;

    // Done when held; Busy or Failed when not (then nothing may be written).
    [[nodiscard]] ProfileResult Status() const { return status_; }

  private:
    std::u16string path_;
    std::unique_ptr<WriterLock> own_;  // none when an outer holder's lock is shared
    ProfileResult status_ = ProfileResult::Failed;
};

// The value of key in section, or defaultValue (nullptr for "") when the key is absent.
// With key nullptr: the key names of the section in file order instead, each terminated and
// the list ended by an empty name. Writes at most size elements, always terminated; a list
// holds only the names that fit whole. Returns the characters written without the last
// terminator.
size_t ProfileGetString(const char16_t* section, const char16_t* key, const char16_t* defaultValue,
                        char16_t* out, size_t size, const char16_t* path);

// True when the file has a section of that name holding at least one key.
bool ProfileSectionHasKeys(const char16_t* section, const char16_t* path);

// The names of all sections in file order, as a list like the key names above.
size_t ProfileGetSectionNames(char16_t* out, size_t size, const char16_t* path);

struct ProfileSectionValue {
    std::u16string section;
    std::u16string value;  // "" when the section has no such key
};

// Every section of the file in file order, named once as above, each with the value of
// key: from one read of the file, and the whole list, however many and however long the
// names are.
std::vector<ProfileSectionValue> ProfileGetSectionValues(const char16_t* key, const char16_t* path);

// The leading decimal digits of the value as a number (0 when the value does not start with
// a digit, INT32_MAX when the digits go beyond it), or defaultValue when the key is absent.
int32_t ProfileGetInt(const char16_t* section, const char16_t* key, int32_t defaultValue,
                      const char16_t* path);

// One change of a write: value under key in section, created as needed; value nullptr
// removes the key, key nullptr the whole section (its header up to its last key; comments
// and blank lines after that stay).
struct ProfileChange {
    const char16_t* section;
    const char16_t* key;
    const char16_t* value;
};

// Applies the changes in order to the file as it is now and replaces it once, under the
// writers' lock: afterwards the file holds all of them or, on failure, none. A change that
// cannot be stored faithfully is refused, and with it the whole write: empty names, names
// or values holding a line break or a lone surrogate or beginning or ending with a blank
// (reading would not give them back), and key names holding "=" or starting with "[", ";"
// or "#". Done when the file holds what was asked for; otherwise nothing was written.
[[nodiscard]] ProfileResult ProfileWrite(const ProfileChange* changes, size_t count,
                                         const char16_t* path);

// As ProfileWrite: true when the file holds what was asked for, false when nothing was
// written.
bool ProfileWriteAll(const ProfileChange* changes, size_t count, const char16_t* path);

// One change, as above.
bool ProfileWriteString(const char16_t* section, const char16_t* key, const char16_t* value,
                        const char16_t* path);

}  // namespace vodarezazuv
