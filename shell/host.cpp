#include "host.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>

#include "host_path.h"
#include "interrupts.h"
#include "local_files.h"
#include "prompts.h"
#include "text.h"

namespace shell {

namespace {

constexpr int32_t kPluginNumber = 1;
constexpr int32_t kCryptoNumber = 1;
constexpr size_t kRecentLogLines = 1000;
// The log is started anew beside a copy of the old one when it grows past this.
constexpr long kLogRotateSize = 4 << 20;
constexpr char kHostSettingsName[] = "vodarezazuv-shell.ini";
constexpr char kStoreName[] = "passwords.store";

bool MakeFolder(const std::string& folder, std::string& error) {
    std::string partial;
    for (size_t i = 1; i <= folder.size(); ++i) {
        if (i == folder.size() || folder[i] == '/') {
            partial = folder.substr(0, i);
            if (mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) {
                error = "cannot make the folder " + partial + ": " + std::strerror(errno);
                return false;
            }
        }
    }
    struct stat status {};
    if (stat(folder.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) {
        error = folder + " is not a folder";
        return false;
    }
    return true;
}

// A log that cannot be opened (or is a FIFO, a device, a folder) is told of once, and the
// shell goes on without it.
void OpenLog(Host& host) {
    struct stat status {};
    if (lstat(host.logPath.c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
        status.st_size > kLogRotateSize)
        rename(host.logPath.c_str(), (host.logPath + ".old").c_str());
    std::string error;
    int fd = OpenRegularFile(host.logPath, O_WRONLY | O_APPEND | O_CREAT, 0600, error);
    host.log = fd >= 0 ? fdopen(fd, "a") : nullptr;
    if (host.log == nullptr) {
        if (fd >= 0)
            close(fd);
        std::fprintf(stderr, "vodarezazuv: %s: %s; nothing is logged\n", host.logPath.c_str(),
                     error.c_str());
    }
}

void WriteLogLine(char kind, const std::string& text) {
    Host& host = TheHost();
    if (host.log == nullptr)
        return;
    char stamp[32];
    time_t now = time(nullptr);
    tm local{};
    localtime_r(&now, &local);
    strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
    std::fprintf(host.log, "%s %c %s\n", stamp, kind, Printable(text).c_str());
    std::fflush(host.log);
}

int32_t OnProgress(int32_t, char16_t* source, char16_t* target, int32_t percent) {
    if (Interrupts() > 0)
        return 1;
    // "temp" marks the start of a connection or a listing, not a file.
    if (target != nullptr && std::u16string_view(target) == u"temp")
        return 0;
    if (source == nullptr && target == nullptr)
        TheHost().transfer.Update(percent);
    return 0;
}

void OnLog(int32_t, int32_t type, char16_t* text) {
    Host& host = TheHost();
    std::string line = Utf8Of(text);
    if (type == LogTypeConnect) {
        std::string name = ConnectionOfLogLine(line, "CONNECT");
        if (!name.empty()) {
            host.openConnections.insert(name);
            host.connectedSinceMark.push_back(name);
        }
    } else if (type == LogTypeDisconnect) {
        std::string name = ConnectionOfLogLine(line, "DISCONNECT");
        if (!name.empty())
            host.openConnections.erase(name);
    }
    WriteLogLine(type == LogTypeConnect ? 'C' : type == LogTypeDisconnect ? 'D' : '-', line);
    host.recentLog.push_back(line);
    if (host.recentLog.size() > kRecentLogLines)
        host.recentLog.pop_front();
    if (!host.silent && (host.verbose || IsErrorLine(line))) {
        host.transfer.Clear();
        std::fprintf(stderr, "%s%s\n", host.verbose ? "log: " : "", Printable(line).c_str());
        std::fflush(stderr);
    }
}

bool CopyAnswer(const std::string& answer, char16_t* buffer, int32_t size) {
    std::u16string wide = Utf16Of(answer);
    if (buffer == nullptr || size <= 0 || wide.size() >= static_cast<size_t>(size)) {
        std::fputs("the answer is too long\n", stderr);
        return false;
    }
    std::memcpy(buffer, wide.c_str(), (wide.size() + 1) * sizeof(char16_t));
    return true;
}

std::string ReadMasterPasswordFile(const std::string& path) {
    std::ifstream file(path);
    std::string line;
    std::getline(file, line);
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return line;
}

enum class MasterAnswer { Given, AskAgain, GiveUp };

// A new store's master password, typed twice.
[[nodiscard]] MasterAnswer ChooseNewMaster(std::string& master) {
    std::string again;
    std::fputs(
        "The passwords go into a new password store; choose its master "
        "password.\n",
        stderr);
    if (!AskLine("New master password", "", true, master) ||
        !AskLine("The same once more", "", true, again))
        return MasterAnswer::GiveUp;
    bool same = master == again;
    std::fill(again.begin(), again.end(), '\0');
    if (!same || master.empty()) {
        std::fputs(master.empty() ? "The master password may not be empty.\n"
                                  : "The two passwords differ.\n",
                   stderr);
        return MasterAnswer::AskAgain;
    }
    return MasterAnswer::Given;
}

// The master password from the file given for it, else from the user.
[[nodiscard]] MasterAnswer ObtainMaster(const Host& host, bool exists, std::string& master) {
    if (!host.masterPasswordFile.empty()) {
        master = ReadMasterPasswordFile(host.masterPasswordFile);
        if (master.empty()) {
            std::fprintf(stderr, "%s holds no master password\n", host.masterPasswordFile.c_str());
            return MasterAnswer::GiveUp;
        }
        return MasterAnswer::Given;
    }
    if (exists)
        return AskLine("Master password of the password store", "", true, master)
                   ? MasterAnswer::Given
                   : MasterAnswer::GiveUp;
    return ChooseNewMaster(master);
}

// Opens the store with the master password, asked once per process. A new store asks for
// the new master password twice.
bool UnlockStore(bool mayCreate) {
    Host& host = TheHost();
    PasswordStore& store = *host.store;
    if (store.Unlocked())
        return true;
    if (host.masterPasswordRefused)
        return false;
    bool exists = store.Exists();
    if (!exists && !mayCreate)
        return false;
    // Asked for a master password, the user would expect the store to open.
    if (StoreStatus probe = store.Probe(); exists && probe != StoreStatus::Ok) {
        std::fprintf(stderr, "%s: %s\n", store.Path().c_str(), Describe(probe));
        LogHostLine(std::string("password store: ") + Describe(probe));
        host.masterPasswordRefused = true;
        return false;
    }
    host.transfer.Clear();
    // A password file gives one answer only.
    int attempts = !host.masterPasswordFile.empty()                  ? 1
                   : CurrentAnswerSource() == AnswerSource::Terminal ? 3
                                                                     : 1;
    for (int attempt = 0; attempt < attempts; ++attempt) {
        std::string master;
        MasterAnswer answer = ObtainMaster(host, exists, master);
        if (answer == MasterAnswer::GiveUp)
            break;
        if (answer == MasterAnswer::AskAgain)
            continue;
        StoreStatus status = store.Unlock(master);
        std::fill(master.begin(), master.end(), '\0');
        if (status == StoreStatus::Ok)
            return true;
        std::fprintf(stderr, "password store %s: %s\n", store.Path().c_str(), Describe(status));
        LogHostLine(std::string("password store: ") + Describe(status));
        if (status != StoreStatus::WrongMaster)
            break;
    }
    // Asked once per process: a refusal is not asked again at every connection.
    host.masterPasswordRefused = true;
    return false;
}

int32_t Report(StoreStatus status, const char* what) {
    if (status == StoreStatus::Ok)
        return 0;
    if (status != StoreStatus::NotFound && status != StoreStatus::NoFile) {
        std::fprintf(stderr, "password store (%s): %s\n", what, Describe(status));
        LogHostLine(std::string("password store (") + what + "): " + Describe(status));
    }
    return 1;
}

}  // namespace

int32_t HostRequestCallback(int32_t, int32_t type, char16_t* title, char16_t* text,
                            char16_t* buffer, int32_t size) {
    Host& host = TheHost();
    host.transfer.Clear();
    std::string titleText = Printable(Utf8Of(title));
    std::string question = PrintableLines(Utf8Of(text));
    // The plugin gives its password prompts the same title and text.
    std::string prompt = question.empty() || question == titleText ? titleText
                         : titleText.empty()                       ? question
                                                                   : titleText + ": " + question;
    switch (type) {
        case ShowMessage:
            if (host.keptMessages != nullptr)
                host.keptMessages->push_back(question);
            else
                ShowNotice(titleText, question);
            return 1;
        case AskYesNo:
        case AskOkCancel: {
            std::vector<std::string> choices = type == AskYesNo
                                                   ? std::vector<std::string>{"[y]es", "[n]o"}
                                                   : std::vector<std::string>{"[o]k", "[c]ancel"};
            return AskChoice(prompt, choices) == 0 ? 1 : 0;
        }
        case AskText:
        case AskUserName:
        case AskServerPassword:
        case AskAccount:
        case AskFirewallUser:
        case AskProxyPassword:
        case AskTargetDirectory:
        case AskUrl: {
            bool secret = type == AskServerPassword || type == AskProxyPassword;
            // The plugin's default text, read no further than its buffer.
            size_t length = 0;
            while (buffer != nullptr && !secret &&
                   length < static_cast<size_t>(std::max(size, 0)) && buffer[length] != 0)
                ++length;
            std::string fallback =
                length > 0 ? Utf8Of(std::u16string_view(buffer, length)) : std::string();
            std::string answer;
            bool ok = AskLine(prompt, fallback, secret, answer) && CopyAnswer(answer, buffer, size);
            std::fill(answer.begin(), answer.end(), '\0');
            return ok ? 1 : 0;
        }
        default:
            std::fprintf(stderr, "The plugin asked something this host does not know (%d): %s\n",
                         type, prompt.c_str());
            return 0;
    }
}

int32_t HostCryptCallback(int32_t, int32_t, int32_t mode, char16_t* keyName, char16_t* buffer,
                          int32_t size) {
    Host& host = TheHost();
    PasswordStore& store = *host.store;
    std::string key = Utf8Of(keyName);
    if (key.empty())
        return 1;
    switch (mode) {
        case StoreSave: {
            if (buffer == nullptr || !UnlockStore(true))
                return 1;
            std::string password = Utf8Of(buffer);
            int32_t result = Report(store.Save(key, password), "save");
            std::fill(password.begin(), password.end(), '\0');
            return result;
        }
        case StoreLoad:
        case StoreLoadQuiet: {
            if (buffer == nullptr || size <= 0 || !store.Exists())
                return 1;
            // The quiet load never asks: only a master password entered before opens it.
            if (mode == StoreLoadQuiet ? !store.Unlocked() : !UnlockStore(false))
                return 1;
            std::string password;
            int32_t result = Report(store.Load(key, password), "load");
            if (result == 0 && !CopyAnswer(password, buffer, size))
                result = 1;
            std::fill(password.begin(), password.end(), '\0');
            return result;
        }
        case StoreCopy:
        case StoreMove: {
            std::string target = Utf8Of(buffer);
            if (target.empty() || !store.Exists() || !UnlockStore(false))
                return 1;
            return Report(mode == StoreCopy ? store.Copy(key, target) : store.Move(key, target),
                          mode == StoreCopy ? "copy" : "move");
        }
        case StoreDelete:
            // Nothing stored, nothing to delete.
            if (!store.Exists())
                return 0;
            if (!UnlockStore(false))
                return 1;
            {
                StoreStatus status = store.Delete(key);
                return status == StoreStatus::NotFound ? 0 : Report(status, "delete");
            }
        default:
            return 1;
    }
}

bool NoCaseLess::operator()(const std::string& a, const std::string& b) const {
    return strcasecmp(a.c_str(), b.c_str()) < 0;
}

Host& TheHost() {
    static Host host;
    return host;
}

bool ConfigFolder(const HostOptions& options, std::string& folder, std::string& error) {
    folder = options.configDir;
    if (folder.empty()) {
        const char* xdg = std::getenv("XDG_CONFIG_HOME");
        const char* home = std::getenv("HOME");
        if (xdg != nullptr && xdg[0] == '/') {
            folder = std::string(xdg) + "/vodarezazuv";
        } else if (home != nullptr && home[0] != 0) {
            folder = std::string(home) + "/.config/vodarezazuv";
        } else {
            error = "neither XDG_CONFIG_HOME nor HOME is set; name a folder with --config";
            return false;
        }
    }
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    return MakeFolder(folder, error);
}

bool StartHost(const HostOptions& options, std::string& error) {
    Host& host = TheHost();
    host = Host();
    if (!ConfigFolder(options, host.configDir, error))
        return false;
    std::string settings = host.configDir + "/" + kHostSettingsName;
    if (settings.size() >= sizeof(FsDefaultParams::settingsPath)) {
        error = "the configuration folder's path is too long for the plugin: " + host.configDir;
        return false;
    }
    host.logPath = host.configDir + "/vodarezazuv.log";
    OpenLog(host);
    host.verbose = options.verbose;
    host.masterPasswordFile = options.masterPasswordFile;
    host.store = std::make_unique<PasswordStore>(host.configDir + "/" + kStoreName);

    std::string plugin = options.pluginPath.empty() ? DefaultPluginPath() : options.pluginPath;
    if (!LoadPlugin(plugin, host.api, error))
        return false;
    FsDefaultParams params{};
    params.size = sizeof params;
    params.versionLow = 3;
    params.versionHigh = 2;
    std::memcpy(params.settingsPath, settings.c_str(), settings.size() + 1);
    host.api.setDefaultParams(&params);
    host.api.init(kPluginNumber, OnProgress, OnLog, HostRequestCallback);
    host.api.setCryptCallback(HostCryptCallback, kCryptoNumber,
                              host.store->Exists() ? CryptFlagMasterPassword : 0);
    return true;
}

void StopHost() {
    Host& host = TheHost();
    if (host.api.library != nullptr) {
        std::set<std::string, NoCaseLess> open = host.openConnections;
        bool verbose = host.verbose;
        host.verbose = false;
        for (const std::string& name : open) {
            std::u16string root = PluginPath(ChildPath("/", name));
            host.api.disconnect(root.data());
        }
        host.verbose = verbose;
        UnloadPlugin(host.api);
    }
    if (host.log != nullptr) {
        std::fclose(host.log);
        host.log = nullptr;
    }
}

bool IsErrorLine(const std::string& line) {
    static const char* const prefixes[] = {"Error",
                                           "HTTP error",
                                           "Invalid",
                                           "Security warning",
                                           "Server does not support",
                                           "Server sent another",
                                           "Failed"};
    for (const char* prefix : prefixes) {
        if (line.compare(0, std::strlen(prefix), prefix) == 0)
            return true;
    }
    return line.find(" failed") != std::string::npos;
}

void LogHostLine(const std::string& line) {
    WriteLogLine('*', line);
}

void MarkConnects() {
    TheHost().connectedSinceMark.clear();
}

}  // namespace shell
