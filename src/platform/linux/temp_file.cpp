#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "platform/native_path.h"
#include "platform/portable/system_parts.h"
#include "util/bounded_text.h"

namespace vodarezazuv {

size_t SystemTempFolder(char16_t* folder, size_t capacity) {
    const char* named = std::getenv("TMPDIR");
    if (named == nullptr || named[0] == 0)
        named = "/tmp";
    char16_t wideFolder[kNameLimit + 1];
    if (NativePathToWide(named, wideFolder, kNameLimit + 1) == 0)
        return 0;
    size_t length =
        FormatWide(folder, capacity, u"%s/", {static_cast<const char16_t*>(wideFolder)});
    return length + 1 < capacity ? length : 0;
}

uint32_t SystemProcessNumber() {
    return static_cast<uint32_t>(getpid());
}

intptr_t OpenSystemTempFile(const char16_t* name, bool createNew) {
    std::string path = WideToNativePath(name);
    int fd = open(path.c_str(),
                  O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | (createNew ? O_EXCL : 0), 0600);
    if (fd < 0)
        return -1;
    struct stat status {};
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || status.st_uid != geteuid() ||
        ftruncate(fd, 0) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

bool SystemTempNameTaken() {
    return errno == EEXIST;
}

}  // namespace vodarezazuv
