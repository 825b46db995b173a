// get and put: one FsGetFileW or FsPutFileW per file, folders walked by the host, each
// existing target put to the user as a file manager does.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>
#include <utility>

#include "command_support.h"
#include "host.h"
#include "host_path.h"
#include "interrupts.h"
#include "local_files.h"
#include "text.h"

namespace shell {

namespace {

struct Transfer {
    std::string command;
    Existing policy = Existing::Ask;
    bool followLinks = false;  // put -L: a symbolic link in a tree is uploaded as what it names
    int failures = 0;
    bool stopped = false;  // aborted or cancelled: nothing more is copied
};

bool StopIfInterrupted(Transfer& transfer) {
    if (Interrupts() > 0 && !transfer.stopped) {
        transfer.stopped = true;
        Fail(transfer.command, "aborted");
    }
    return transfer.stopped;
}

std::string LocalChild(const std::string& folder, const std::string& name) {
    return folder == "/" ? "/" + name : folder + "/" + name;
}

// The path as the plugin writes a download: the last part without the characters a file
// manager's system refuses.
std::string AsThePluginNamesIt(const std::string& path) {
    std::string named = path;
    for (size_t i = named.rfind('/') + 1; i < named.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(named[i]);
        if (c < 0x20)
            named[i] = ' ';
        else if (std::strchr(":|*?\\\"", c) != nullptr)
            named[i] = '_';
    }
    return named;
}

std::string LocalBaseName(std::string path) {
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool IsLocalFolder(const std::string& path) {
    struct stat status {};
    return stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

// ---- get -------------------------------------------------------------------------------

// What came of one download, once nothing more is asked; written is the name the plugin
// wrote under.
void ReportGet(Transfer& transfer, const std::string& remote, const Entry& entry,
               const std::string& local, const std::string& written, int32_t result) {
    if (result == FileOpOk) {
        if (written != local)
            std::printf("  saved as %s\n", Printable(written).c_str());
    } else if (result == FileOpAborted) {
        transfer.stopped = true;
        FailPath(transfer.command, remote, "aborted");
    } else {
        ++transfer.failures;
        std::string cause = LocalWriteFailure(written, entry.size);
        if (!cause.empty())
            FailPath(transfer.command, written, cause);
        else
            FailPath(transfer.command, remote,
                     result == FileOpExists ? "the local file cannot be written: " + written
                                            : DescribeFileOp(result));
    }
}

void GetFile(Transfer& transfer, const std::string& remote, const Entry& entry,
             const std::string& local, const std::string& shown) {
    if (StopIfInterrupted(transfer))
        return;
    if (!IsValidUtf8(local)) {
        ++transfer.failures;
        FailPath(transfer.command, local, "a local name must be UTF-8");
        return;
    }
    // The plugin may write under a name of its own making; neither name may be in the way.
    for (const std::string& target : {local, AsThePluginNamesIt(local)}) {
        std::string problem = LocalTargetProblem(target);
        if (!problem.empty()) {
            ++transfer.failures;
            FailPath(transfer.command, target, problem);
            return;
        }
    }
    Host& host = TheHost();
    std::u16string remote16 = PluginPath(remote);
    int32_t flags = transfer.policy == Existing::Overwrite ? CopyOverwrite : 0;
    for (;;) {
        // The plugin may change the name's last part into one the local system can hold.
        std::u16string localBuffer = Utf16Of(local);
        FsRemoteInfo info = InfoOf(entry);
        struct stat part {};
        uint64_t resumed = (flags & CopyResume) != 0 && stat(local.c_str(), &part) == 0
                               ? static_cast<uint64_t>(part.st_size)
                               : 0;
        host.transfer.Begin(Printable(shown), entry.size, resumed);
        int32_t result = host.api.getFile(remote16.data(), localBuffer.data(), flags, &info);
        host.transfer.End(result == FileOpOk);
        if (result == FileOpExistsResumable && (flags & (CopyOverwrite | CopyResume)) == 0) {
            switch (DecideExisting(transfer.policy, "local file " + local + " exists", true)) {
                case Decision::Overwrite:
                    flags |= CopyOverwrite;
                    continue;
                case Decision::Resume:
                    flags |= CopyResume;
                    continue;
                case Decision::Skip:
                    std::printf("%s: skipped\n", Printable(shown).c_str());
                    return;
                case Decision::Cancel:
                    transfer.stopped = true;
                    Fail(transfer.command, "cancelled");
                    return;
            }
        }
        ReportGet(transfer, remote, entry, local, Utf8Of(localBuffer.c_str()), result);
        return;
    }
}

// A folder of the tree, made or found; a symbolic link in its place is not followed, so
// that nothing of the tree lands outside the target.
bool MakeLocalFolder(Transfer& transfer, const std::string& folder) {
    if (mkdir(folder.c_str(), 0777) == 0)
        return true;
    int error = errno;
    std::string problem = std::strerror(error);
    struct stat status {};
    if (error == EEXIST && lstat(folder.c_str(), &status) == 0) {
        if (S_ISDIR(status.st_mode))
            return true;
        problem = S_ISLNK(status.st_mode)
                      ? "is a symbolic link, which a download does not write through"
                      : std::strerror(ENOTDIR);
    } else if (error == ENOENT || error == ENOTDIR || error == EACCES) {
        std::string cause = LocalTargetProblem(folder);
        problem = cause.empty() ? problem : cause;
    }
    ++transfer.failures;
    FailPath(transfer.command, folder, problem);
    return false;
}

void GetTree(Transfer& transfer, const std::string& remoteRoot, const std::string& localRoot) {
    struct Pending {
        std::string remote, local, shown;
    };
    std::vector<Pending> stack = {{remoteRoot, localRoot, BaseName(remoteRoot)}};
    while (!stack.empty() && !StopIfInterrupted(transfer)) {
        Pending folder = stack.back();
        stack.pop_back();
        if (!MakeLocalFolder(transfer, folder.local))
            continue;
        std::vector<Entry> entries;
        if (ListFolder(folder.remote, entries) != ListResult::Ok) {
            ++transfer.failures;
            FailPath(transfer.command, folder.remote, "cannot be listed");
            continue;
        }
        // Files first, then the subfolders in name order.
        for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
            if (it->IsDirectory())
                stack.push_back({ChildPath(folder.remote, it->name),
                                 LocalChild(folder.local, it->name),
                                 folder.shown + "/" + it->name});
        }
        for (const Entry& entry : entries) {
            if (!entry.IsDirectory())
                GetFile(transfer, ChildPath(folder.remote, entry.name), entry,
                        LocalChild(folder.local, entry.name), folder.shown + "/" + entry.name);
            if (transfer.stopped)
                return;
        }
    }
}

// ---- put -------------------------------------------------------------------------------

void PutFile(Transfer& transfer, const std::string& local, const std::string& remote,
             bool remoteExists, const std::string& shown) {
    if (StopIfInterrupted(transfer))
        return;
    if (!IsValidUtf8(local)) {
        ++transfer.failures;
        FailPath(transfer.command, local, "a local name must be UTF-8");
        return;
    }
    // Opened here first, so that a file that cannot be read is told with its cause.
    struct stat status {};
    std::string problem;
    int fd = OpenRegularFile(local, O_RDONLY, 0, problem);
    if (fd < 0 || fstat(fd, &status) != 0) {
        ++transfer.failures;
        FailPath(transfer.command, local, problem);
        if (fd >= 0)
            close(fd);
        return;
    }
    close(fd);
    Host& host = TheHost();
    std::u16string local16 = Utf16Of(local), remote16 = PluginPath(remote);
    int32_t flags = remoteExists ? CopyTargetExistsA : 0;
    if (remoteExists && transfer.policy == Existing::Overwrite)
        flags |= CopyOverwrite;
    for (;;) {
        host.transfer.Begin(Printable(shown), static_cast<uint64_t>(status.st_size));
        int32_t result = host.api.putFile(local16.data(), remote16.data(), flags);
        host.transfer.End(result == FileOpOk);
        if ((result == FileOpExists || result == FileOpExistsResumable) &&
            (flags & CopyOverwrite) == 0) {
            switch (DecideExisting(transfer.policy, Printable(remote) + " exists", false)) {
                case Decision::Overwrite:
                case Decision::Resume:
                    flags |= CopyOverwrite;
                    continue;
                case Decision::Skip:
                    std::printf("%s: skipped\n", Printable(shown).c_str());
                    return;
                case Decision::Cancel:
                    transfer.stopped = true;
                    Fail(transfer.command, "cancelled");
                    return;
            }
        }
        if (result == FileOpOk) {
            Entry put;
            put.size = static_cast<uint64_t>(status.st_size);
            NoteAdded(remote, put);
        } else {
            // A part, the old file, or nothing: only a new listing tells.
            NoteUnknown(remote);
        }
        if (result == FileOpAborted) {
            transfer.stopped = true;
            FailPath(transfer.command, local, "aborted");
        } else if (result != FileOpOk) {
            ++transfer.failures;
            int again = OpenRegularFile(local, O_RDONLY, 0, problem);
            if (again >= 0)
                close(again);
            FailPath(transfer.command, local,
                     again < 0 && result == FileOpReadError ? problem : DescribeFileOp(result));
        }
        return;
    }
}

// What the server holds in a folder, by name; empty when it cannot be listed.
std::vector<Entry> RemoteNames(const std::string& folder) {
    std::vector<Entry> entries;
    ListFolder(folder, entries);
    return entries;
}

const Entry* Named(const std::vector<Entry>& entries, const std::string& name) {
    for (const Entry& entry : entries) {
        if (entry.name == name)
            return &entry;
    }
    return nullptr;
}

// A local name the plugin's tree can hold: UTF-8, no backslash.
bool Addressable(Transfer& transfer, const std::string& local, const std::string& name) {
    if (IsValidUtf8(name) && name.find('\\') == std::string::npos)
        return true;
    ++transfer.failures;
    FailPath(transfer.command, local, "this name cannot be given on the server");
    return false;
}

struct PendingFolder {
    std::string local, remote, shown;
    bool exists;
};

// The walk of one put tree: the folders still to upload, and every folder met so far.
struct PutWalk {
    std::vector<PendingFolder> stack;
    // With -L a link may lead back up the tree: each folder is uploaded once.
    std::set<std::pair<dev_t, ino_t>> walked;
};

// Makes the folder on the server if it is new, lists what it holds if not, and reads the
// local one's names in order; false when the folder or the local names are not there
// (counted and told).
bool OpenFolder(Transfer& transfer, const PendingFolder& folder, std::vector<Entry>& remote,
                std::vector<std::string>& names) {
    if (!folder.exists) {
        std::u16string target = PluginPath(folder.remote);
        if (TheHost().api.mkDir(target.data()) == 0) {
            NoteUnknown(folder.remote);
            ++transfer.failures;
            FailPath(transfer.command, folder.remote, "the folder could not be made");
            return false;
        }
        NoteNewFolder(folder.remote);
    }
    if (folder.exists)
        remote = RemoteNames(folder.remote);
    DIR* dir = opendir(folder.local.c_str());
    if (dir == nullptr) {
        ++transfer.failures;
        FailPath(transfer.command, folder.local, std::strerror(errno));
        return false;
    }
    while (dirent* item = readdir(dir)) {
        std::string name = item->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    closedir(dir);
    std::sort(names.begin(), names.end());
    return true;
}

// What a local name leads to, in status; false when it is to be passed over (told, and
// counted when it is a failure).
bool Followable(Transfer& transfer, const std::string& local, const std::string& shown,
                struct stat& status) {
    struct stat link {};
    if (lstat(local.c_str(), &link) != 0) {
        ++transfer.failures;
        FailPath(transfer.command, local, std::strerror(errno));
        return false;
    }
    bool linked = S_ISLNK(link.st_mode);
    bool leads = stat(local.c_str(), &status) == 0;
    // What a link names may lie outside the tree (a key file, a whole home folder):
    // it is uploaded only when the user asked for it.
    if (linked && !transfer.followLinks) {
        std::printf("%s: skipped (a symbolic link %s; put -L uploads what it names)\n",
                    Printable(shown).c_str(),
                    !leads                    ? "that leads nowhere"
                    : S_ISDIR(status.st_mode) ? "to a folder"
                                              : "to a file");
        return false;
    }
    if (!leads) {
        ++transfer.failures;
        FailPath(transfer.command, local, std::strerror(errno));
        return false;
    }
    return true;
}

// Uploads one name of a folder, or keeps it in subfolders for later.
void PutEntry(Transfer& transfer, PutWalk& walk, const PendingFolder& folder,
              const std::string& name, const std::vector<Entry>& remote,
              std::vector<PendingFolder>& subfolders) {
    std::string local = LocalChild(folder.local, name);
    std::string remotePath = ChildPath(folder.remote, name);
    std::string shown = folder.shown + "/" + name;
    struct stat status {};
    if (!Followable(transfer, local, shown, status) || !Addressable(transfer, local, name))
        return;
    const Entry* existing = Named(remote, name);
    if (S_ISDIR(status.st_mode)) {
        if (!walk.walked.insert({status.st_dev, status.st_ino}).second) {
            std::printf("%s: skipped (a link to a folder uploaded already)\n",
                        Printable(shown).c_str());
        } else if (existing != nullptr && !existing->IsDirectory()) {
            ++transfer.failures;
            FailPath(transfer.command, remotePath, "a file of that name is in the way");
        } else {
            subfolders.push_back({local, remotePath, shown, existing != nullptr});
        }
    } else if (S_ISREG(status.st_mode)) {
        if (existing != nullptr && existing->IsDirectory()) {
            ++transfer.failures;
            FailPath(transfer.command, remotePath, "a folder of that name is in the way");
        } else {
            PutFile(transfer, local, remotePath, existing != nullptr, shown);
        }
    } else {
        // A pipe or a device would never end or never start.
        std::printf("%s: skipped (not a regular file)\n", Printable(shown).c_str());
    }
}

void PutTree(Transfer& transfer, const std::string& localRoot, const std::string& remoteRoot,
             bool remoteRootExists) {
    PutWalk walk;
    walk.stack = {{localRoot, remoteRoot, LocalBaseName(localRoot), remoteRootExists}};
    struct stat rootStatus {};
    if (stat(localRoot.c_str(), &rootStatus) == 0)
        walk.walked.insert({rootStatus.st_dev, rootStatus.st_ino});
    while (!walk.stack.empty() && !StopIfInterrupted(transfer)) {
        PendingFolder folder = walk.stack.back();
        walk.stack.pop_back();
        std::vector<Entry> remote;
        std::vector<std::string> names;
        if (!OpenFolder(transfer, folder, remote, names))
            continue;
        std::vector<PendingFolder> subfolders;
        for (const std::string& name : names) {
            PutEntry(transfer, walk, folder, name, remote, subfolders);
            if (transfer.stopped)
                return;
        }
        for (auto it = subfolders.rbegin(); it != subfolders.rend(); ++it)
            walk.stack.push_back(*it);
    }
}

// Where put writes: a folder the sources go into, or the one name a single source takes.
struct PutTarget {
    std::string path;
    LookupResult found = LookupResult::Missing;
    Entry entry;
    bool intoFolder = false;
};

// False when the target cannot take the sources (told).
bool LookUpPutTarget(const Arguments& args, PutTarget& target) {
    if (Depth(target.path) == 0) {
        FailPath("put", target.path, "files go into a connection's folders, not the root");
        return false;
    }
    target.found = LookUp(target.path, target.entry);
    if (target.found == LookupResult::ParentMissing) {
        FailPath("put", ParentPath(target.path), "no such folder");
        return false;
    }
    target.intoFolder = target.found == LookupResult::Found && target.entry.IsDirectory();
    if (!target.intoFolder && args.operands.size() > 1) {
        FailPath("put", target.path, "not a folder");
        return false;
    }
    if (!target.intoFolder && Depth(target.path) == 1) {
        FailPath("put", target.path, "no such connection");
        return false;
    }
    return true;
}

// Every source is checked before anything is uploaded; false at the first that cannot be
// (told).
bool CheckPutSources(const Arguments& args, std::vector<std::pair<std::string, bool>>& sources) {
    for (const std::string& local : args.operands) {
        struct stat status {};
        if (stat(local.c_str(), &status) != 0) {
            FailPath("put", local, std::strerror(errno));
            return false;
        }
        bool folder = S_ISDIR(status.st_mode);
        if (folder && !args.Has('r')) {
            FailPath("put", local, "is a folder (use put -r)");
            return false;
        }
        if (!folder && !S_ISREG(status.st_mode)) {
            FailPath("put", local, "not a regular file");
            return false;
        }
        sources.push_back({local, folder});
    }
    return true;
}

void PutSource(Transfer& transfer, const PutTarget& target, const std::string& local, bool folder) {
    std::string name = LocalBaseName(local);
    if (target.intoFolder && !Addressable(transfer, local, name))
        return;
    std::string remote = target.intoFolder ? ChildPath(target.path, name) : target.path;
    // From the command's listing of the target folder, which holds what the sources before
    // this one put there: two sources of one name never go up as two new files.
    Entry inFolder;
    const Entry* existing = nullptr;
    if (target.intoFolder && LookUp(remote, inFolder) == LookupResult::Found)
        existing = &inFolder;
    else if (!target.intoFolder && target.found == LookupResult::Found)
        existing = &target.entry;
    if (folder) {
        if (existing != nullptr && !existing->IsDirectory()) {
            ++transfer.failures;
            FailPath("put", remote, "a file of that name is in the way");
            return;
        }
        PutTree(transfer, local, remote, existing != nullptr);
    } else if (existing != nullptr && existing->IsDirectory()) {
        ++transfer.failures;
        FailPath("put", remote, "a folder of that name is in the way");
    } else {
        PutFile(transfer, local, remote, existing != nullptr, name);
    }
}

Existing PolicyOf(const Arguments& args) {
    if (args.Has('f'))
        return Existing::Overwrite;
    if (args.Has('c'))
        return Existing::Resume;
    if (args.Has('n'))
        return Existing::Skip;
    return Existing::Ask;
}

}  // namespace

int GetCommand(Session& session, const std::vector<std::string>& words) {
    Arguments args;
    if (!ParseArguments(words, "rfcn", args))
        return 1;
    if (args.operands.empty() || args.Has('f') + args.Has('c') + args.Has('n') > 1)
        return Usage("get");
    std::string localTarget = ".";
    bool targetNamed = args.operands.size() > 1;
    if (targetNamed) {
        localTarget = args.operands.back();
        args.operands.pop_back();
    }
    bool intoFolder = IsLocalFolder(localTarget);
    // A target ending in "/" names a folder, as for cp.
    if (!intoFolder && (args.operands.size() > 1 || localTarget.ends_with('/'))) {
        struct stat status {};
        bool missing = stat(localTarget.c_str(), &status) != 0 && errno == ENOENT;
        return FailPath("get", localTarget,
                        missing ? "the local folder does not exist" : "not a local folder");
    }
    Transfer transfer{"get", PolicyOf(args)};
    std::vector<std::pair<std::string, Entry>> sources;
    for (const std::string& typed : args.operands) {
        std::string path;
        Entry entry;
        if (!Resolve(session, "get", typed, path))
            return 1;
        if (Depth(path) == 0 || LookUp(path, entry) != LookupResult::Found)
            return FailPath("get", path, "no such file or folder");
        if (entry.IsDirectory() && !args.Has('r'))
            return FailPath("get", path, "is a folder (use get -r)");
        sources.push_back({path, entry});
    }
    bool single = sources.size() == 1 && !sources.front().second.IsDirectory();
    StatusScope scope(ParentPath(sources.front().first),
                      single ? StatusOpGetSingle : StatusOpGetMulti);
    for (const auto& [path, entry] : sources) {
        std::string local = intoFolder ? LocalChild(localTarget, entry.name) : localTarget;
        if (entry.IsDirectory())
            GetTree(transfer, path, local);
        else
            GetFile(transfer, path, entry, local, entry.name);
        if (transfer.stopped)
            break;
    }
    return transfer.failures == 0 && !transfer.stopped ? 0 : 1;
}

int PutCommand(Session& session, const std::vector<std::string>& words) {
    Arguments args;
    if (!ParseArguments(words, "rfnL", args))
        return 1;
    if (args.operands.empty() || args.Has('f') + args.Has('n') > 1)
        return Usage("put");
    std::string typedTarget = session.cwd;
    if (args.operands.size() > 1) {
        typedTarget = args.operands.back();
        args.operands.pop_back();
    }
    PutTarget target;
    if (!Resolve(session, "put", typedTarget, target.path) || !LookUpPutTarget(args, target))
        return 1;
    std::vector<std::pair<std::string, bool>> sources;  // local path, is a folder
    if (!CheckPutSources(args, sources))
        return 1;
    Transfer transfer{"put", PolicyOf(args), args.Has('L')};
    bool single = sources.size() == 1 && !sources.front().second;
    StatusScope scope(target.intoFolder ? target.path : ParentPath(target.path),
                      single ? StatusOpPutSingle : StatusOpPutMulti);
    for (const auto& [local, folder] : sources) {
        PutSource(transfer, target, local, folder);
        if (transfer.stopped)
            break;
    }
    return transfer.failures == 0 && !transfer.stopped ? 0 : 1;
}

}  // namespace shell
