// The command table, and the commands that browse and change the plugin's tree in place.
#include "commands.h"

#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string_view>
#include <utility>

#include "command_support.h"
#include "host.h"
#include "host_path.h"
#include "interrupts.h"
#include "text.h"

namespace shell {

int GetCommand(Session&, const std::vector<std::string>&);
int PutCommand(Session&, const std::vector<std::string>&);
int NewCommand(Session&, const std::vector<std::string>&);
int EditCommand(Session&, const std::vector<std::string>&);
int RenameCommand(Session&, const std::vector<std::string>&);
int CopyCommand(Session&, const std::vector<std::string>&);
int RemoveCommand(Session&, const std::vector<std::string>&);
int DisconnectCommand(Session&, const std::vector<std::string>&);
int MakeConnection(const std::string& command, const std::string& name);

namespace {

void PrintEntries(const std::vector<Entry>& entries, bool namesOnly) {
    for (const Entry& entry : entries) {
        if (namesOnly)
            std::printf("%s%s\n", Printable(entry.name).c_str(), entry.IsDirectory() ? "/" : "");
        else
            std::printf("%s\n", EntryLine(entry).c_str());
    }
    std::fflush(stdout);
}

int Ls(Session& session, const std::vector<std::string>& words) {
    Arguments args;
    if (!ParseArguments(words, "1", args))
        return 1;
    if (args.operands.empty())
        args.operands.push_back(session.cwd);
    int result = 0;
    for (size_t i = 0; i < args.operands.size(); ++i) {
        std::string path;
        if (!Resolve(session, "ls", args.operands[i], path)) {
            result = 1;
            continue;
        }
        StatusScope scope(path, StatusOpList);
        std::vector<Entry> entries;
        Entry entry;
        // A file the parent's listing named already (ls a b c) is not listed on its own.
        bool knownFile = ListedEntry(path, entry) && !entry.IsDirectory();
        bool listed = !knownFile && ListFolder(path, entries) == ListResult::Ok;
        // A file lists as nothing (or fails); its parent's listing shows it.
        if ((!listed || entries.empty()) && Depth(path) >= 2 &&
            LookUp(path, entry) == LookupResult::Found && !entry.IsDirectory()) {
            entries = {entry};
            listed = true;
        }
        if (!listed) {
            result = FailPath("ls", path, "no such folder, or it cannot be listed");
            continue;
        }
        if (args.operands.size() > 1)
            std::printf("%s%s:\n", i == 0 ? "" : "\n", Printable(path).c_str());
        PrintEntries(entries, args.Has('1'));
    }
    return result;
}

int Cd(Session& session, const std::vector<std::string>& words) {
    if (words.size() > 2)
        return Usage("cd");
    std::string path;
    if (!Resolve(session, "cd", words.size() == 2 ? words[1] : "/", path))
        return 1;
    if (Depth(path) > 0) {
        Entry entry;
        LookupResult found = LookUp(path, entry);
        if (found != LookupResult::Found)
            return FailPath("cd", path, "no such folder");
        if (!entry.IsDirectory())
            return FailPath("cd", path, "not a folder");
        std::vector<Entry> entries;
        StatusScope scope(path, StatusOpList);
        if (ListFolder(path, entries) != ListResult::Ok)
            return FailPath("cd", path, "the folder cannot be listed");
        // The listing may name the connection in another case; keep the name as listed.
        if (Depth(path) == 1)
            path = ChildPath("/", entry.name);
    }
    session.cwd = path;
    return 0;
}

int Pwd(Session& session, const std::vector<std::string>& words) {
    if (words.size() != 1)
        return Usage("pwd");
    std::printf("%s\n", Printable(session.cwd).c_str());
    return 0;
}

// A file manager lists the folder it makes a folder in, and so does this: the plugin opens
// a connection with its first listing and makes nothing on one that is not open yet.
int MakeRemoteFolder(const std::string& path) {
    Entry entry;
    switch (LookUp(path, entry)) {
        case LookupResult::Found:
            return FailPath("mkdir", path, "exists");
        case LookupResult::ParentMissing:
            return FailPath("mkdir", ParentPath(path), "no such folder");
        case LookupResult::Missing:
            break;
    }
    StatusScope scope(ParentPath(path), StatusOpMkDir);
    std::u16string target = PluginPath(path);
    if (TheHost().api.mkDir(target.data()) == 0) {
        NoteUnknown(path);
        return FailPath("mkdir", path, "the folder could not be made (see the log)");
    }
    NoteNewFolder(path);
    return 0;
}

int Mkdir(Session& session, const std::vector<std::string>& words) {
    Arguments args;
    if (!ParseArguments(words, "", args))
        return 1;
    if (args.operands.empty())
        return Usage("mkdir");
    int result = 0;
    for (const std::string& typed : args.operands) {
        std::string path;
        if (!Resolve(session, "mkdir", typed, path)) {
            result = 1;
        } else if (Depth(path) == 0) {
            result = FailPath("mkdir", path, "the root exists");
        } else if (Depth(path) == 1) {
            // A folder at the root is a new connection.
            result |= MakeConnection("mkdir", BaseName(path));
        } else {
            result |= MakeRemoteFolder(path);
        }
    }
    return result;
}

// The sources and the target of mv or cp, each a path inside a connection; false when one
// is not (told).
bool ResolveMoveOperands(Session& session, const std::string& command, const Arguments& args,
                         std::vector<std::string>& sources, std::string& target) {
    for (size_t i = 0; i < args.operands.size(); ++i) {
        std::string path;
        if (!Resolve(session, command, args.operands[i], path))
            return false;
        if (Depth(path) < 2) {
            FailPath(command, path, "connections are renamed and copied with rename and copy");
            return false;
        }
        if (i + 1 < args.operands.size())
            sources.push_back(path);
        else
            target = path;
    }
    return true;
}

// Every source is looked up before anything moves; false at the first that cannot (told).
bool LookUpMoveSources(const std::string& command, bool move, const Arguments& args,
                       const std::vector<std::string>& sources, const std::string& target,
                       std::vector<Entry>& entries) {
    for (const std::string& source : sources) {
        Entry entry;
        std::string_view problem;
        if (LookUp(source, entry) != LookupResult::Found)
            problem = "no such file or folder";
        else if (!move && entry.IsDirectory() && !args.Has('r'))
            problem = "is a folder (use cp -r)";
        else if (strcasecmp(ConnectionOf(source).c_str(), ConnectionOf(target).c_str()) != 0)
            problem = "moves and copies stay within one connection";
        if (!problem.empty()) {
            FailPath(command, source, std::string(problem));
            return false;
        }
        entries.push_back(entry);
    }
    return true;
}

enum class MoveAnswer { Done, Skipped, Cancelled };

// One FsRenMovFileW, asked again with overwrite when the user wants the target replaced.
[[nodiscard]] MoveAnswer MoveOrCopyOne(bool move, Existing policy, const std::string& source,
                                       const std::string& to, const Entry& entry, int32_t& answer) {
    std::u16string from16 = PluginPath(source), to16 = PluginPath(to);
    FsRemoteInfo info = InfoOf(entry);
    int32_t overwrite = policy == Existing::Overwrite ? 1 : 0;
    for (;;) {
        answer =
            TheHost().api.renMovFile(from16.data(), to16.data(), move ? 1 : 0, overwrite, &info);
        if (answer != FileOpExists || overwrite != 0)
            break;
        Decision decision = DecideExisting(policy, Printable(to) + " exists", false);
        if (decision == Decision::Cancel)
            return MoveAnswer::Cancelled;
        if (decision != Decision::Overwrite)
            break;
        overwrite = 1;
    }
    return answer == FileOpExists && overwrite == 0 ? MoveAnswer::Skipped : MoveAnswer::Done;
}

// What one move or copy changed, into the command's listings.
void NoteMoveOrCopy(bool move, MoveAnswer done, int32_t answer, const std::string& source,
                    const std::string& to, const Entry& entry) {
    if (done == MoveAnswer::Skipped)
        return;
    if (answer != FileOpOk) {
        NoteUnknown(source);
        NoteUnknown(to);
        return;
    }
    if (move)
        NoteRemoved(source);
    NoteAdded(to, entry);
}

// mv and cp: within one connection, the server moves or copies; a folder as one piece.
int MoveOrCopy(Session& session, const std::vector<std::string>& words, bool move) {
    const std::string command = words[0];
    Arguments args;
    if (!ParseArguments(words, move ? "f" : "fr", args))
        return 1;
    if (args.operands.size() < 2)
        return Usage(command);
    std::vector<std::string> sources;
    std::string target;
    if (!ResolveMoveOperands(session, command, args, sources, target))
        return 1;
    Entry targetEntry;
    bool intoFolder =
        LookUp(target, targetEntry) == LookupResult::Found && targetEntry.IsDirectory();
    if (!intoFolder && sources.size() > 1)
        return FailPath(command, target, "not a folder");
    std::vector<Entry> entries;
    if (!LookUpMoveSources(command, move, args, sources, target, entries))
        return 1;
    Existing policy = args.Has('f') ? Existing::Overwrite : Existing::Ask;
    StatusScope scope(ParentPath(sources.front()),
                      sources.size() > 1 ? static_cast<int32_t>(StatusOpRenameMoveMulti)
                                         : static_cast<int32_t>(StatusOpRenameMoveSingle));
    int result = 0;
    for (size_t i = 0; i < sources.size(); ++i) {
        std::string to = intoFolder ? ChildPath(target, BaseName(sources[i])) : target;
        int32_t answer = FileOpOk;
        MoveAnswer done = MoveOrCopyOne(move, policy, sources[i], to, entries[i], answer);
        if (done == MoveAnswer::Cancelled)
            return Fail(command, "cancelled");
        NoteMoveOrCopy(move, done, answer, sources[i], to, entries[i]);
        if (done == MoveAnswer::Done && answer != FileOpOk)
            result = FailPath(command, sources[i], DescribeFileOp(answer));
    }
    return result;
}

int Mv(Session& session, const std::vector<std::string>& words) {
    return MoveOrCopy(session, words, true);
}

int Cp(Session& session, const std::vector<std::string>& words) {
    return MoveOrCopy(session, words, false);
}

bool DeleteFile(const std::string& path) {
    std::u16string target = PluginPath(path);
    if (TheHost().api.deleteFile(target.data()) != 0) {
        NoteRemoved(path);
        return true;
    }
    NoteUnknown(path);
    FailPath("rm", path, "could not be deleted (see the log)");
    return false;
}

bool RemoveFolder(const std::string& command, const std::string& path) {
    std::u16string target = PluginPath(path);
    if (TheHost().api.removeDir(target.data()) != 0) {
        NoteRemoved(path);
        return true;
    }
    NoteUnknown(path);
    FailPath(command, path, "could not be removed (see the log)");
    return false;
}

// Deletes a tree as a file manager does: each file, then each folder once it is empty. No
// recursion: the depth is the server's to choose.
int RemoveTree(const std::string& root) {
    struct Pending {
        std::string path;
        bool listed;
        int failuresBefore;
    };
    std::vector<Pending> stack = {{root, false, 0}};
    int failures = 0;
    while (!stack.empty()) {
        if (Interrupts() > 0) {
            // Some of the tree may be gone.
            NoteUnknown(root);
            return Fail("rm", "aborted");
        }
        Pending folder = stack.back();
        stack.pop_back();
        if (folder.listed) {
            // A folder that kept something is left as it is.
            if (failures == folder.failuresBefore && !RemoveFolder("rm", folder.path))
                ++failures;
            continue;
        }
        stack.push_back({folder.path, true, failures});
        std::vector<Entry> entries;
        if (ListFolder(folder.path, entries) != ListResult::Ok) {
            FailPath("rm", folder.path, "cannot be listed");
            ++failures;
            continue;
        }
        for (const Entry& entry : entries) {
            std::string child = ChildPath(folder.path, entry.name);
            if (entry.IsDirectory())
                stack.push_back({child, false, 0});
            else if (!DeleteFile(child))
                ++failures;
        }
    }
    return failures == 0 ? 0 : 1;
}

int Rm(Session& session, const std::vector<std::string>& words) {
    Arguments args;
    if (!ParseArguments(words, "r", args))
        return 1;
    if (args.operands.empty())
        return Usage("rm");
    int result = 0;
    for (const std::string& typed : args.operands) {
        std::string path;
        Entry entry;
        if (!Resolve(session, "rm", typed, path)) {
            result = 1;
        } else if (Depth(path) < 2) {
            result = FailPath("rm", path, "connections are removed with remove");
        } else if (LookUp(path, entry) != LookupResult::Found) {
            result = FailPath("rm", path, "no such file or folder");
        } else if (entry.IsDirectory() && !args.Has('r')) {
            result = FailPath("rm", path, "is a folder (use rm -r, or rmdir when it is empty)");
        } else {
            StatusScope scope(ParentPath(path), StatusOpDelete);
            if (entry.IsDirectory())
                result |= RemoveTree(path);
            else if (!DeleteFile(path))
                result = 1;
        }
        if (Interrupts() > 0)
            break;
    }
    return result;
}

int Rmdir(Session& session, const std::vector<std::string>& words) {
    Arguments args;
    if (!ParseArguments(words, "", args))
        return 1;
    if (args.operands.empty())
        return Usage("rmdir");
    int result = 0;
    for (const std::string& typed : args.operands) {
        std::string path;
        Entry entry;
        std::vector<Entry> entries;
        if (!Resolve(session, "rmdir", typed, path)) {
            result = 1;
        } else if (Depth(path) < 2) {
            result = FailPath("rmdir", path, "connections are removed with remove");
        } else if (LookUp(path, entry) != LookupResult::Found) {
            result = FailPath("rmdir", path, "no such folder");
        } else if (!entry.IsDirectory()) {
            result = FailPath("rmdir", path, "not a folder");
        } else if (ListFolder(path, entries) != ListResult::Ok || !entries.empty()) {
            // The server would delete a whole tree; rmdir removes only empty folders.
            result = FailPath("rmdir", path, "the folder is not empty (use rm -r)");
        } else {
            StatusScope scope(ParentPath(path), StatusOpDelete);
            if (!RemoveFolder("rmdir", path))
                result = 1;
        }
    }
    return result;
}

std::string AttributeWords(uint32_t attributes) {
    std::string words;
    if ((attributes & FileAttributeDirectory) != 0)
        words = "directory";
    if ((attributes & FileAttributeReadonly) != 0)
        words += words.empty() ? "read-only" : ", read-only";
    return words.empty() ? "none" : words;
}

// The plugin's own view of a resource (owner, group, dates, the lock's owner), which it
// shows as one message of "Label: value" lines; kept here instead of shown, so that it
// joins the block and makes no pause for Enter.
std::vector<std::string> PluginProperties(const std::string& path) {
    Host& host = TheHost();
    std::vector<std::string> messages, lines;
    host.keptMessages = &messages;
    {
        StatusScope scope(ParentPath(path), StatusOpExec);
        std::u16string target = PluginPath(path);
        char16_t verb[] = u"properties";
        host.api.executeFile(nullptr, target.data(), verb);
    }
    host.keptMessages = nullptr;
    for (const std::string& message : messages) {
        size_t start = 0;
        while (start < message.size()) {
            size_t end = std::min(message.find('\n', start), message.size());
            if (end > start)
                lines.push_back(message.substr(start, end - start));
            start = end + 1;
        }
    }
    return lines;
}

using Property = std::pair<std::string, std::string>;

size_t Columns(const std::string& text) {
    return static_cast<size_t>(
        std::count_if(text.begin(), text.end(), [](char c) { return (c & 0xC0) != 0x80; }));
}

// "  label: value" lines, the values in one column.
void PrintProperties(const std::vector<Property>& properties) {
    size_t width = 0;
    for (const auto& [label, value] : properties)
        width = std::max(width, Columns(label));
    for (const auto& [label, value] : properties) {
        std::string padding(width - Columns(label) + 1, ' ');
        std::printf("  %s:%s%s\n", label.c_str(), padding.c_str(), value.c_str());
    }
}

int Props(Session& session, const std::vector<std::string>& words) {
    Arguments args;
    if (!ParseArguments(words, "", args))
        return 1;
    if (args.operands.empty())
        args.operands.push_back(session.cwd);
    int result = 0;
    for (const std::string& typed : args.operands) {
        std::string path;
        Entry entry;
        if (!Resolve(session, "props", typed, path)) {
            result = 1;
            continue;
        }
        if (LookUp(path, entry) != LookupResult::Found) {
            result = FailPath("props", path, "no such file or folder");
            continue;
        }
        // At the root "properties" would edit the connection.
        std::vector<std::string> plugin =
            Depth(path) >= 2 ? PluginProperties(path) : std::vector<std::string>();
        char attributes[16];
        std::snprintf(attributes, sizeof attributes, "0x%02x", entry.attributes);
        std::vector<Property> properties = {
            {"type", entry.IsDirectory() ? "folder" : "file"},
            {"attributes",
             std::string(attributes) + " (" + AttributeWords(entry.attributes) + ")"}};
        if (plugin.empty() && !entry.IsDirectory())
            properties.push_back(
                {"size", std::to_string(entry.size) + " bytes (" + FormatSize(entry.size) + ")"});
        if (plugin.empty())
            properties.push_back({"modified", FormatFileTime(entry.lastWrite)});
        for (const std::string& line : plugin) {
            size_t colon = line.find(": ");
            // "Label:" with nothing after it, or a line of another form.
            if (colon == std::string::npos)
                properties.push_back({line.substr(0, line.find(':')), ""});
            else
                properties.push_back({line.substr(0, colon), line.substr(colon + 2)});
        }
        std::printf("%s\n", Printable(path).c_str());
        PrintProperties(properties);
        std::fflush(stdout);
    }
    return result;
}

int Lcd(Session&, const std::vector<std::string>& words) {
    if (words.size() > 2)
        return Usage("lcd");
    const char* home = std::getenv("HOME");
    std::string folder = words.size() == 2 ? words[1] : home != nullptr ? home : "/";
    if (chdir(folder.c_str()) != 0)
        return FailPath("lcd", folder, std::strerror(errno));
    return 0;
}

int Lpwd(Session&, const std::vector<std::string>& words) {
    if (words.size() != 1)
        return Usage("lpwd");
    char folder[PATH_MAX];
    if (getcwd(folder, sizeof folder) == nullptr)
        return Fail("lpwd", std::strerror(errno));
    std::printf("%s\n", Printable(folder).c_str());
    return 0;
}

std::string LocalLine(const std::string& name, const struct stat& status) {
    char line[96];
    tm local{};
    localtime_r(&status.st_mtime, &local);
    char date[32];
    strftime(date, sizeof date, "%Y-%m-%d %H:%M:%S", &local);
    bool folder = S_ISDIR(status.st_mode);
    std::string size = folder ? "-" : std::to_string(static_cast<long long>(status.st_size));
    std::snprintf(line, sizeof line, "%c%c %14s  %-19s  ", folder ? 'd' : '-',
                  (status.st_mode & 0222) == 0 ? 'r' : '-', size.c_str(), date);
    return line + Printable(name) + (folder ? "/" : "");
}

int Lls(Session&, const std::vector<std::string>& words) {
    Arguments args;
    if (!ParseArguments(words, "1", args))
        return 1;
    if (args.operands.empty())
        args.operands.push_back(".");
    int result = 0;
    for (const std::string& operand : args.operands) {
        struct stat status {};
        if (stat(operand.c_str(), &status) != 0) {
            result = FailPath("lls", operand, std::strerror(errno));
            continue;
        }
        std::vector<std::pair<std::string, struct stat>> items;
        if (!S_ISDIR(status.st_mode)) {
            items.push_back({operand, status});
        } else {
            std::error_code error;
            for (const auto& item : std::filesystem::directory_iterator(operand, error)) {
                struct stat itemStatus {};
                if (stat(item.path().c_str(), &itemStatus) == 0)
                    items.push_back({item.path().filename().string(), itemStatus});
            }
            if (error) {
                result = FailPath("lls", operand, error.message());
                continue;
            }
        }
        std::sort(items.begin(), items.end(),
                  [](const auto& a, const auto& b) { return a.first < b.first; });
        for (const auto& [name, itemStatus] : items) {
            if (args.Has('1'))
                std::printf("%s%s\n", Printable(name).c_str(),
                            S_ISDIR(itemStatus.st_mode) ? "/" : "");
            else
                std::printf("%s\n", LocalLine(name, itemStatus).c_str());
        }
    }
    return result;
}

int Log(Session&, const std::vector<std::string>& words) {
    Host& host = TheHost();
    if (words.size() > 2)
        return Usage("log");
    if (words.size() == 2 && (words[1] == "on" || words[1] == "off")) {
        host.verbose = words[1] == "on";
        return 0;
    }
    size_t count = 20;
    if (words.size() == 2) {
        char* end = nullptr;
        unsigned long value = std::strtoul(words[1].c_str(), &end, 10);
        if (end == words[1].c_str() || *end != 0)
            return Usage("log");
        count = value;
    }
    size_t start = host.recentLog.size() > count ? host.recentLog.size() - count : 0;
    for (size_t i = start; i < host.recentLog.size(); ++i)
        std::printf("%s\n", Printable(host.recentLog[i]).c_str());
    std::printf("(the whole log: %s)\n", host.logPath.c_str());
    return 0;
}

int Help(Session&, const std::vector<std::string>& words) {
    if (words.size() == 2) {
        for (const CommandInfo& info : CommandTable()) {
            if (words[1] == info.name) {
                std::printf("%s\n    %s\n", info.usage, info.summary);
                return 0;
            }
        }
        return Fail("help", "no command " + words[1]);
    }
    std::printf(
        "Paths are written with \"/\": / lists the connections, /conn/dir/file.txt is a file "
        "on\nthe server of connection conn. Quote names with blanks: get \"my file.txt\".\n\n");
    for (const CommandInfo& info : CommandTable()) {
        // A long synopsis gets a line of its own.
        if (std::strlen(info.usage) > 34)
            std::printf("  %s\n  %-34s %s\n", info.usage, "", info.summary);
        else
            std::printf("  %-34s %s\n", info.usage, info.summary);
    }
    return 0;
}

int Quit(Session& session, const std::vector<std::string>& words) {
    if (words.size() != 1)
        return Usage(words[0]);
    session.quit = true;
    return 0;
}

}  // namespace

const std::vector<CommandInfo>& CommandTable() {
    static const std::vector<CommandInfo> table = {
        {"ls", "ls [-1] [PATH...]", "list a folder: attributes, size, date, name (-1: names only)",
         ArgKind::Remote, Ls},
        {"cd", "cd [PATH]", "change the current folder (/ without a path)", ArgKind::Remote, Cd},
        {"pwd", "pwd", "show the current folder", ArgKind::None, Pwd},
        {"get", "get [-r] [-f|-c|-n] REMOTE... [LOCAL]",
         "copy files (-r: folders) from the server; existing local files: -f overwrite, "
         "-c resume, -n skip",
         ArgKind::GetArgs, GetCommand},
        {"put", "put [-r] [-L] [-f|-n] LOCAL... [REMOTE]",
         "copy files (-r: folders) to the server; -L: upload what links in a folder name; "
         "existing files: -f overwrite, -n skip",
         ArgKind::PutArgs, PutCommand},
        {"mkdir", "mkdir PATH...", "make folders", ArgKind::Remote, Mkdir},
        {"mv", "mv [-f] PATH... TARGET", "rename or move within a connection (-f: overwrite)",
         ArgKind::Remote, Mv},
        {"cp", "cp [-r] [-f] PATH... TARGET", "copy within a connection (-r: folders)",
         ArgKind::Remote, Cp},
        {"rm", "rm [-r] PATH...", "delete files (-r: folders with all they hold)", ArgKind::Remote,
         Rm},
        {"rmdir", "rmdir PATH...", "remove empty folders", ArgKind::Remote, Rmdir},
        {"props", "props [PATH...]", "show the properties of files and folders", ArgKind::Remote,
         Props},
        {"new", "new NAME", "make a connection (the plugin's connection dialog)",
         ArgKind::Connection, NewCommand},
        {"edit", "edit NAME", "change a connection (the plugin's connection dialog)",
         ArgKind::Connection, EditCommand},
        {"rename", "rename [-f] NAME NEWNAME", "rename a connection", ArgKind::Connection,
         RenameCommand},
        {"copy", "copy [-f] NAME NEWNAME", "copy a connection", ArgKind::Connection, CopyCommand},
        {"remove", "remove NAME...", "delete connections with their stored passwords",
         ArgKind::Connection, RemoveCommand},
        {"disconnect", "disconnect [NAME...]", "close connections (all open ones without a name)",
         ArgKind::Connection, DisconnectCommand},
        {"lcd", "lcd [DIR]", "change the local folder", ArgKind::Local, Lcd},
        {"lpwd", "lpwd", "show the local folder", ArgKind::None, Lpwd},
        {"lls", "lls [-1] [PATH...]", "list a local folder", ArgKind::Local, Lls},
        {"log", "log [N|on|off]",
         "show the last N lines of the plugin's log; on/off: show "
         "them as they come",
         ArgKind::None, Log},
        {"help", "help [COMMAND]", "show the commands", ArgKind::Command, Help},
        {"quit", "quit", "leave (also exit, or Ctrl-D)", ArgKind::None, Quit},
        {"exit", "exit", "leave", ArgKind::None, Quit},
    };
    return table;
}

int RunCommand(Session& session, const std::vector<std::string>& words) {
    if (words.empty())
        return 0;
    for (const CommandInfo& info : CommandTable()) {
        if (words[0] == info.name) {
            CommandListings listings;
            int result = info.run(session, words);
            TheHost().transfer.End(false);
            std::fflush(stdout);
            return result == 0 ? 0 : 1;
        }
    }
    return Fail(words[0], "no such command (help lists them)");
}

}  // namespace shell
