#include "interactive.h"

#include <readline/history.h>
#include <readline/readline.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "host.h"
#include "host_path.h"
#include "interrupts.h"
#include "local_files.h"
#include "remote.h"
#include "text.h"
#include "words.h"

namespace shell {

namespace {

constexpr int kHistoryLines = 1000;
// TAB pressed again soon after lists from memory instead of asking the server once more.
constexpr auto kListingCacheTime = std::chrono::seconds(5);

Session* session = nullptr;
std::vector<std::string> matches;
size_t nextMatch = 0;

struct CachedListing {
    std::chrono::steady_clock::time_point when;
    std::vector<Entry> entries;
};
std::map<std::string, CachedListing> listings;

char* NextMatch(const char*, int state) {
    if (state == 0)
        nextMatch = 0;
    return nextMatch < matches.size() ? strdup(matches[nextMatch++].c_str()) : nullptr;
}

char** Offer(const char* text) {
    rl_completion_suppress_append =
        matches.size() == 1 && !matches[0].empty() && matches[0].back() == '/';
    return rl_completion_matches(text, NextMatch);
}

const std::vector<Entry>* Listing(const std::string& folder) {
    auto now = std::chrono::steady_clock::now();
    auto found = listings.find(folder);
    if (found != listings.end() && now - found->second.when < kListingCacheTime)
        return &found->second.entries;
    Host& host = TheHost();
    std::vector<Entry> entries;
    host.silent = true;
    ListResult result = ListFolder(folder, entries);
    host.silent = false;
    if (result != ListResult::Ok)
        return nullptr;
    CachedListing& cached = listings[folder];
    cached = {now, std::move(entries)};
    return &cached.entries;
}

// Remote names: only below connections that are open already, so that a TAB never opens a
// connection (and never asks for its password).
void RemoteMatches(const std::string& text, bool connectionsOnly, bool foldersOnly) {
    size_t slash = text.rfind('/');
    std::string typedFolder = slash == std::string::npos ? "" : text.substr(0, slash + 1);
    std::string prefix = text.substr(typedFolder.size());
    std::string folder, error;
    if (!ResolveHostPath(connectionsOnly ? "/" : session->cwd,
                         typedFolder.empty() ? "." : typedFolder, folder, error))
        return;
    if (Depth(folder) > 0 && TheHost().openConnections.count(ConnectionOf(folder)) == 0)
        return;
    const std::vector<Entry>* entries = Listing(folder);
    if (entries == nullptr)
        return;
    for (const Entry& entry : *entries) {
        if ((connectionsOnly || foldersOnly) && !entry.IsDirectory())
            continue;
        // A name the shell shows escaped is not put on the line, where it would reach the
        // terminal as it is.
        if (entry.name.compare(0, prefix.size(), prefix) == 0 &&
            Printable(entry.name) == entry.name)
            matches.push_back(typedFolder + entry.name +
                              (entry.IsDirectory() && !connectionsOnly ? "/" : ""));
    }
}

// Local names as readline finds them, less those that would reach the terminal unescaped.
void LocalMatches(const char* text) {
    for (int state = 0;; ++state) {
        char* name = rl_filename_completion_function(text, state);
        if (name == nullptr)
            break;
        if (Printable(name) == name)
            matches.push_back(name);
        std::free(name);
    }
}

// The stat readline makes of a match to mark folders is for local names only.
int NoLocalStat(char** name) {
    std::free(*name);
    *name = strdup("");
    return 1;
}

int IsQuoted(char* line, int index) {
    int backslashes = 0;
    for (int i = index - 1; i >= 0 && line[i] == '\\'; --i)
        ++backslashes;
    return backslashes % 2;
}

char* Dequote(char* text, int quote) {
    std::string out;
    for (const char* p = text; *p != 0; ++p) {
        if (*p == '\\' && quote != '\'' && p[1] != 0)
            ++p;
        out += *p;
    }
    return strdup(out.c_str());
}

char** Complete(const char* text, int start, int) {
    rl_attempted_completion_over = 1;
    rl_filename_stat_hook = nullptr;
    matches.clear();
    int wordStart = start;
    if (wordStart > 0 &&
        (rl_line_buffer[wordStart - 1] == '"' || rl_line_buffer[wordStart - 1] == '\''))
        --wordStart;
    std::vector<std::string> words;
    std::string error;
    if (!SplitWords(std::string(rl_line_buffer, static_cast<size_t>(wordStart)), words, error))
        return nullptr;
    if (words.empty()) {
        for (const CommandInfo& info : CommandTable()) {
            if (std::strncmp(info.name, text, std::strlen(text)) == 0)
                matches.push_back(info.name);
        }
        return Offer(text);
    }
    const CommandInfo* command = nullptr;
    for (const CommandInfo& info : CommandTable()) {
        if (words[0] == info.name)
            command = &info;
    }
    if (command == nullptr)
        return nullptr;
    size_t operand = 0;
    for (size_t i = 1; i < words.size(); ++i)
        operand += words[i].empty() || words[i][0] != '-';
    ArgKind kind = command->args;
    if (kind == ArgKind::GetArgs)
        kind = operand == 0 ? ArgKind::Remote : ArgKind::Local;
    else if (kind == ArgKind::PutArgs)
        kind = operand == 0 ? ArgKind::Local : ArgKind::Remote;
    switch (kind) {
        case ArgKind::Local:
            rl_filename_completion_desired = 1;
            LocalMatches(text);
            return rl_completion_matches(text, NextMatch);
        case ArgKind::Remote:
        case ArgKind::Connection:
            rl_filename_completion_desired = 1;
            rl_filename_stat_hook = NoLocalStat;
            RemoteMatches(
                text, kind == ArgKind::Connection,
                std::strcmp(command->name, "cd") == 0 || std::strcmp(command->name, "rmdir") == 0);
            return Offer(text);
        case ArgKind::Command:
            for (const CommandInfo& info : CommandTable()) {
                if (std::strncmp(info.name, text, std::strlen(text)) == 0)
                    matches.push_back(info.name);
            }
            return Offer(text);
        default:
            return nullptr;
    }
}

// Ctrl-C at the prompt drops the line typed so far.
int OnSignal() {
    if (Interrupts() > 0) {
        ResetInterrupts();
        rl_replace_line("", 0);
        rl_crlf();
        rl_on_new_line();
        rl_redisplay();
    }
    return 0;
}

std::string Prompt() {
    // The current folder is named as the server lists it.
    return "vodarezazuv:" + Printable(session->cwd) + "> ";
}

}  // namespace

int RunInteractive(Session& current) {
    session = &current;
    Host& host = TheHost();
    std::string historyPath = host.configDir + "/history";
    rl_readline_name = "vodarezazuv";
    rl_attempted_completion_function = Complete;
    rl_completer_word_break_characters = const_cast<char*>(" \t\n");
    rl_completer_quote_characters = "\"'";
    rl_filename_quote_characters = " \t\n\"'\\#";
    rl_char_is_quoted_p = IsQuoted;
    rl_filename_dequoting_function = Dequote;
    rl_signal_event_hook = OnSignal;
    using_history();
    stifle_history(kHistoryLines);
    // readline opens the history without O_NONBLOCK: a FIFO in its place would hold the
    // shell at the start and at the end.
    std::string problem;
    bool keepHistory = RegularOrMissing(historyPath, problem);
    if (keepHistory)
        read_history(historyPath.c_str());
    else
        std::fprintf(stderr, "vodarezazuv: %s: %s; the history is not kept\n", historyPath.c_str(),
                     problem.c_str());
    std::printf("vodarezazuv: a WebDAV shell over the plugin. help lists the commands.\n");
    while (!current.quit) {
        SetAtPrompt(true);
        ResetInterrupts();
        char* line = readline(Prompt().c_str());
        SetAtPrompt(false);
        if (line == nullptr) {
            std::printf("\n");
            break;
        }
        std::string text = line;
        std::free(line);
        std::vector<std::string> words;
        std::string error;
        if (text.find_first_not_of(" \t") == std::string::npos)
            continue;
        HIST_ENTRY* last =
            history_length > 0 ? history_get(history_base + history_length - 1) : nullptr;
        if (last == nullptr || text != last->line)
            add_history(text.c_str());
        if (!SplitWords(text, words, error)) {
            std::fprintf(stderr, "%s\n", error.c_str());
            continue;
        }
        ResetInterrupts();
        RunCommand(current, words);
        // What a command changed is listed anew at the next TAB.
        listings.clear();
    }
    if (keepHistory && RegularOrMissing(historyPath, problem)) {
        mode_t old = umask(077);
        write_history(historyPath.c_str());
        umask(old);
    }
    return 0;
}

}  // namespace shell
