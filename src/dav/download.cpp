#include "dav/download.h"

#include <cstdint>
#include <memory>
#include <new>
#include <string>

#include "dav/decimal_text.h"
#include "host/host_channel.h"
#include "http/connection.h"
#include "http/exchange.h"
#include "http/status.h"
#include "http/url_escape.h"
#include "platform/clock.h"
#include "platform/local_file.h"
#include "platform/string_resources.h"
#include "resources/string_ids.h"
#include "util/bounded_text.h"
#include "util/http_date.h"

namespace vodarezazuv {

namespace {

constexpr char16_t kNotRegular[] = u"Not a regular file, so not copied to or from: ";
constexpr char16_t kNoValidator[] =
    u"Not resumed: the listing gave no date or entity tag to tell the file's version by";
constexpr char16_t kChangedOnServer[] =
    u"Not resumed: the file on the server changed since its first part was copied";
constexpr char16_t kMoreThanAnnounced[] =
    u"Not copied whole: the server sends another length than it announced";
constexpr char16_t kShorterThanAnnounced[] =
    u"Not copied whole: the server's answer ended before the part it announced";
constexpr char16_t kMoreThanListed[] =
    u"The server sends more than the listed size; the copy goes on until it ends or is aborted";

// The progress past the listed size climbs by one every half second, as a wait does.
constexpr uint32_t kPulseStep = 500;

constexpr uint64_t kTicksPerSecond = 10000000;

// Listings give whole seconds (HTTP dates); hosts hand a listed time back after conversions
// of their own, a few 100 ns steps off either way. The nearest whole second is the date
// they meant. An offset of half a second or more is another second, and so another
// version: versions a second apart must never be taken for one.
uint64_t NearestSecond(uint64_t filetime) {
    return (filetime + kTicksPerSecond / 2) / kTicksPerSecond * kTicksPerSecond;
}

int32_t ResultOfOpen(LocalOpenError error, const char16_t* name) {
    if (error == LocalOpenError::NotRegular)
        LogTwo(kNotRegular, name);
    return error == LocalOpenError::AccessDenied ? DownloadLocalDenied : DownloadLocalFailed;
}

// How the local side is written: in place (a new file, or the end of a resumed one), or
// into a temporary file beside an existing one that takes its place once it is complete,
// so that a failed copy never costs the file that was there.
enum class Placement { InPlace, Beside };

// The local side of one download: the file name, and the file once it is open. A resumed
// file is open from the start; a replaced or new one only once the server has accepted.
struct LocalTarget {
    const char16_t* name;
    int64_t start;  // bytes already present (resume), else 0
    int64_t remoteSize;
    Placement placement;
    LocalFile file;
    std::u16string besideName;  // the temporary file, once made
};

// The validator of a resume: what If-Range sends, and what tells from a whole answer
// whether the file changed.
struct Validator {
    std::u16string ifRange;  // the If-Range value, empty when there is none
    std::string entityTag;   // sent instead of the date when the listing gave one
    uint64_t lastWriteTime = 0;
};

// The server accepted the transfer: a file not yet open is created now, a new one in place
// or the temporary one beside an existing file.
int32_t OpenForBody(LocalTarget& target) {
    if (target.file.IsOpen())
        return DownloadDone;
    LocalOpenError error =
        target.placement == Placement::Beside
            ? CreateFileBeside(target.name, target.file, target.besideName)
            : OpenLocalFile(target.name, LocalAccess::Write, LocalCreation::CreateNew, target.file);
    return error == LocalOpenError::None ? DownloadDone : ResultOfOpen(error, target.name);
}

// A response header's value into value (capacity characters and the terminator); false
// when the answer has none.
bool HeaderValue(NetHandle request, const char16_t* name, char16_t* value, size_t capacity) {
    CopyBoundedW(value, name, capacity);
    uint32_t length = static_cast<uint32_t>((capacity + 1) * sizeof(char16_t));
    if (!NetQueryInfo(request, kNetQueryCustom, value, &length, nullptr))
        return false;
    value[capacity] = 0;
    return true;
}

// The decimal number at *p, moving *p past it; false when there is none or it overflows.
bool TakeDecimal(const char16_t*& p, int64_t& out) {
    const char16_t* digits = p;
    out = 0;
    for (; *p >= u'0' && *p <= u'9'; ++p) {
        if (out > (INT64_MAX - 9) / 10)
            return false;
        out = out * 10 + (*p - u'0');
    }
    return p != digits;
}

// How many body bytes an answer may bring, and whether it must bring that many: a 206 its
// part, a 200 its announced length (none announced: no bound, the body ends when the server
// closes).
struct BodyBound {
    int64_t bytes = -1;  // -1: none
    bool exact = false;
};

// The bound of a 206 that continues where the local file ends ("bytes FIRST-LAST/TOTAL"),
// never past the listed size: more would make a longer file than the one listed. False for
// a part from elsewhere or one that does not say where it is: appended, it would corrupt
// the file.
bool PartBound(NetHandle request, const LocalTarget& target, BodyBound& bound) {
    char16_t value[kNameLimit + 1];
    if (!HeaderValue(request, u"Content-Range", value, kNameLimit))
        return false;
    const char16_t* p = value;
    for (const char16_t* unit = u"bytes"; *unit != 0; ++unit, ++p) {
        if ((*p | 0x20) != *unit)
            return false;
    }
    while (*p == u' ')
        ++p;
    int64_t first = 0, last = 0;
    if (!TakeDecimal(p, first) || *p++ != u'-' || !TakeDecimal(p, last))
        return false;
    if (first != target.start || last < first || last >= target.remoteSize)
        return false;
    bound = {last - first + 1, true};
    return true;
}

// The bound of a whole answer: its Content-Length.
BodyBound WholeBound(NetHandle request) {
    char16_t value[kNameLimit + 1];
    BodyBound bound;
    int64_t length = 0;
    const char16_t* p = value;
    if (HeaderValue(request, u"Content-Length", value, kNameLimit) && TakeDecimal(p, length) &&
        *p == 0)
        bound.bytes = length;
    return bound;
}

// Copies the body into the file; the result of the download. Nothing past the bound is
// written: a server that sends more than it announced fails the copy, and what was written
// before stays for a resume. Bytes past the listed size of an unbounded answer (a server
// that sends without end, or a file that grew) keep the host's progress moving, so that
// the user sees the copy go on and can stop it.
int32_t CopyBody(Exchange& exchange, LocalTarget& target, BodyBound bound, char* block) {
    int64_t present = target.start;
    int64_t received = 0;
    bool pastSize = false;
    uint32_t pastSince = 0;
    for (;;) {
        exchange.context().percentDone = pastSize ? 0 : PercentOf(present, target.remoteSize);
        uint32_t read = 0;
        if (exchange.Read(block, kDownloadBlock, &read) != RequestDone)
            return DownloadFailed;
        if (read == 0) {
            if (bound.exact && received < bound.bytes) {
                LogLine(kShorterThanAnnounced);
                return DownloadFailed;
            }
            return DownloadDone;
        }
        bool over = bound.bytes >= 0 && read > bound.bytes - received;
        uint32_t kept = over ? static_cast<uint32_t>(bound.bytes - received) : read;
        if (kept > 0 && !target.file.Write(block, kept))
            return DownloadLocalFailed;
        if (over) {
            LogLine(kMoreThanAnnounced);
            return DownloadFailed;
        }
        received += read;
        present += read;
        if (present > target.remoteSize && !pastSize) {
            pastSize = true;
            pastSince = TickCount();
            LogLine(kMoreThanListed);
        }
        int32_t percent = pastSize
                              ? static_cast<int32_t>((TickCount() - pastSince) / kPulseStep % 100)
                              : PercentOf(present, target.remoteSize);
        if (ReportProgress(percent) == ProgressAnswer::Abort)
            return DownloadAborted;
    }
}

// Whether a whole answer to a resume names another version than the validator: its entity
// tag or its date differs. A whole answer of the same version, or one that tells no
// version, comes from a server that does not do ranges at all.
bool AnswerIsAnotherVersion(NetHandle request, const Validator& validator) {
    char16_t value[kNameLimit + 1];
    if (!validator.entityTag.empty()) {
        if (!HeaderValue(request, u"ETag", value, kNameLimit))
            return false;
        std::u16string sent(validator.entityTag.begin(), validator.entityTag.end());
        return sent != value;
    }
    if (!HeaderValue(request, u"Last-Modified", value, kNameLimit))
        return false;
    char narrow[kNameLimit + 1];
    size_t i = 0;
    for (; value[i] != 0 && i < kNameLimit; ++i)
        narrow[i] = value[i] < 0x80 ? static_cast<char>(value[i]) : '?';
    narrow[i] = 0;
    return ParseHttpDate(narrow) / kTicksPerSecond != validator.lastWriteTime / kTicksPerSecond;
}

// What the plugin knows of the version whose first part the local file holds: the entity
// tag the listing gave for the file, when that listing gave the host this very date; else
// the date the host passes. Neither: no validator.
Validator ResumeValidator(const Connection& connection, const char16_t* remotePath,
                          uint64_t lastWriteTime) {
    Validator validator;
    // The host's mark for a missing time (0xFFFFFFFE, 0xFFFFFFFF) is no date either.
    if (lastWriteTime == 0 || lastWriteTime >= 0xFFFFFFFE00000000ULL)
        return validator;
    validator.lastWriteTime = NearestSecond(lastWriteTime);
    auto listed = connection.listedVersions.find(ListedVersionKey(remotePath));
    if (listed != connection.listedVersions.end() &&
        NearestSecond(listed->second.lastWriteTime) == validator.lastWriteTime)
        validator.entityTag = listed->second.entityTag;
    char16_t value[kNameLimit + 1];
    if (!validator.entityTag.empty()) {
        std::u16string tag(validator.entityTag.begin(), validator.entityTag.end());
        CopyBoundedW(value, tag.c_str(), kNameLimit);
    } else if (!FormatHttpDate(validator.lastWriteTime, value)) {
        return validator;
    }
    validator.ifRange = value;
    return validator;
}

void ShowChunkedWarning() {
    char16_t text[kLongPathLimit + 1];
    LoadStringW(kStringChunkedWarning, text, kLongPathLimit + 1);
    AskHost(ShowMessage, u"Error!", text, nullptr, 0);
}

// Status and body of a sent GET.
int32_t ReceiveBody(Exchange& exchange, LocalTarget& target, const Validator& validator) {
    std::unique_ptr<char[]> block(new (std::nothrow) char[kDownloadBlock]);
    if (!block)
        return DownloadFailed;
    int32_t status = exchange.Status(ChunkedCheck::On);
    if (status == -1) {
        ShowChunkedWarning();
        return DownloadFailed;
    }
    if (target.start > 0 && status != 206) {
        // With If-Range a whole answer is the server's way to say that the file changed.
        bool changed =
            StatusAccepted(status) && AnswerIsAnotherVersion(exchange.request(), validator);
        LogLine(changed ? kChangedOnServer : u"Server does not support resume!");
        return DownloadFailed;
    }
    if (!StatusAccepted(status)) {
        exchange.DropBody(kDownloadBlock);
        return DownloadFailed;
    }
    BodyBound bound = WholeBound(exchange.request());
    if (target.start > 0) {
        int64_t announced = bound.bytes;
        if (!PartBound(exchange.request(), target, bound)) {
            LogLine(u"Server sent another part of the file than asked for!");
            return DownloadFailed;
        }
        if (announced >= 0 && announced != bound.bytes) {
            LogLine(kMoreThanAnnounced);
            return DownloadFailed;
        }
    }
    int32_t opened = OpenForBody(target);
    if (opened != DownloadDone)
        return opened;
    return CopyBody(exchange, target, bound, block.get());
}

// The GET and its answer.
int32_t RunRequest(Connection& connection, const char16_t* url, LocalTarget& target,
                   const Validator& validator) {
    Exchange exchange(connection, kLongHeaderLimit);
    if (target.start > 0) {
        // The remote size itself ends the range, not the index of the last byte.
        char16_t range[64] = u"bytes=";
        AppendDecimal(range, target.start, 63);
        AppendBoundedW(range, u"-", 63);
        AppendDecimal(range, target.remoteSize, 63);
        exchange.AddHeader(u"Range", range);
        exchange.AddHeader(u"If-Range", validator.ifRange);
    }
    if (!exchange.Open(u"GET", url, HttpVersion::Http10, RequestKind::Read) ||
        exchange.Send(nullptr, 0, OnCertificateRequest::SendAgain) != RequestDone)
        return DownloadFailed;
    return ReceiveBody(exchange, target, validator);
}

// Gives the local file its time and, for a file written beside an existing one, puts it in
// that file's place once the copy is complete; otherwise the temporary file goes and the
// existing one stays as it was.
int32_t FinishLocalFile(LocalTarget& target, int32_t result, uint64_t lastWriteTime) {
    if (target.file.IsOpen())
        target.file.SetLastWriteTime(lastWriteTime);
    if (target.placement != Placement::Beside || target.besideName.empty())
        return result;
    bool flushed = result == DownloadDone && target.file.Flush();
    target.file.Close();
    if (flushed && PutFileInPlace(target.besideName.c_str(), target.name))
        return result;
    DeleteLocalFile(target.besideName.c_str());
    return result == DownloadDone ? DownloadLocalFailed : result;
}

}  // namespace

int32_t PercentOf(int64_t done, int64_t total) {
    if (total == 0)
        return 0;
    int64_t percent = done * 100 / total;
    if (percent < 0)
        return 0;
    return percent > 100 ? 100 : static_cast<int32_t>(percent);
}

int32_t DavDownload(Connection& connection, const char16_t* remotePath, const char16_t* localName,
                    DownloadMode mode, int64_t remoteSize, FsFileTime lastWriteTime) {
    LogSeparator();
    LogTwo(u"File receive: ", remotePath);
    RequestTarget url;
    if (!EscapeRemotePath(remotePath, connection.utf8urls, url)) {
        LogLine(u"Invalid Unicode name!");
        return DownloadBadPath;
    }

    uint64_t time = (static_cast<uint64_t>(lastWriteTime.high) << 32) | lastWriteTime.low;
    LocalTarget target{localName, 0, remoteSize, Placement::InPlace, {}, {}};
    Validator validator;
    if (mode == DownloadMode::Resume) {
        LocalOpenError error =
            OpenLocalFile(localName, LocalAccess::Write, LocalCreation::OpenExisting, target.file);
        if (error != LocalOpenError::None)
            return ResultOfOpen(error, localName);
        target.start = target.file.Size();
        if (target.start < 0 || !target.file.SeekToEnd())
            return DownloadLocalFailed;
        if (remoteSize <= target.start)
            return remoteSize == target.start ? DownloadDone : DownloadLocalFailed;
        validator = ResumeValidator(connection, remotePath, time);
        if (validator.ifRange.empty()) {
            LogLine(kNoValidator);
            return DownloadFailed;
        }
    } else if (WideLength(localName) > kLocalNameLimit) {
        // What the deferred open would refuse anyway is refused before any request.
        return DownloadLocalFailed;
    } else {
        LocalFileKind kind = LocalFileKindOf(localName);
        if (kind == LocalFileKind::Other)
            return ResultOfOpen(LocalOpenError::NotRegular, localName);
        target.placement = kind == LocalFileKind::Missing ? Placement::InPlace : Placement::Beside;
    }

    int32_t result = RunRequest(connection, url, target, validator);
    return FinishLocalFile(target, result, time);
}

}  // namespace vodarezazuv
