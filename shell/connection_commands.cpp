// The commands at the root: connections are made, edited, renamed, copied and removed by
// the plugin (its settings file and its dialog), and closed by the host.
#include <strings.h>

#include <cstdio>
#include <set>

#include "command_support.h"
#include "host.h"
#include "host_path.h"
#include "text.h"

namespace shell {

namespace {

// The connection's entry at the root; false with a message when there is none.
bool FindConnection(const std::string& command, const std::string& name, Entry& entry) {
    if (!ValidConnectionName(command, name))
        return false;
    if (LookUp(ChildPath("/", name), entry) != LookupResult::Found || !entry.IsDirectory()) {
        FailPath(command, name, "no such connection");
        return false;
    }
    return true;
}

int RenameOrCopy(const std::vector<std::string>& words, bool move) {
    const std::string command = words[0];
    Arguments args;
    if (!ParseArguments(words, "f", args))
        return 1;
    if (args.operands.size() != 2)
        return Usage(command);
    const std::string& from = args.operands[0];
    const std::string& to = args.operands[1];
    Entry entry;
    if (!FindConnection(command, from, entry) || !ValidConnectionName(command, to))
        return 1;
    // An open connection keeps the old name until it is closed.
    if (move && IsOpen(entry.name))
        DisconnectConnection(entry.name);
    std::u16string from16 = PluginPath(ChildPath("/", entry.name));
    std::u16string to16 = PluginPath(ChildPath("/", to));
    Existing policy = args.Has('f') ? Existing::Overwrite : Existing::Ask;
    int32_t overwrite = policy == Existing::Overwrite ? 1 : 0;
    StatusScope scope("/", StatusOpRenameMoveSingle);
    for (;;) {
        int32_t result =
            TheHost().api.renMovFile(from16.data(), to16.data(), move ? 1 : 0, overwrite, nullptr);
        if (result == FileOpOk) {
            // A listing of the target's name, if this command made one, was another server's.
            NoteUnknown(ChildPath("/", to));
            return 0;
        }
        if (result != FileOpExists || overwrite != 0)
            return FailPath(command, from, DescribeFileOp(result));
        Decision decision =
            DecideExisting(policy, "connection " + Printable(to) + " exists", false);
        if (decision == Decision::Cancel)
            return Fail(command, "cancelled");
        if (decision != Decision::Overwrite)
            return FailPath(command, to, "exists; nothing changed");
        overwrite = 1;
    }
}

}  // namespace

int MakeConnection(const std::string& command, const std::string& name) {
    if (!ValidConnectionName(command, name))
        return 1;
    std::u16string path = PluginPath(ChildPath("/", name));
    StatusScope scope("/", StatusOpMkDir);
    if (TheHost().api.mkDir(path.data()) == 0)
        return FailPath(command, name,
                        "no connection was made (the plugin's connection dialog was cancelled "
                        "or is not available)");
    std::printf("connection %s made\n", Printable(name).c_str());
    return 0;
}

int NewCommand(Session&, const std::vector<std::string>& words) {
    if (words.size() != 2)
        return Usage("new");
    return MakeConnection("new", words[1]);
}

int EditCommand(Session&, const std::vector<std::string>& words) {
    if (words.size() != 2)
        return Usage("edit");
    Entry entry;
    if (!FindConnection("edit", words[1], entry))
        return 1;
    std::u16string path = PluginPath(ChildPath("/", entry.name));
    char16_t verb[] = u"properties";
    StatusScope scope("/", StatusOpExec);
    if (TheHost().api.executeFile(nullptr, path.data(), verb) != ExecDone)
        return FailPath("edit", words[1], "the plugin cannot edit this connection");
    NoteUnknown(ChildPath("/", entry.name));
    return 0;
}

int RenameCommand(Session&, const std::vector<std::string>& words) {
    return RenameOrCopy(words, true);
}

int CopyCommand(Session&, const std::vector<std::string>& words) {
    return RenameOrCopy(words, false);
}

int RemoveCommand(Session& session, const std::vector<std::string>& words) {
    if (words.size() < 2)
        return Usage("remove");
    std::vector<std::string> names;
    for (size_t i = 1; i < words.size(); ++i) {
        Entry entry;
        if (!FindConnection("remove", words[i], entry))
            return 1;
        names.push_back(entry.name);
    }
    for (const std::string& name : names) {
        if (IsOpen(name))
            DisconnectConnection(name);
    }
    int result = 0;
    // While the host deletes at the root, the plugin lists nothing below it.
    StatusScope scope("/", StatusOpDelete);
    for (const std::string& name : names) {
        std::u16string path = PluginPath(ChildPath("/", name));
        if (TheHost().api.removeDir(path.data()) == 0) {
            result = FailPath("remove", name, "the connection could not be removed");
        } else if (strcasecmp(ConnectionOf(session.cwd).c_str(), name.c_str()) == 0) {
            session.cwd = "/";
        }
    }
    return result;
}

int DisconnectCommand(Session&, const std::vector<std::string>& words) {
    Host& host = TheHost();
    std::vector<std::string> names(words.begin() + 1, words.end());
    if (names.empty())
        names.assign(host.openConnections.begin(), host.openConnections.end());
    int result = 0;
    for (const std::string& name : names) {
        if (!ValidConnectionName("disconnect", name)) {
            result = 1;
        } else if (!IsOpen(name)) {
            result = FailPath("disconnect", name, "not connected");
        } else {
            DisconnectConnection(name);
            std::printf("disconnected %s\n", Printable(name).c_str());
        }
    }
    return result;
}

}  // namespace shell
