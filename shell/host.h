// The host the plugin talks to: the loaded library, the four callbacks, the log, the open
// connections and the password store. One per process, as the callbacks carry no context
// but the plugin number.
#pragma once

#include <deque>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "password_store.h"
#include "plugin_api.h"
#include "progress.h"

namespace shell {

struct HostOptions {
    std::string configDir;           // empty: $XDG_CONFIG_HOME/vodarezazuv or ~/.config/vodarezazuv
    std::string pluginPath;          // empty: vodarezazuv.so beside the program
    std::string masterPasswordFile;  // the master password, instead of asking for it
    bool verbose = false;
};

struct NoCaseLess {
    bool operator()(const std::string& a, const std::string& b) const;
};

struct Host {
    PluginApi api;
    std::string configDir;
    std::string logPath;
    FILE* log = nullptr;
    bool verbose = false;
    // While the line editor completes a name, nothing may be written to the terminal.
    bool silent = false;
    // While set, the plugin's messages are kept here instead of shown (and waited for).
    std::vector<std::string>* keptMessages = nullptr;
    std::deque<std::string> recentLog;
    // As the plugin's CONNECT and DISCONNECT lines tell.
    std::set<std::string, NoCaseLess> openConnections;
    // Names connected since the last MarkConnects().
    std::vector<std::string> connectedSinceMark;
    TransferDisplay transfer;
    std::unique_ptr<PasswordStore> store;
    std::string masterPasswordFile;
    bool masterPasswordRefused = false;
};

Host& TheHost();

// The configuration folder of options (made with mode 0700 when missing).
bool ConfigFolder(const HostOptions& options, std::string& folder, std::string& error);

// Loads the plugin and hands it the configuration folder and the callbacks.
bool StartHost(const HostOptions& options, std::string& error);
// Disconnects what is open and unloads the plugin.
void StopHost();

// Lines the plugin logged that tell of a failure; these are shown even without -v.
bool IsErrorLine(const std::string& line);

// Writes a line of the host's own to the log file (never a secret).
void LogHostLine(const std::string& line);

void MarkConnects();

// The request callback as the plugin calls it: nonzero when the user confirmed (for text,
// the answer is in buffer).
int32_t HostRequestCallback(int32_t pluginNumber, int32_t type, char16_t* title, char16_t* text,
                            char16_t* buffer, int32_t size);
// The password-store callback as the plugin calls it: 0 for success.
int32_t HostCryptCallback(int32_t pluginNumber, int32_t cryptoNumber, int32_t mode, char16_t* key,
                          char16_t* buffer, int32_t size);

}  // namespace shell
