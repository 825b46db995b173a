// The one way to the host: the callbacks and numbers it handed over at start, and everything
// the plugin sends through them (log lines, progress, questions). FsInitW and
// FsSetCryptCallbackW fill it; every layer above reaches the host through these functions
// only. The host calls the plugin one export at a time, so nothing here is locked.
#pragma once

#include <cstdint>

#include "vodarezazuv/fs_plugin.h"

namespace vodarezazuv {

struct HostChannel {
    int32_t pluginNumber = 0;  // the first argument of every callback
    HostProgressProc progress = nullptr;
    HostLogProc log = nullptr;
    HostRequestProc request = nullptr;
    HostCryptProc crypt = nullptr;  // the host's password store; none in older hosts
    int32_t cryptoNumber = 0;       // the second argument of every password-store call
    // The store is guarded by a master password: set from the flags of FsSetCryptCallbackW,
    // and by the dialogs once they tried to keep a password in the store.
    bool masterPasswordSet = false;
    uint32_t lastProgressTick = 0;  // when ReportProgress last reached the host
};

// Constant-initialised, so it is ready before any load-time code runs.
HostChannel& Host();

// The last-write time of a find record whose time is not known: the host's mark for it
// (0xFFFFFFFE, 0xFFFFFFFF) where hosts read that mark, else 0.
FsFileTime MissingLastWriteTime();

// FsInitW: the plugin number and the three callbacks.
void AttachHost(int32_t pluginNumber, HostProgressProc progress, HostLogProc log,
                HostRequestProc request);
// FsSetCryptCallbackW: the password store, its number and whether a master password guards it.
void AttachPasswordStore(HostCryptProc crypt, int32_t cryptoNumber, int32_t flags);
// The library is being unloaded: no callback is called any more.
void DetachHost();

// One detail line in the host's log (nothing without a log callback).
void LogLine(const char16_t* text);
// first followed by second as one detail line, cut to a log line's length.
void LogTwo(const char16_t* first, const char16_t* second);
// The line that begins every operation's part of the log.
void LogSeparator();

// The lines that tell the host a connection was opened or closed ("CONNECT \name",
// "DISCONNECT \name", with the host's separator), with their own message types, so that it
// can show and close it.
void LogConnected(const char16_t* name);
void LogDisconnected(const char16_t* name);

enum class ProgressAnswer { Continue, Abort };

// Reports percent through the progress callback, at most once per 250 ms across all
// operations. Abort when the host asked for it; Continue also when the report was skipped.
[[nodiscard]] ProgressAnswer ReportProgress(int32_t percent);

// Asks the host whether an operation from source to target may start (progress 0 with both
// names). True when the host asked to abort; false without a progress callback.
bool HostAbortsStart(const char16_t* source, const char16_t* target);

// A question or message through the request callback; buffer (size characters) is the
// answer's field, or nullptr with size 0. True when the user confirmed; false when cancelled
// or when the host gave no request callback.
bool AskHost(int32_t requestType, const char16_t* title, const char16_t* text, char16_t* buffer,
             int32_t size);

}  // namespace vodarezazuv
