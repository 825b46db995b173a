// A connection's settings as the settings file holds them, and the operations on its
// section: loading, asking for missing passwords, copying, renaming and deleting.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/profile.h"
#include "util/bounded_text.h"

namespace vodarezazuv {

// The settings fields of a connection; the field names are the keys of the settings file.
// The flags are "1"/"0" in the file; see setting_table.h for the keys that map one to one.
struct ConnectionSettings {
    char16_t server[kNameLimit + 1];
    char16_t user[kNameLimit + 1];
    char16_t password[kNameLimit + 1];  // plain, or the store marker (password kept by the host)
    bool ssl;
    uint32_t requestFlags;  // kSecureRequestFlags with ssl, else 0 (see UpdateRequestFlags)
    char16_t ssl_cert_issuer[kNameLimit + 1];
    char ssl_cert_serial[kNameLimit + 1];  // Base64 of the serial number, in the ANSI code page
    bool utf8urls;
    bool interactive;      // set by the caller: ask for missing passwords instead of the dialog
    bool threeStepUpload;  // key "3stepupload"
    bool multistepupload;
    bool deletebeforeupload;
    bool detailedlog;
    bool apacheDirWithSlash;
    bool keepmtime;     // send files' modification times (X-OC-Mtime, PROPPATCH)
    int32_t proxynr;    // 0 direct, 1 section "proxy", N >= 2 section "proxyN"; not clamped
    int32_t proxytype;  // 0 direct, 1 the system's proxy settings, 2 proxyserver
    char16_t proxyserver[kNameLimit + 1];
    char16_t proxyuser[kNameLimit + 1];
    char16_t proxypassword[kNameLimit + 1];
};

// Reload and secure: the flags every request of a connection with ssl carries.
inline constexpr uint32_t kSecureRequestFlags = 0x80800000u;

// Sets record.requestFlags from record.ssl; whatever changes ssl calls it.
void UpdateRequestFlags(ConnectionSettings& record);

// Asks the host one question of requestType (a user name or a password) whose text is string
// promptId followed by subject; field (kNameLimit + 1 characters) holds what the question
// proposes and then the answer, always terminated. False when the user cancelled or the host
// gave no way to ask.
[[nodiscard]] bool AskHostField(int32_t requestType, uint32_t promptId, const char16_t* subject,
                                char16_t* field);

// The root's entry for a connection made on the spot: entering it opens the connection
// dialog, whose settings are used for that connection only and never written.
inline constexpr char16_t kQuickConnectionName[] = u"Quick connection";

// The section of proxy definition number: "proxy" for 1 (and below), else "proxyN"; cut to
// limit characters.
void ProxySectionName(int32_t number, char16_t* out, size_t limit);

// Section names a connection must not take, compared without regard to case: the quick
// connection's and those of proxy definitions ("proxy" followed by nothing but digits).
// Renaming or copying a connection onto one, removing one at the root or creating a
// connection of that name would act on settings that are not a connection's.
bool IsProxySectionName(const char16_t* name);
bool IsReservedSectionName(const char16_t* name);
// Tells the user that name is reserved (a message box).
void RefuseReservedName(const char16_t* name);
// Tells the user that an entry of the root (the help file) already shows that name.
void RefuseRootEntryName(const char16_t* name);

// Tells the user why a write of the settings file changed nothing (a message box): the file
// stayed locked by another writer, would have grown too large, or could not be written.
// Called once the lock is released: the message may wait for the user.
void ReportSettingsNotWritten(ProfileResult why);

// The connection and settings file that a load or the connection dialog works on: set by
// OpenConnectionSettings and read by the loaders and the dialogs. The references stay set
// after the call and are only meaningful while their owners live.
struct DialogContext {
    const char16_t* section = nullptr;
    ConnectionSettings* record = nullptr;
    const char16_t* settingsPath = nullptr;
};
DialogContext& CurrentDialog();

// Fills record from the section `name` of the settings file of the dialog context, the
// proxy definition record.proxynr included. Leaves record.interactive alone.
void LoadConnectionSettings(const char16_t* name, ConnectionSettings& record);

// Fills the four proxy fields of record from definition number (1 the section "proxy", N >= 2
// the section "proxyN"; 0 or less a direct connection). True when the definition exists
// (definition 1 always does, N >= 2 when its section has "proxytype").
bool LoadProxy(int32_t number, ConnectionSettings& record);

// Loads the connection `name` from the settings file at path into record. Without
// record.interactive (editing a connection), or for the quick connection, the connection
// dialog then shows the record: true when it ended with OK (it has written the section, or
// for the quick connection filled the record). With record.interactive, asks the host for a
// missing proxy password, then for a missing server password; false when the user cancelled
// a prompt.
[[nodiscard]] bool OpenConnectionSettings(ConnectionSettings& record, const char16_t* name,
                                          const char16_t* path);

// The connection dialog for connection `name` of the settings file at path, from a fresh
// record: true when it ended with OK. A reserved name other than the quick connection's
// exact one is refused with a message.
[[nodiscard]] bool EditConnection(const char16_t* name, const char16_t* path);

// What becomes of the old name when a connection is copied to a new one: it stays (copy) or
// goes (move, the rename of a connection).
enum class ConnectionTransfer { Copy, Move };
// Whether a section of the new name that holds keys may be replaced.
enum class ExistingSection { Keep, Replace };

enum class CopySectionResult {
    Done,
    TargetExists,
    SourceMissing,  // no section or no keys
    WriteFailed,    // the file could not be written and is as it was
};

// Copies every key of section oldName to newName (after removing what newName held), and
// for a move removes oldName, in one atomic rewrite of the file; the reads, the check of the
// target and the write are one step under the writers' lock. Names equal but for case:
// done, nothing changes. An existing newName with keys is kept unless it may be replaced. A
// new name the file cannot hold faithfully (see ProfileWriteAll), a lock that stays busy or
// a file that would grow too large fail the write, with a message.
[[nodiscard]] CopySectionResult CopyConnectionSection(const char16_t* oldName,
                                                      const char16_t* newName,
                                                      ConnectionTransfer transfer,
                                                      ExistingSection existing,
                                                      const char16_t* path);

// Whether the section keeps its password in the host's store ("!" in the file).
bool PasswordKeptInStore(const char16_t* name, const char16_t* path);

// Removes the section with all its keys; true when the file no longer holds it. A write that
// fails says why.
bool DeleteSection(const char16_t* name, const char16_t* path);

}  // namespace vodarezazuv
