#include "platform/local_file.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <utility>

#include "platform/native_path.h"
#include "util/bounded_text.h"

namespace vodarezazuv {

namespace {

// FILETIME of the Unix epoch, and its steps per second.
constexpr uint64_t kUnixEpochFiletime = 116444736000000000ULL;
constexpr uint64_t kFiletimeStepsPerSecond = 10000000ULL;

LocalOpenError ErrorOf(int error) {
    switch (error) {
        case EACCES:
        case EPERM:
        case EROFS:
        case ETXTBSY:
        case EBUSY:
            return LocalOpenError::AccessDenied;
        case ENOENT:
            return LocalOpenError::NotFound;
        case EEXIST:
            return LocalOpenError::Exists;
        default:
            return LocalOpenError::Other;
    }
}

// Non-blocking, so that a named pipe or a device in the file's place never holds the open;
// the flag is taken off again once the file is known to be a regular one.
int FlagsOf(LocalAccess access, LocalCreation creation) {
    int flags =
        O_CLOEXEC | O_NOCTTY | O_NONBLOCK | (access == LocalAccess::Read ? O_RDONLY : O_WRONLY);
    switch (creation) {
        case LocalCreation::OpenExisting:
            break;
        case LocalCreation::CreateNew:
            flags |= O_CREAT | O_EXCL;
            break;
        case LocalCreation::CreateOrEmpty:
            flags |= O_CREAT | O_TRUNC;
            break;
    }
    return flags;
}

}  // namespace

void LocalFile::Close() {
    if (native_ >= 0)
        ::close(native_);
    native_ = -1;
    aheadStart_ = aheadEnd_ = 0;
}

int64_t LocalFile::Size() const {
    struct stat status {};
    if (native_ < 0 || ::fstat(native_, &status) != 0)
        return -1;
    return static_cast<int64_t>(status.st_size);
}

bool LocalFile::SeekToEnd() {
    return native_ >= 0 && ::lseek(native_, 0, SEEK_END) >= 0;
}

bool LocalFile::Write(const void* data, size_t count) {
    const char* bytes = static_cast<const char*>(data);
    while (count > 0) {
        ssize_t written = ::write(native_, bytes, count);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        bytes += written;
        count -= static_cast<size_t>(written);
    }
    return true;
}

int64_t LocalFile::ReadDirect(void* destination, size_t size) {
    for (;;) {
        ssize_t read = ::read(native_, destination, size);
        if (read >= 0 || errno != EINTR)
            return read;
    }
}

bool LocalFile::SetLastWriteTime(uint64_t filetime) {
    if (native_ < 0)
        return false;
    if (filetime == 0 || static_cast<int64_t>(filetime) < 0)
        return true;
    // Times before 1970 are negative Unix times; floor division keeps nanoseconds positive.
    int64_t steps = static_cast<int64_t>(filetime - kUnixEpochFiletime);
    int64_t perSecond = static_cast<int64_t>(kFiletimeStepsPerSecond);
    int64_t seconds = steps / perSecond;
    int64_t rest = steps % perSecond;
    if (rest < 0) {
        rest += perSecond;
        --seconds;
    }
    timespec times[2] = {};
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = static_cast<time_t>(seconds);
    times[1].tv_nsec = static_cast<long>(rest * 100);
    return ::futimens(native_, times) == 0;
}

LocalOpenError OpenLocalFile(const char16_t* name, LocalAccess access, LocalCreation creation,
                             LocalFile& file) {
    file.Close();
    if (name == nullptr || *name == 0)
        return LocalOpenError::NotFound;
    if (WideLength(name) > kLocalNameLimit)
        return LocalOpenError::TooLong;
    std::string path = WideToNativePath(name);
    int flags = FlagsOf(access, creation);
    int descriptor = ::open(path.c_str(), flags, 0666);
    if (descriptor < 0) {
        // A pipe opened for writing that nobody reads, a device without its driver.
        return errno == ENXIO || errno == EISDIR ? LocalOpenError::NotRegular : ErrorOf(errno);
    }
    struct stat status {};
    bool regular = ::fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode);
    if (!regular || ::fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        ::close(descriptor);
        return regular ? LocalOpenError::Other : LocalOpenError::NotRegular;
    }
    file.native_ = descriptor;
    return LocalOpenError::None;
}

bool LocalFile::Flush() {
    return native_ >= 0 && ::fsync(native_) == 0;
}

bool LocalFileExists(const char16_t* name) {
    if (name == nullptr || *name == 0)
        return false;
    struct stat status {};
    return ::lstat(WideToNativePath(name).c_str(), &status) == 0;
}

LocalFileKind LocalFileKindOf(const char16_t* name) {
    struct stat status {};
    if (name == nullptr || *name == 0 || ::lstat(WideToNativePath(name).c_str(), &status) != 0)
        return LocalFileKind::Missing;
    if (S_ISREG(status.st_mode))
        return LocalFileKind::Regular;
    return S_ISLNK(status.st_mode) ? LocalFileKind::Link : LocalFileKind::Other;
}

namespace {

// The longest file name (not path) the usual file systems take, in bytes.
constexpr size_t kLongestFileName = 255;
constexpr char kBesideMark[] = ".vodarezazuv-";

// The permissions a new file gets: 0666 without the process's file mode mask, read where
// the system tells it without changing it (umask() would change it for every thread).
mode_t NewFileMode() {
    mode_t mask = 022;
    char block[4096];
    int fd = ::open("/proc/self/status", O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        ssize_t n = ::read(fd, block, sizeof block - 1);
        ::close(fd);
        if (n > 0) {
            block[n] = 0;
            const char* line = std::strstr(block, "\nUmask:");
            if (line != nullptr)
                mask = static_cast<mode_t>(std::strtoul(line + 8, nullptr, 8) & 0777);
        }
    }
    return 0666 & ~mask;
}

}  // namespace

LocalOpenError CreateFileBeside(const char16_t* target, LocalFile& file, std::u16string& tempName) {
    file.Close();
    tempName.clear();
    if (target == nullptr || *target == 0)
        return LocalOpenError::NotFound;
    if (WideLength(target) > kLocalNameLimit)
        return LocalOpenError::TooLong;
    std::string path = WideToNativePath(target);
    size_t slash = path.rfind('/');
    std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    // ".name.vodarezazuv-XXXXXX" beside the file; a name too long for that loses its part.
    std::string name = "." + base + kBesideMark + "XXXXXX";
    if (name.size() > kLongestFileName)
        name = std::string(kBesideMark) + "XXXXXX";
    std::string pattern = folder + name;
    int descriptor = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (descriptor < 0)
        return ErrorOf(errno);
    // mkostemp makes the file for the user alone (0600) whatever the mask; said here, not
    // assumed, since what is downloaded may be private.
    ::fchmod(descriptor, 0600);
    char16_t wide[kLocalNameLimit + 64];
    if (NativePathToWide(pattern.c_str(), wide, sizeof wide / sizeof wide[0]) == 0) {
        ::close(descriptor);
        ::unlink(pattern.c_str());
        return LocalOpenError::TooLong;
    }
    tempName = wide;
    file.native_ = descriptor;
    return LocalOpenError::None;
}

bool PutFileInPlace(const char16_t* tempName, const char16_t* target) {
    std::string from = WideToNativePath(tempName);
    std::string to = WideToNativePath(target);
    struct stat replaced {};
    bool regular = ::lstat(to.c_str(), &replaced) == 0 && S_ISREG(replaced.st_mode);
    // The permissions of the file replaced, without set-user-ID and set-group-ID: those
    // would otherwise pass to content from the server (a write in place would clear them).
    if (::chmod(from.c_str(), regular ? replaced.st_mode & 01777 : NewFileMode()) != 0)
        return false;
    if (regular && (replaced.st_uid != ::geteuid() || replaced.st_gid != ::getegid())) {
        // The file stays its owner's when root replaces it; failing that is no reason to stop.
        [[maybe_unused]] int ignored = ::chown(from.c_str(), replaced.st_uid, replaced.st_gid);
    }
    // rename replaces a symbolic link itself, never the file it points to.
    return ::rename(from.c_str(), to.c_str()) == 0;
}

uint64_t LocalFileLastWriteTime(const char16_t* name) {
    struct stat status {};
    if (name == nullptr || *name == 0 || ::stat(WideToNativePath(name).c_str(), &status) != 0)
        return 0;
    int64_t steps = static_cast<int64_t>(status.st_mtim.tv_sec) *
                        static_cast<int64_t>(kFiletimeStepsPerSecond) +
                    status.st_mtim.tv_nsec / 100;
    int64_t filetime = steps + static_cast<int64_t>(kUnixEpochFiletime);
    return filetime > 0 ? static_cast<uint64_t>(filetime) : 0;
}

bool DeleteLocalFile(const char16_t* name) {
    if (name == nullptr || *name == 0)
        return false;
    return ::unlink(WideToNativePath(name).c_str()) == 0;
}

}  // namespace vodarezazuv
