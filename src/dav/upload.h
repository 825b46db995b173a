// Copying a local file to a remote path with PUT. By the connection's settings, preliminary
// 1-byte (and 2-byte) bodies first let the server authenticate the client before the file
// itself is sent; they go to a name of their own beside the target, never to the target.
#pragma once

#include <cstdint>

#include "dav/namespace_ops.h"
#include "http/folder_record.h"

namespace vodarezazuv {

struct Connection;

enum UploadResult : int32_t {
    UploadDone = 0,          // the final status was from 200 to 209
    UploadTargetExists = 2,  // a target to keep exists (known, or a 412 to If-None-Match)
    UploadLocalFailed = 3,   // the local file cannot be opened
    UploadFailed = 4,        // bad path, request, refused first step, send, status
    UploadAborted = 5,       // the user aborted during the transfer
};

// The file is sent in blocks of this size, read straight from the file.
inline constexpr uint32_t kUploadBlock = 8192;

// Sends localName (a regular file) to remotePath. The steps follow the connection's
// multistepupload and 3stepupload settings where they serve (see ProbeServes): their bodies
// go to ".NAME.vodarezazuv-probe" beside the target, which is deleted again when a step
// stored it, so that an existing remote file changes only when the whole file arrived (as
// far as the server stores a PUT body only once it is complete). A file refused for
// credentials goes once more after the steps. Uploads cannot be resumed. A target to keep
// is looked for first, once the local file is open: in the connection's folder record, else
// (for a small file on a server known to refuse "If-None-Match: *" for an existing one) by
// the PUT's condition, else with DavQueryExistence (UploadTargetExists when it is there,
// UploadFailed when the server does not tell). Its PUT carries "If-None-Match: *", so that
// a server that honours it refuses to replace a file that someone made after the plugin
// looked (UploadTargetExists).
int32_t DavUpload(Connection& connection, const char16_t* localName, const char16_t* remotePath,
                  ExistingTarget existing);

// Asks the server whether a resource exists at remotePath (PROPFIND, "Depth: 0"): 404 is
// Absent, 207 or 200 Present, any other answer or none Unknown (logged).
Existence DavQueryExistence(Connection& connection, const char16_t* remotePath);

}  // namespace vodarezazuv
