#include "platform/portable/whole_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <ctime>
#include <vector>

#include "platform/native_path.h"

namespace vodarezazuv {

namespace {

// Closes a descriptor when it goes out of scope.
class Descriptor {
  public:
    explicit Descriptor(int fd) : fd_(fd) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    int get() const { return fd_; }
    // Hands the descriptor over to the caller.
    int Release() {
        int fd = fd_;
        fd_ = -1;
        return fd;
    }
    // Closes now and reports whether the close succeeded (it can report a failed write).
    bool Close() {
        int fd = fd_;
        fd_ = -1;
        return ::close(fd) == 0;
    }

  private:
    int fd_;
};

bool WriteAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

std::string DirectoryOf(const std::string& path) {
    auto slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// The file a write must replace: the target of a symbolic link (also of one whose target
// does not exist yet), else the path itself.
std::string ResolveTarget(const std::string& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode))
        return path;
    char resolved[PATH_MAX];
    if (::realpath(path.c_str(), resolved) != nullptr)
        return resolved;
    ssize_t n = ::readlink(path.c_str(), resolved, sizeof resolved - 1);
    if (n <= 0)
        return path;
    std::string target(resolved, static_cast<size_t>(n));
    if (target[0] == '/')
        return target;
    auto slash = path.rfind('/');
    return slash == std::string::npos ? target : path.substr(0, slash + 1) + target;
}

void SyncDirectory(const std::string& directory) {
    Descriptor dir(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() >= 0)
        ::fsync(dir.get());
}

// A write's temporary copy is "." + the file's name + kCopyMark + six characters of
// mkstemp, beside the file. Its writer holds a lock on it for as long as it lives, so a copy
// nobody holds was left by a writer that was killed.
constexpr char kCopyMark[] = ".write-";

bool IsCopyOf(const std::string& name, const std::string& base) {
    std::string prefix = "." + base + kCopyMark;
    return name.size() == prefix.size() + 6 && name.compare(0, prefix.size(), prefix) == 0;
}

// Removes the copies of base in directory that killed writers left: each holds the
// settings, passwords scrambled, and the next kill would leave one more.
void RemoveStaleCopies(const std::string& directory, const std::string& base) {
    DIR* folder = ::opendir(directory.c_str());
    if (folder == nullptr)
        return;
    while (const dirent* entry = ::readdir(folder)) {
        if (!IsCopyOf(entry->d_name, base))
            continue;
        std::string path = (directory == "/" ? "" : directory) + "/" + entry->d_name;
        Descriptor copy(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        struct stat held {
        }, named{};
        if (copy.get() < 0 || ::fstat(copy.get(), &held) != 0 || !S_ISREG(held.st_mode) ||
            held.st_uid != ::geteuid() || ::flock(copy.get(), LOCK_EX | LOCK_NB) != 0)
            continue;
        // Still the file that was opened: not one a writer has made under that name since.
        if (::lstat(path.c_str(), &named) == 0 && named.st_ino == held.st_ino &&
            named.st_dev == held.st_dev)
            ::unlink(path.c_str());
    }
    ::closedir(folder);
}

// Makes the temporary copy for a write, locked, readable and writable by the user alone.
// A cleaner of another process may remove a copy between its making and its lock: then
// another one is made.
int MakeLockedCopy(std::vector<char>& name, const std::string& pattern) {
    for (int attempt = 0; attempt < 3; ++attempt) {
        name.assign(pattern.begin(), pattern.end());
        name.push_back(0);
        int fd = ::mkostemp(name.data(), O_CLOEXEC);
        if (fd < 0)
            return -1;
        struct stat status {};
        if (::fchmod(fd, 0600) == 0 && ::flock(fd, LOCK_EX) == 0 && ::fstat(fd, &status) == 0 &&
            status.st_nlink > 0)
            return fd;
        ::close(fd);
        ::unlink(name.data());
    }
    return -1;
}

// The lock file of the file at path: ".NAME.lock" beside the file a write replaces.
std::string LockFileOf(const std::string& path) {
    std::string target = ResolveTarget(path);
    auto slash = target.rfind('/');
    if (slash == std::string::npos)
        return "." + target + ".lock";
    return target.substr(0, slash + 1) + "." + target.substr(slash + 1) + ".lock";
}

uint64_t MonotonicMilliseconds() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1000u +
           static_cast<uint64_t>(now.tv_nsec) / 1000000u;
}

void SleepMilliseconds(uint32_t milliseconds) {
    timespec pause{0, static_cast<long>(milliseconds) * 1000000L};
    while (::nanosleep(&pause, &pause) != 0 && errno == EINTR) {
    }
}

}  // namespace

WriterLock::~WriterLock() {
    if (handle_ >= 0)
        ::close(static_cast<int>(handle_));  // releases the lock
}

WriterLock::Result WriterLock::Take(const char16_t* widePath, uint32_t waitMilliseconds) {
    std::string lockFile = LockFileOf(WideToNativePath(widePath));
    // Not through a link, and non-blocking, so that nothing in the lock file's place can
    // redirect the lock or hang the host.
    Descriptor fd(
        ::open(lockFile.c_str(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600));
    struct stat info {};
    if (fd.get() < 0 || ::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode))
        return Result::Failed;
    // flock cannot wait for a bounded time: it is tried again with growing pauses.
    uint64_t start = MonotonicMilliseconds();
    uint32_t pause = 1;
    while (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK && errno != EINTR)
            return Result::Failed;
        if (MonotonicMilliseconds() - start >= waitMilliseconds)
            return Result::Busy;
        SleepMilliseconds(pause);
        pause = pause < 16 ? pause * 2 : 16;
    }
    handle_ = fd.Release();
    return Result::Held;
}

ReadResult ReadWholeFile(const char16_t* widePath, size_t maxBytes, std::string& content) {
    content.clear();
    std::string path = WideToNativePath(widePath);
    // Non-blocking, so that a FIFO in the file's place cannot hang the host; it is then
    // refused as no regular file.
    Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (fd.get() < 0)
        return errno == ENOENT ? ReadResult::Missing : ReadResult::Failed;
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode) ||
        static_cast<unsigned long long>(info.st_size) > maxBytes) {
        return ReadResult::Failed;
    }
    std::vector<char> block(65536);
    for (;;) {
        ssize_t n = ::read(fd.get(), block.data(), block.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return ReadResult::Failed;
        if (n == 0)
            break;
        content.append(block.data(), static_cast<size_t>(n));
        if (content.size() > maxBytes)
            return ReadResult::Failed;  // grew while we read
    }
    return ReadResult::Read;
}

bool ReplaceWholeFile(const char16_t* widePath, const std::string& content) {
    std::string target = ResolveTarget(WideToNativePath(widePath));
    std::string directory = DirectoryOf(target);
    auto slash = target.rfind('/');
    std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
    std::string temp = (directory == "/" ? "" : directory) + "/." + base + kCopyMark + "XXXXXX";
    if (directory == "." && slash == std::string::npos)
        temp = "." + base + kCopyMark + "XXXXXX";

    RemoveStaleCopies(directory, base);
    std::vector<char> name;
    Descriptor fd(MakeLockedCopy(name, temp));
    if (fd.get() < 0)
        return false;
    bool ok = WriteAll(fd.get(), content.data(), content.size()) && ::fsync(fd.get()) == 0;
    // The copy takes the file's mode and owner only now, just before it replaces the file.
    struct stat old {};
    if (ok && ::stat(target.c_str(), &old) == 0) {
        ok = ::fchmod(fd.get(), old.st_mode & 07777) == 0;
        if (ok && (old.st_uid != ::geteuid() || old.st_gid != ::getegid())) {
            // Keeps the file its owner's when root edits it; failing that is no reason to stop.
            [[maybe_unused]] int ignored = ::fchown(fd.get(), old.st_uid, old.st_gid);
        }
    }
    // Renamed while still locked, so that no cleaner takes it for a stale copy.
    ok = ok && ::rename(name.data(), target.c_str()) == 0;
    if (!ok) {
        ::unlink(name.data());
        return false;
    }
    fd.Close();  // flushed above: what the close could report is already known
    SyncDirectory(directory);
    return true;
}

}  // namespace vodarezazuv
