#include "command_support.h"

#include <cstdio>

#include "host.h"
#include "host_path.h"
#include "prompts.h"
#include "text.h"

namespace shell {

bool ParseArguments(const std::vector<std::string>& words, const std::string& allowed,
                    Arguments& arguments) {
    arguments = {};
    bool optionsEnd = false;
    for (size_t i = 1; i < words.size(); ++i) {
        const std::string& word = words[i];
        if (!optionsEnd && word == "--") {
            optionsEnd = true;
        } else if (!optionsEnd && word.size() > 1 && word[0] == '-') {
            for (size_t k = 1; k < word.size(); ++k) {
                if (allowed.find(word[k]) == std::string::npos) {
                    Fail(words[0], std::string("unknown option -") + word[k]);
                    return false;
                }
                arguments.flags.insert(word[k]);
            }
        } else {
            arguments.operands.push_back(word);
        }
    }
    return true;
}

int Fail(const std::string& command, const std::string& message) {
    TheHost().transfer.End(false);
    // Messages name files and folders, which come from a server or a foreign disk.
    std::string shown = Printable(message);
    std::fprintf(stderr, "%s: %s\n", command.c_str(), shown.c_str());
    std::fflush(stderr);
    LogHostLine(command + ": " + shown);
    return 1;
}

int FailPath(const std::string& command, const std::string& path, const std::string& message) {
    return Fail(command, Printable(path) + ": " + message);
}

int Usage(const std::string& command) {
    for (const CommandInfo& info : CommandTable()) {
        if (command == info.name)
            return Fail(command, std::string("usage: ") + info.usage);
    }
    return Fail(command, "wrong arguments");
}

bool Resolve(const Session& session, const std::string& command, const std::string& typed,
             std::string& path) {
    std::string error;
    if (!ResolveHostPath(session.cwd, typed, path, error)) {
        Fail(command, error);
        return false;
    }
    return true;
}

bool ValidConnectionName(const std::string& command, const std::string& name) {
    if (name.empty() || name.find_first_of("/\\") != std::string::npos || name == "." ||
        name == "..") {
        Fail(command, "not a connection name: \"" + Printable(name) + "\"");
        return false;
    }
    return true;
}

Decision DecideExisting(Existing& policy, const std::string& question, bool resumable) {
    switch (policy) {
        case Existing::Overwrite:
            return Decision::Overwrite;
        case Existing::Skip:
            return Decision::Skip;
        case Existing::Resume:
            if (resumable)
                return Decision::Resume;
            break;
        case Existing::Ask:
            break;
    }
    TheHost().transfer.Clear();
    std::vector<std::string> choices = {"[o]verwrite"};
    if (resumable)
        choices.push_back("[r]esume");
    choices.insert(choices.end(), {"[s]kip", "overwrite [a]ll", "s[k]ip all"});
    int answer = AskChoice(Printable(question), choices);
    if (answer < 0)
        return Decision::Cancel;
    const std::string& chosen = choices[static_cast<size_t>(answer)];
    if (chosen == "[o]verwrite")
        return Decision::Overwrite;
    if (chosen == "[r]esume")
        return Decision::Resume;
    if (chosen == "[s]kip")
        return Decision::Skip;
    if (chosen == "overwrite [a]ll") {
        policy = Existing::Overwrite;
        return Decision::Overwrite;
    }
    policy = Existing::Skip;
    return Decision::Skip;
}

std::string DescribeFileOp(int32_t result) {
    switch (result) {
        case FileOpOk:
            return "done";
        case FileOpExists:
            return "the target exists or cannot be replaced";
        case FileOpNotFound:
            return "not found, or not possible here";
        case FileOpReadError:
            return "reading failed (see the log)";
        case FileOpWriteError:
            return "writing failed (see the log)";
        case FileOpAborted:
            return "aborted";
        case FileOpNotSupported:
            return "not supported by the plugin";
        case FileOpExistsResumable:
            return "the target exists";
        default:
            return "failed with code " + std::to_string(result);
    }
}

std::string EntryLine(const Entry& entry) {
    char line[96];
    std::string size = entry.IsDirectory() ? "-" : std::to_string(entry.size);
    std::snprintf(line, sizeof line, "%c%c %14s  %-19s  ", entry.IsDirectory() ? 'd' : '-',
                  (entry.attributes & FileAttributeReadonly) != 0 ? 'r' : '-', size.c_str(),
                  FormatFileTime(entry.lastWrite).c_str());
    return line + Printable(entry.name) + (entry.IsDirectory() ? "/" : "");
}

bool IsOpen(const std::string& name) {
    return TheHost().openConnections.count(name) != 0;
}

void DisconnectConnection(const std::string& name) {
    Host& host = TheHost();
    std::u16string root = PluginPath(ChildPath("/", name));
    host.api.disconnect(root.data());
    // A connection the plugin no longer holds (its first listing failed) is gone as well.
    host.openConnections.erase(name);
}

}  // namespace shell
