// vodarezazuv: a WebDAV client for the terminal. It is a host of the vodarezazuv plugin:
// everything WebDAV happens in the plugin, reached through its exports.
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "commands.h"
#include "host.h"
#include "interactive.h"
#include "interrupts.h"
#include "prompts.h"
#include "text.h"
#include "words.h"

using namespace shell;

namespace {

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

const char kUsage[] =
    "usage: vodarezazuv [OPTIONS] [COMMAND [ARGUMENT...]]\n"
    "\n"
    "Without a command: an interactive shell on a terminal, else the commands of a script\n"
    "read from the standard input (one per line; a leading \"-\" lets a line fail without\n"
    "stopping the script; \"#\" starts a comment line).\n"
    "\n"
    "  -v, --verbose          show the plugin's log lines as they come\n"
    "  -x, --echo             show each command of a script before it runs\n"
    "  --config DIR           configuration folder (default $XDG_CONFIG_HOME/vodarezazuv,\n"
    "                         else ~/.config/vodarezazuv)\n"
    "  --plugin FILE          the plugin library (default: vodarezazuv.so beside this program)\n"
    "  --cd PATH              start in PATH, e.g. /myserver/dir\n"
    "  --master-password-file FILE\n"
    "                         the master password of the password store, instead of asking\n"
    "  -h, --help             this text\n"
    "\n"
    "Example: vodarezazuv ls /myserver/dir    (\"vodarezazuv help\" lists the commands)\n";

struct Options {
    HostOptions host;
    bool echo = false;
    std::string startFolder;
    std::vector<std::string> command;
};

// Options up to the first word that is not one; the rest is the command.
int ParseOptions(int argc, char** argv, Options& options) {
    int i = 1;
    for (; i < argc; ++i) {
        std::string word = argv[i];
        auto value = [&](std::string& out) {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "vodarezazuv: %s needs a value\n", word.c_str());
                return false;
            }
            out = argv[++i];
            return true;
        };
        if (word == "--") {
            ++i;
            break;
        } else if (word == "-v" || word == "--verbose") {
            options.host.verbose = true;
        } else if (word == "-x" || word == "--echo") {
            options.echo = true;
        } else if (word == "-h" || word == "--help") {
            std::fputs(kUsage, stdout);
            return 0;
        } else if (word == "--config") {
            if (!value(options.host.configDir))
                return kExitUsage;
        } else if (word == "--plugin") {
            if (!value(options.host.pluginPath))
                return kExitUsage;
        } else if (word == "--cd") {
            if (!value(options.startFolder))
                return kExitUsage;
        } else if (word == "--master-password-file") {
            if (!value(options.host.masterPasswordFile))
                return kExitUsage;
        } else if (word.size() > 1 && word[0] == '-') {
            std::fprintf(stderr, "vodarezazuv: unknown option %s\n%s", word.c_str(), kUsage);
            return kExitUsage;
        } else {
            break;
        }
    }
    options.command.assign(argv + i, argv + argc);
    return -1;
}

// Commands from the standard input, one a line, until the first that fails.
int RunScript(Session& session, bool echo) {
    std::string line;
    while (!session.quit && std::getline(std::cin, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        size_t start = line.find_first_not_of(" \t");
        if (start == std::string::npos || line[start] == '#')
            continue;
        bool mayFail = line[start] == '-';
        std::string text = line.substr(start + (mayFail ? 1 : 0));
        if (echo) {
            std::printf("vodarezazuv:%s> %s\n", Printable(session.cwd).c_str(),
                        Printable(text).c_str());
            std::fflush(stdout);
        }
        std::vector<std::string> words;
        std::string error;
        ResetInterrupts();
        int result = 0;
        if (!SplitWords(text, words, error)) {
            std::fprintf(stderr, "vodarezazuv: %s\n", error.c_str());
            result = 1;
        } else {
            result = RunCommand(session, words);
        }
        // A Ctrl-C stops the script whatever the line allowed.
        if ((result != 0 && !mayFail) || Interrupts() > 0)
            return kExitFailure;
    }
    return 0;
}

// The process holds the server passwords and the master password of the store: no core
// image is written of it, and no debugger of the same user may attach to it or read its
// memory through /proc.
void KeepMemoryPrivate() {
    prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
    rlimit none{0, 0};
    setrlimit(RLIMIT_CORE, &none);
}

}  // namespace

int main(int argc, char** argv) {
    KeepMemoryPrivate();
    Options options;
    int parsed = ParseOptions(argc, argv, options);
    if (parsed >= 0)
        return parsed;
    std::setlocale(LC_CTYPE, "");
    setvbuf(stdout, nullptr, _IOLBF, 0);
    InstallInterruptHandler();

    std::string error;
    if (!StartHost(options.host, error)) {
        std::fprintf(stderr, "vodarezazuv: %s\n", error.c_str());
        StopHost();
        return kExitFailure;
    }
    bool terminal = isatty(STDIN_FILENO) != 0;
    SetAnswerSource(terminal ? AnswerSource::Terminal : AnswerSource::Script, &std::cin);
    Session session;
    int status = 0;
    if (!options.startFolder.empty() && RunCommand(session, {"cd", options.startFolder}) != 0)
        status = kExitFailure;
    if (status == 0) {
        if (!options.command.empty())
            status = RunCommand(session, options.command) == 0 ? 0 : kExitFailure;
        else if (terminal)
            status = RunInteractive(session);
        else
            status = RunScript(session, options.echo);
    }
    StopHost();
    return status;
}
