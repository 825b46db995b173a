// Changes of the server's namespace: making a collection, moving or copying a resource,
// deleting one; and the attribute changes, which the server cannot take.
//
// Remote paths are those of ResolvePath (backslashes allowed). A path longer than
// kLongPathLimit is refused like one that cannot be escaped, so a caller that resolves with
// one character more than the limit lets a cut path fail here instead of naming another
// resource.
#pragma once

#include <cstdint>

#include "vodarezazuv/fs_plugin.h"

namespace vodarezazuv {

struct Connection;

enum NamespaceResult : int32_t {
    NamespaceDone = 0,
    NamespaceFailed = 1,
    NamespaceTargetExists = 2,  // a move or copy without overwrite found the target (412)
    NamespaceInvalidPath = 4,   // a delete whose path cannot be escaped
    NamespaceNotSupported = 6,  // attributes and times
};

// A collection's path gets a trailing slash with the connection's apacheDirWithSlash.
enum class ResourceKind { File, Collection };
// Whether a move or copy may replace an existing target ("Overwrite: F" when not).
enum class ExistingTarget { Keep, Replace };

// MKCOL. NamespaceDone when the server answered 200 to 209 (201 Created, as a rule), else
// NamespaceFailed (also for a path that cannot be escaped).
int32_t DavMakeCollection(Connection& connection, const char16_t* remotePath);

// MOVE and COPY of sourcePath to targetPath on the same server. Both paths of a collection
// follow the connection's apacheDirWithSlash. Up to ten redirections of the source to the
// connection's own server are followed. A 207 (members left as they were) is a failure.
int32_t DavMove(Connection& connection, const char16_t* sourcePath, const char16_t* targetPath,
                ExistingTarget existing, ResourceKind kind);
int32_t DavCopy(Connection& connection, const char16_t* sourcePath, const char16_t* targetPath,
                ExistingTarget existing, ResourceKind kind);

// DELETE; NamespaceInvalidPath when the path cannot be escaped. Redirections and 207 as for
// DavMove.
int32_t DavDelete(Connection& connection, const char16_t* remotePath, ResourceKind kind);

// Logs its line and returns NamespaceNotSupported; nothing is sent. (Times: see
// modification_time.h.)
int32_t DavSetAttributes(Connection& connection, const char16_t* remotePath, int32_t attributes);

}  // namespace vodarezazuv
