// Files' modification times on the server, for connections whose keepmtime setting is on.
// Nextcloud and ownCloud take an uploaded file's time from the header X-OC-Mtime of its PUT
// (Unix seconds; they answer "X-OC-MTime: accepted"), and Nextcloud takes a later change as a
// PROPPATCH of the property {DAV:}lastmodified. Other servers (Apache, nginx) would keep
// that property as a dead one without touching the file's date, which is why the setting
// decides and not the server's answer.
#pragma once

#include <cstdint>

#include "vodarezazuv/fs_plugin.h"

namespace vodarezazuv {

struct Connection;
class Exchange;

// Unix seconds of a FILETIME value; 0 for none, and for a time before 1970, which is not
// sent.
int64_t UnixSecondsOf(uint64_t filetime);

// The modification time an upload of localName tells the server: Unix seconds, or 0 when it
// tells none (keepmtime off, no time to be had, a time before 1970).
int64_t UploadModificationTime(const Connection& connection, const char16_t* localName);

// The header of the upload's PUT for that time; nothing for 0.
void AddModificationTimeHeader(Exchange& exchange, int64_t seconds);

// After the upload's PUT: when it succeeded and the server answered "X-OC-MTime: accepted",
// the connection notes that remotePath has that time, so that DavSetTimes of the same time
// need not send it again.
void NoteModificationTimeAnswer(Exchange& exchange, const char16_t* remotePath, int64_t seconds,
                                bool uploaded);

enum class TimesResult { Set, NotSet, NotSupported };

// Sets the resource's modification time to lastWriteTime (creation and access times are not
// kept by WebDAV servers and are ignored). NotSupported, with the log line "Set Date/Time
// not implemented, sorry", when keepmtime is off or there is no write time from 1970 on;
// Set when the upload's answer took that time already or when a PROPPATCH of
// {DAV:}lastmodified was answered with 207 whose property status is 200; NotSet otherwise.
[[nodiscard]] TimesResult DavSetTimes(Connection& connection, const char16_t* remotePath,
                                      const FsFileTime* creationTime,
                                      const FsFileTime* lastAccessTime,
                                      const FsFileTime* lastWriteTime);

}  // namespace vodarezazuv
