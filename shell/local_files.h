// The local side: the shell's own files in the configuration folder, and the targets of
// downloads. A FIFO or a device in a file's place never holds the shell, a symbolic link
// never takes a download elsewhere, and a write that fails is told in words.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>

namespace shell {

// Opens path (flags as for open; O_NONBLOCK and O_CLOEXEC are added, the former taken off
// again) and keeps it only when it is a regular file. -1 with the cause in error otherwise.
int OpenRegularFile(const std::string& path, int flags, mode_t mode, std::string& error);

// True when nothing is at path or a regular file is; else false with the cause in error.
bool RegularOrMissing(const std::string& path, std::string& error);

// The folder part of a local path ("." for a bare name).
std::string LocalFolderOf(const std::string& path);

// What keeps a download from being written at path, before it starts: the folder is
// missing, is not a folder or may not be written, or a folder, a symbolic link or something
// else than a regular file is in the file's place. Empty when nothing is in the way.
std::string LocalTargetProblem(const std::string& path);

// Why a download of size bytes to path failed, as far as the shell can see: the above, a
// disk without room for it, or a file size limit of the process. Empty when none is seen.
std::string LocalWriteFailure(const std::string& path, uint64_t size);

}  // namespace shell
