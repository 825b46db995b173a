#include "local_files.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "progress.h"

namespace shell {

namespace {

std::string NotRegularFile(const struct stat& status) {
    return S_ISDIR(status.st_mode) ? "is a folder" : "is not a regular file";
}

}  // namespace

int OpenRegularFile(const std::string& path, int flags, mode_t mode, std::string& error) {
    // Without O_NONBLOCK the open of a FIFO waits for its other end, for ever.
    int fd = open(path.c_str(), flags | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, mode);
    struct stat status {};
    if (fd < 0) {
        // A FIFO without a reader refuses a writer with ENXIO, which would say nothing.
        int cause = errno;
        bool other = stat(path.c_str(), &status) == 0 && !S_ISREG(status.st_mode);
        error = other ? NotRegularFile(status) : std::strerror(cause);
        return -1;
    }
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        error = NotRegularFile(status);
        close(fd);
        return -1;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

bool RegularOrMissing(const std::string& path, std::string& error) {
    struct stat status {};
    if (lstat(path.c_str(), &status) != 0 && errno == ENOENT)
        return true;
    int fd = OpenRegularFile(path, O_RDONLY, 0, error);
    if (fd < 0)
        return false;
    close(fd);
    return true;
}

std::string LocalFolderOf(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string LocalTargetProblem(const std::string& path) {
    std::string folder = LocalFolderOf(path);
    struct stat status {};
    if (stat(folder.c_str(), &status) != 0)
        return errno == ENOENT ? "the folder " + folder + " does not exist"
                               : "the folder " + folder + ": " + std::strerror(errno);
    if (!S_ISDIR(status.st_mode))
        return folder + " is not a folder";
    if (access(folder.c_str(), W_OK | X_OK) != 0)
        return "the folder " + folder + ": " + std::strerror(errno);
    if (lstat(path.c_str(), &status) != 0)
        return "";
    if (S_ISLNK(status.st_mode))
        return "is a symbolic link, which a download does not write through";
    if (S_ISDIR(status.st_mode))
        return "is a folder";
    if (!S_ISREG(status.st_mode))
        return "is not a regular file";
    return "";
}

std::string LocalWriteFailure(const std::string& path, uint64_t size) {
    std::string problem = LocalTargetProblem(path);
    if (!problem.empty())
        return problem;
    struct statvfs disk {};
    if (statvfs(LocalFolderOf(path).c_str(), &disk) == 0) {
        uint64_t free = static_cast<uint64_t>(disk.f_bavail) * disk.f_frsize;
        if (free < size)
            return std::string(std::strerror(ENOSPC)) + " (" + FormatSize(free) + " free, " +
                   FormatSize(size) + " needed)";
    }
    rlimit limit{};
    if (getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
        size > limit.rlim_cur)
        return std::string(std::strerror(EFBIG)) + " for this process (its limit, ulimit -f, is " +
               FormatSize(limit.rlim_cur) + ")";
    return "";
}

}  // namespace shell
