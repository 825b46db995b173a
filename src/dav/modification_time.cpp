/*
 * Carries a file's last write time to the server in one of two ways and remembers which one
 * worked. An upload gets the time as Unix seconds in an X-OC-Mtime header, and
 * NoteModificationTimeAnswer records on the connection the path and seconds the server said it
 * accepted. DavSetTimes then skips the request when that record matches, and otherwise sends a
 * PROPPATCH of {DAV:}lastmodified. That PROPPATCH counts only when its answer lists the property
 * under status 200. The header must be added before the upload is sent and the answer noted after
 * it, so that the later DavSetTimes sees the record.
 */
#include "dav/modification_time.h"

#include <cstring>
#include <string>

#include "dav/decimal_text.h"
#include "host/host_channel.h"
#include "http/connection.h"
#include "http/exchange.h"
#include "http/simple_request.h"
#include "http/status.h"
#include "http/url_escape.h"
#include "platform/local_file.h"
#include "util/bounded_text.h"
#include "xml/multistatus.h"

namespace vodarezazuv {

namespace {

constexpr uint64_t kTicksPerSecond = 10'000'000;
// FILETIME of 1970-01-01 00:00:00 UTC.
constexpr uint64_t kUnixEpoch = 116'444'736'000'000'000;
// The host's mark for a missing time has the top bit set.
constexpr uint64_t kTopBit = uint64_t{1} << 63;

// A PROPPATCH answer names one property; anything longer is no answer to it.
constexpr size_t kAnswerLimit = 64 * 1024;
constexpr uint32_t kAnswerPiece = 4096;

uint64_t FileTimeValue(const FsFileTime& time) {
    return (static_cast<uint64_t>(time.high) << 32) | time.low;
}

// Whether a 200 property set of the answer names {DAV:}lastmodified.
bool LastModifiedTaken(const std::string& body) {
    MultistatusPtr multistatus = ParseMultistatusText(body.data(), body.size());
    if (!multistatus)
        return false;
    for (const DavResponse* response = multistatus->responses.first; response != nullptr;
         response = response->next) {
        for (const PropStat* propStat = response->propStats.first; propStat != nullptr;
             propStat = propStat->next) {
            if (propStat->statusCode != 200 || propStat->props == nullptr)
                continue;
            for (const XmlNode* prop = propStat->props->otherProps.first; prop != nullptr;
                 prop = prop->nextSibling) {
                if (prop->namespaceUri != nullptr && std::strcmp(prop->namespaceUri, "DAV:") == 0 &&
                    std::strcmp(prop->name, "lastmodified") == 0)
                    return true;
            }
        }
    }
    return false;
}

// PROPPATCH of {DAV:}lastmodified to seconds (Nextcloud reads Unix seconds there).
bool ProppatchLastModified(Connection& connection, const char16_t* remotePath, int64_t seconds) {
    RequestTarget url;
    if (!EscapeRemotePath(remotePath, connection.utf8urls, url)) {
        LogLine(u"Invalid Unicode name!");
        return false;
    }
    std::string body =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
        "<d:propertyupdate xmlns:d=\"DAV:\"><d:set><d:prop><d:lastmodified>";
    body += std::to_string(seconds);
    body += "</d:lastmodified></d:prop></d:set></d:propertyupdate>";
    const HeaderField headers[] = {{u"Content-Type", u"application/xml; charset=\"utf-8\""}};
    KeptAnswer answer;
    answer.limit = kAnswerLimit;
    int32_t status = RunSimpleRequest(connection,
                                      {u"PROPPATCH", headers, OnCertificateRequest::SendAgain,
                                       Redirections::Ignored, kAnswerPiece, body},
                                      url, &answer);
    // A 207 alone is not enough: a cut answer, one that does not parse, or one that reports the
    // property only under another status such as 403 counts as not taken.
    return status == 207 && !answer.cut && LastModifiedTaken(answer.bytes);
}

}  // namespace

int64_t UnixSecondsOf(uint64_t filetime) {
    // A zero time, the host's missing-time mark (top bit set) and any time before 1970 all give 0,
    // which every caller here treats as no time to send.
    if (filetime == 0 || (filetime & kTopBit) != 0 || filetime < kUnixEpoch)
        return 0;
    // Integer division drops the fraction: kUnixEpoch + 15'000'000 ticks (1.5 s) gives 1.
    return static_cast<int64_t>((filetime - kUnixEpoch) / kTicksPerSecond);
}

int64_t UploadModificationTime(const Connection& connection, const char16_t* localName) {
    // With keepmtime off the result is 0, so AddModificationTimeHeader adds no header and the
    // upload carries no time.
    if (!connection.keepmtime)
        return 0;
    return UnixSecondsOf(LocalFileLastWriteTime(localName));
}

void AddModificationTimeHeader(Exchange& exchange, int64_t seconds) {
    if (seconds <= 0)
        return;
    char16_t value[32] = u"";
    // A limit of 31 leaves room for the terminator in the 32-unit buffer; an int64 needs at most
    // 20 characters.
    AppendDecimal(value, seconds, 31);
    exchange.AddHeader(u"X-OC-Mtime", value);
}

void NoteModificationTimeAnswer(Exchange& exchange, const char16_t* remotePath, int64_t seconds,
                                bool uploaded) {
    Connection& connection = exchange.connection();
    std::u16string key = ListedVersionKey(remotePath);
    // The old mark for this path is cleared first, whatever the outcome, so a later upload that
    // the server did not accept cannot leave a stale match that would let DavSetTimes skip the
    // PROPPATCH.
    if (connection.mtimeTakenPath == key)
        connection.mtimeTakenPath.clear();
    if (seconds <= 0 || !uploaded || exchange.request() == nullptr)
        return;
    char16_t answer[32] = u"";
    // The header name is given in the case the server may send, and the value is compared without
    // regard to case.
    if (exchange.ResponseHeader(u"X-OC-MTime", answer, 31) &&
        WideEqualNoCase(answer, u"accepted")) {
        connection.mtimeTakenPath = key;
        connection.mtimeTakenSeconds = seconds;
    }
}

TimesResult DavSetTimes(Connection& connection, const char16_t* remotePath, const FsFileTime*,
                        const FsFileTime*, const FsFileTime* lastWriteTime) {
    int64_t seconds = lastWriteTime != nullptr ? UnixSecondsOf(FileTimeValue(*lastWriteTime)) : 0;
    // Only the last write time is used; the creation and access times passed in are ignored.
    if (!connection.keepmtime || seconds == 0) {
        LogLine(u"Set Date/Time not implemented, sorry");
        return TimesResult::NotSupported;
    }
    LogSeparator();
    LogTwo(u"Set modification time: ", remotePath);
    // The PROPPATCH is skipped only when the upload's accepted seconds equal these exactly; any
    // other value is sent again.
    if (connection.mtimeTakenPath == ListedVersionKey(remotePath) &&
        connection.mtimeTakenSeconds == seconds) {
        LogLine(u"The server took this time with the upload already");
        return TimesResult::Set;
    }
    if (ProppatchLastModified(connection, remotePath, seconds))
        return TimesResult::Set;
    LogLine(u"The server did not take the modification time");
    return TimesResult::NotSet;
}

}  // namespace vodarezazuv
