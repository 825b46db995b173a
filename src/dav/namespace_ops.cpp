#include "dav/namespace_ops.h"

#include <iterator>
#include <string_view>

#include "host/host_channel.h"
#include "http/connection.h"
#include "http/header_lines.h"
#include "http/simple_request.h"
#include "http/status.h"
#include "http/url_escape.h"
#include "util/bounded_text.h"

namespace vodarezazuv {

namespace {

// Unwanted answer bodies are read in pieces of these sizes.
constexpr uint32_t kMkcolDropPiece = 63;
constexpr uint32_t kDropPiece = 64;

constexpr std::u16string_view kDestination = u"Destination";
constexpr std::u16string_view kOverwrite = u"Overwrite";
constexpr std::u16string_view kNo = u"F";

// Ends target with "/" unless it does already; false when there is no room for it.
bool WithTrailingSlash(RequestTarget& target) {
    size_t length = WideLength(target);
    if (length > 0 && target[length - 1] == u'/')
        return true;
    if (length >= kLongPathLimit)
        return false;
    EnsureTrailingSlash(target, kLongPathLimit);
    return true;
}

void ApplyDirectorySlash(const Connection& connection, ResourceKind kind, char16_t* path) {
    if (kind == ResourceKind::Collection && connection.apacheDirWithSlash != 0)
        EnsureTrailingSlash(path, kLongPathLimit);
}

// The Destination of a MOVE or COPY: the target's URL, escaped as a whole. It must fit in the
// request's header text with its line and, without overwrite, the Overwrite line: a cut
// Destination would name another resource. False when it does not fit or cannot be escaped.
bool DestinationUrl(const Connection& connection, const char16_t* targetPath,
                    ExistingTarget existing, ResourceKind kind, char16_t* url, size_t capacity) {
    if (WideLength(targetPath) > kLongPathLimit)
        return false;
    RequestTarget target;
    CopyBoundedW(target, targetPath, kLongPathLimit);
    if (kind == ResourceKind::Collection && connection.apacheDirWithSlash != 0) {
        size_t length = WideLength(target);
        if (length > 0 && target[length - 1] == u'\\')
            target[length - 1] = u'/';
        EnsureTrailingSlash(target, kLongPathLimit);
    }
    const char16_t* scheme = connection.ssl != 0 ? u"https" : u"http";
    if (connection.port != 0) {
        FormatWide(url, capacity, u"%s://%s:%d%s",
                   {scheme, connection.server, connection.port, target});
    } else {
        FormatWide(url, capacity, u"%s://%s%s", {scheme, connection.server, target});
    }
    size_t room = kHeaderLimit - HeaderLineLength(kDestination, u"") -
                  (existing == ExistingTarget::Keep ? HeaderLineLength(kOverwrite, kNo) : 0);
    return EscapeUrlPath(url, room + 1, connection.utf8urls) != nullptr;
}

int32_t MoveOrCopy(Connection& connection, const char16_t* method, const char16_t* sourcePath,
                   const char16_t* targetPath, ExistingTarget existing, ResourceKind kind) {
    LogSeparator();
    char16_t line[kLongPathLimit + 1];
    CopyBoundedW(line, method, kLongPathLimit);
    AppendBoundedW(line, u": ", kLongPathLimit);
    AppendBoundedW(line, sourcePath, kLongPathLimit);
    AppendBoundedW(line, u"->", kLongPathLimit);
    AppendBoundedW(line, targetPath, kLongPathLimit);
    LogLine(line);

    // Scheme, host, port and path: never cut in a buffer of this size.
    char16_t url[kLongPathLimit + kNameLimit + 32];
    if (!DestinationUrl(connection, targetPath, existing, kind, url, std::size(url))) {
        LogLine(u"Invalid target Unicode name!");
        return NamespaceFailed;
    }
    const HeaderField headers[] = {{kDestination, url}, {kOverwrite, kNo}};
    const size_t headerCount = existing == ExistingTarget::Keep ? 2 : 1;
    RequestTarget object;
    if (!EscapeRemotePath(sourcePath, connection.utf8urls, object)) {
        LogLine(u"Invalid source Unicode name!");
        return NamespaceFailed;
    }
    ApplyDirectorySlash(connection, kind, object);

    // A request for a client certificate attaches it and fails: the user's next attempt
    // carries it.
    int32_t status = RunSimpleRequest(connection,
                                      {method,
                                       {headers, headerCount},
                                       OnCertificateRequest::Fail,
                                       Redirections::Followed,
                                       kDropPiece,
                                       {}},
                                      object);
    if (StatusWholeDone(status))
        return NamespaceDone;
    return status == 412 && existing == ExistingTarget::Keep ? NamespaceTargetExists
                                                             : NamespaceFailed;
}

}  // namespace

int32_t DavMakeCollection(Connection& connection, const char16_t* remotePath) {
    LogSeparator();
    LogTwo(u"Create dir: ", remotePath);
    // A collection's URL ends in "/" (RFC 4918 5.2); nginx refuses MKCOL without it.
    RequestTarget object;
    if (!EscapeRemotePath(remotePath, connection.utf8urls, object) || !WithTrailingSlash(object)) {
        LogLine(u"Invalid Unicode name!");
        return NamespaceFailed;
    }
    int32_t status = RunSimpleRequest(
        connection,
        {u"MKCOL", {}, OnCertificateRequest::SendAgain, Redirections::Ignored, kMkcolDropPiece, {}},
        object);
    return StatusDone(status) ? NamespaceDone : NamespaceFailed;
}

int32_t DavMove(Connection& connection, const char16_t* sourcePath, const char16_t* targetPath,
                ExistingTarget existing, ResourceKind kind) {
    return MoveOrCopy(connection, u"MOVE", sourcePath, targetPath, existing, kind);
}

int32_t DavCopy(Connection& connection, const char16_t* sourcePath, const char16_t* targetPath,
                ExistingTarget existing, ResourceKind kind) {
    return MoveOrCopy(connection, u"COPY", sourcePath, targetPath, existing, kind);
}

int32_t DavDelete(Connection& connection, const char16_t* remotePath, ResourceKind kind) {
    LogSeparator();
    LogTwo(u"File delete: ", remotePath);
    RequestTarget object;
    if (!EscapeRemotePath(remotePath, connection.utf8urls, object)) {
        LogLine(u"Invalid Unicode name!");
        return NamespaceInvalidPath;
    }
    ApplyDirectorySlash(connection, kind, object);
    int32_t status = RunSimpleRequest(
        connection,
        {u"DELETE", {}, OnCertificateRequest::SendAgain, Redirections::Followed, kDropPiece, {}},
        object);
    return StatusWholeDone(status) ? NamespaceDone : NamespaceFailed;
}

int32_t DavSetAttributes(Connection&, const char16_t*, int32_t) {
    LogLine(u"Set file attributes not implemented, sorry");
    return NamespaceNotSupported;
}

}  // namespace vodarezazuv
