// An open connection: its settings as loaded, the parts of its server address, and the
// session and connect handles of the HTTP client through which its requests go.
#pragma once

#include <cstdint>

#include <memory>
#include <string>
#include <unordered_map>

#include "http/folder_record.h"
#include "platform/http_client.h"
#include "settings/connection_settings.h"
#include "util/bounded_text.h"

namespace vodarezazuv {

// The settings fields come first (see ConnectionSettings); after OpenConnection `server`
// holds only the host name. A record is closed (both handles none) or open (both set).
// A file as a listing saw it: its entity tag (strong, as sent, quotes included) and its
// last-write time (FILETIME), by which a resumed download continues that version only.
struct ListedVersion {
    std::string entityTag;
    uint64_t lastWriteTime;
};

// Whether the server refuses a PUT carrying "If-None-Match: *" where a resource exists (412),
// as the connection's uploads found out with their probe name.
enum class ConditionalPut { Untested, Honoured, Ignored };

// What the connection's uploads have learned of its server, by which later ones spare
// requests: the probe steps serve only until the server has taken a file with the
// credentials, and an existence check by request only until the server has shown that it
// refuses to replace a file on "If-None-Match: *".
struct UploadTrust {
    bool stored = false;   // a file was stored, and no upload was refused for credentials since
    bool refused = false;  // an upload was refused for credentials (401, 407) since
    ConditionalPut ifNoneMatch = ConditionalPut::Untested;
};

struct Connection : ConnectionSettings {
    // The section it was loaded from and the settings file that holds it, where credentials
    // the user enters later are kept (empty for a record not opened from the file).
    std::u16string name;
    std::u16string settingsPath;
    char16_t basePath[kNameLimit + 1];  // "/dav" for host/dav/; empty without a path
    NetHandle sessionHandle;
    NetHandle connectHandle;
    int32_t port;             // 0: the protocol's default
    uint32_t tempFileNumber;  // the temporary file of the last listing body; 0: none
    // The versions of the files the last listing handed to the host that had a strong
    // entity tag, by remote path with "/" only (ListedVersionKey), at most kListedVersions.
    std::unordered_map<std::u16string, ListedVersion> listedVersions;
    // The names of the last folder listed or made, by which an upload knows whether its
    // target exists.
    FolderRecord folderRecord;
    UploadTrust uploadTrust;
    // The last upload whose modification time the server took with the file ("X-OC-MTime:
    // accepted"): its remote path (ListedVersionKey) and that time in Unix seconds, so that
    // setting the same time right after the upload, as file managers do, costs no request.
    std::u16string mtimeTakenPath;
    int64_t mtimeTakenSeconds = 0;
};

inline constexpr size_t kListedVersions = 10000;

// The key of a remote path in listedVersions: "\" becomes "/", a trailing "/" goes.
std::u16string ListedVersionKey(const char16_t* remotePath);

// Owns an open or closed connection record; closing its session is the owner's business.
using ConnectionPtr = std::unique_ptr<Connection>;

// The prefix of the temporary files that hold listing bodies.
inline constexpr char16_t kListingTempPrefix[] = u"DAV";

// Open sessions of the process; the HTTP client's library start-up is held while it is not 0.
int32_t SessionCount();

// Splits an address ("https://host:8443/dav/", backslashes allowed) in place: the scheme is
// dropped (it does not decide TLS), basePath takes the path without a trailing "/", server
// keeps the host name (user information before an "@" is dropped), port the number after
// ":" (not a number: 0), else 443 with ssl and 0 without.
void SplitServerAddress(Connection& connection);

// The access type and proxy name of the session for the connection's proxy settings.
struct SessionAccess {
    uint32_t accessType;
    const char16_t* proxy;  // points into the connection, or nullptr
};
SessionAccess AccessOf(const Connection& connection);

// Loads the named connection from the settings file (asking for a missing password, taking
// stored ones from the host's store), splits its address, asks the host's progress callback
// (an abort stops), opens its session and logs "CONNECT \name". nullptr when any step fails.
ConnectionPtr OpenConnection(const char16_t* name, const char16_t* settingsPath);

// Opens the session and connect handles. 0 when both are open, 1 on failure (both none; the
// failure has been logged).
int32_t StartSession(Connection& connection);

// Deletes the listing's temporary file, closes what is open (logging "Disconnected" for an
// open connect handle) and returns 0. A closed record stays as it is.
int32_t CloseSession(Connection& connection);

// The status callback while no request runs: a beep for every notification.
void IdleStatusCallback(NetHandle handle, uintptr_t context, uint32_t status, void* info,
                        uint32_t infoLength);

}  // namespace vodarezazuv
