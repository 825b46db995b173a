#include "dav/upload.h"

#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "dav/decimal_text.h"
#include "dav/download.h"
#include "dav/listing.h"
#include "dav/modification_time.h"
#include "host/host_channel.h"
#include "http/connection.h"
#include "http/exchange.h"
#include "http/simple_request.h"
#include "http/status.h"
#include "http/url_escape.h"
#include "platform/clock.h"
#include "platform/http_client.h"
#include "platform/local_file.h"
#include "util/bounded_text.h"

namespace vodarezazuv {

namespace {

// Answers of the first and last steps are dropped in small pieces (they are short), those
// of the second step in larger ones.
constexpr uint32_t kDropPiece = 64;
constexpr uint32_t kSecondStepDropPiece = 8192;
constexpr char16_t kOctetStream[] = u"application/octet-stream";
// What the preliminary steps' name beside the target ends in.
constexpr char16_t kProbeSuffix[] = u".vodarezazuv-probe";
// A folder of at most this many names is listed again when its record is too old to tell
// that a target is absent.
constexpr size_t kRefreshedFolderNames = 2000;
// Above this size the buffers description cannot carry the length; the header alone does.
constexpr int64_t kLargestDescribedBody = 0xFFFFFFFFLL;

void DropAnswer(Exchange& exchange, int32_t status, uint32_t piece) {
    if (!StatusHasNoBody(status))
        exchange.DropBody(piece);
}

NetBuffers Described(int64_t size) {
    NetBuffers in{};
    in.structSize = sizeof(NetBuffers);
    in.bufferTotal = static_cast<uint32_t>(size);
    return in;
}

// The 1-byte body. 0 lets the upload go on; UploadFailed ends it. *stored is set when the
// server answered as if it stored the byte.
int32_t FirstStep(Exchange& exchange, bool* stored) {
    LogLine(u"First upload step: Send 1 byte file for authentication");
    int32_t sent = exchange.Send("1", 1, OnCertificateRequest::SendAgain);
    if (sent == RequestAborted)
        return UploadFailed;
    // After a failed send there is no status to read: that counts as a failure status.
    int32_t status = exchange.Status();
    *stored = *stored || StatusAccepted(status);
    DropAnswer(exchange, status, kDropPiece);
    // Credentials refused and not entered anew would be refused with the file as well.
    return StatusRefusesUpload(status) || exchange.declined() ? UploadFailed : 0;
}

// The 2-byte body; its outcome does not change the result.
void SecondStep(Exchange& exchange, bool* stored) {
    LogLine(u"Second upload step:  Send 2 byte file for authentication");
    exchange.AddHeader(u"Content-Length", u"2");
    if (!exchange.KeepHeaders())
        return;
    NetBuffers in = Described(2);
    if (exchange.StartBody(&in) != RequestDone)
        return;
    uint32_t written = 0;
    exchange.WriteBody("12", 2, &written);
    if (exchange.aborted() || exchange.EndBody() == RequestAborted)
        return;
    int32_t status = exchange.Status();
    *stored = *stored || StatusAccepted(status);
    DropAnswer(exchange, status, kSecondStepDropPiece);
}

// Sends the file's bytes. UploadDone when all size bytes went out, else the result.
int32_t SendFileBody(Exchange& exchange, LocalFile& file, int64_t size) {
    int32_t result = UploadDone;
    char block[kUploadBlock];
    int64_t sent = 0;
    while (sent < size) {
        int64_t wanted = size - sent < kUploadBlock ? size - sent : kUploadBlock;
        int64_t read = file.Read(block, static_cast<size_t>(wanted));
        if (read <= 0) {
            // The file shrank or cannot be read: a shorter body is never ended as complete.
            result = UploadFailed;
            break;
        }
        exchange.context().percentDone = PercentOf(sent, size);
        uint32_t written = 0;
        int32_t wrote = exchange.WriteBody(block, static_cast<uint32_t>(read), &written);
        sent += written;
        if (wrote == RequestAborted) {
            result = UploadAborted;
            break;
        }
        // A write that waits for the server is ended from outside, within 100 ms.
        if (ReportProgress(PercentOf(sent, size)) == ProgressAnswer::Abort &&
            result != UploadAborted) {
            result = UploadAborted;
            exchange.CloseSoonFromAnotherThread();
        }
        if (wrote != RequestDone || exchange.request() == nullptr) {
            if (result == UploadDone)
                result = UploadFailed;
            break;
        }
    }
    exchange.WaitForCloser();
    return result;
}

// The answer to the file's PUT: the upload's result and the status it came with (0: none).
struct FileSent {
    int32_t result;
    int32_t status;
};

// The file itself.
FileSent LastStep(Exchange& exchange, LocalFile& file, int64_t size, ExistingTarget existing) {
    LogLine(u"Last upload step: Send actual file");
    char16_t length[32] = u"";
    AppendDecimal(length, size, 31);
    exchange.AddHeader(u"Content-Length", length);
    if (!exchange.KeepHeaders())
        return {UploadFailed, 0};
    NetBuffers in = Described(size);
    if (exchange.StartBody(size <= kLargestDescribedBody ? &in : nullptr) != RequestDone)
        return {exchange.aborted() ? UploadAborted : UploadFailed, 0};

    int32_t result = SendFileBody(exchange, file, size);
    if (result != UploadDone)
        return {result, 0};
    int32_t ended = exchange.EndBody();
    if (ended != RequestDone)
        return {ended == RequestAborted ? UploadAborted : UploadFailed, 0};
    int32_t status = exchange.Status();
    DropAnswer(exchange, status, kDropPiece);
    // 412 answers the If-None-Match of a target to keep: the server holds a file there.
    if (status == 412 && existing == ExistingTarget::Keep)
        return {UploadTargetExists, status};
    return {StatusDone(status) ? UploadDone : UploadFailed, status};
}

// The file's own request: one PUT to the target with the whole body (and, where the server
// takes it, the local file's modification time).
FileSent SendFile(Connection& connection, const RequestTarget& url, LocalFile& file, int64_t size,
                  ExistingTarget existing, const char16_t* localName, const char16_t* remotePath) {
    Exchange exchange(connection);
    if (!exchange.Open(u"PUT", url, HttpVersion::Http11, RequestKind::Write))
        return {UploadFailed, 0};
    exchange.AddHeader(u"Content-type", kOctetStream);
    // The server refuses with 412 when a file is there after all.
    if (existing == ExistingTarget::Keep)
        exchange.AddHeader(u"If-None-Match", u"*");
    int64_t mtime = UploadModificationTime(connection, localName);
    AddModificationTimeHeader(exchange, mtime);
    if (!exchange.KeepHeaders())
        return {UploadFailed, 0};
    FileSent sent = LastStep(exchange, file, size, existing);
    NoteModificationTimeAnswer(exchange, remotePath, mtime, sent.result == UploadDone);
    return sent;
}

// The preliminary steps on their own request. Their bodies never go to the target's name:
// a step stored there would replace an existing file with "1" whatever became of the file
// itself, and leave a new one holding it after a failure. 0 lets the upload go on.
int32_t ProbeSteps(Connection& connection, const RequestTarget& probe, bool* stored) {
    Exchange exchange(connection);
    if (!exchange.Open(u"PUT", probe, HttpVersion::Http11, RequestKind::Write))
        return UploadFailed;
    exchange.AddHeader(u"Content-type", kOctetStream);
    if (!exchange.KeepHeaders())
        return UploadFailed;
    // An abort in the wait of a step closed the request: the file is not sent then.
    if (FirstStep(exchange, stored) != 0)
        return exchange.aborted() ? UploadAborted : UploadFailed;
    if (exchange.aborted())
        return UploadAborted;
    if (connection.threeStepUpload != 0)
        SecondStep(exchange, stored);
    return exchange.aborted() ? UploadAborted : 0;
}

// The name of the preliminary steps: a hidden name of its own beside the target,
// ".NAME.vodarezazuv-probe", removed again once they are done. False when no such name can
// be sent (it would be too long).
bool ProbeTarget(const char16_t* remotePath, int32_t utf8, RequestTarget& out) {
    std::u16string_view path(remotePath);
    size_t slash = path.find_last_of(u"/\\");
    size_t nameStart = slash == std::u16string_view::npos ? 0 : slash + 1;
    std::u16string probe(path.substr(0, nameStart));
    probe += u'.';
    probe += path.substr(nameStart);
    probe += kProbeSuffix;
    return EscapeRemotePath(probe.c_str(), utf8, out);
}

int32_t PutOneByte(Connection& connection, std::span<const HeaderField> headers,
                   RequestTarget& probe) {
    return RunSimpleRequest(connection,
                            {u"PUT", headers, OnCertificateRequest::SendAgain,
                             Redirections::Ignored, kDropPiece, std::string_view("1", 1)},
                            probe);
}

// Whether the server refuses to replace a resource on "If-None-Match: *": the probe's name
// holds a byte now, so a conditional PUT to it must be refused with 412. A server that stores
// it anyway (or answers otherwise) is taken for one that ignores the condition.
void LearnConditionalPut(Connection& connection, RequestTarget& probe) {
    const HeaderField condition[] = {{u"Content-type", kOctetStream}, {u"If-None-Match", u"*"}};
    int32_t status = PutOneByte(connection, condition, probe);
    connection.uploadTrust.ifNoneMatch =
        status == 412 ? ConditionalPut::Honoured : ConditionalPut::Ignored;
    LogLine(status == 412 ? u"The server refuses to replace a file on If-None-Match"
                          : u"The server does not refuse to replace a file on If-None-Match");
}

// What the probe name is used for: the preliminary steps, so that the server asks for its
// credentials before the file goes; finding out how the server treats If-None-Match.
struct ProbeUse {
    bool steps;
    bool learn;
};

// Runs the probe's uses and removes what they stored. 0 lets the file go.
int32_t RunProbe(Connection& connection, const char16_t* remotePath, ProbeUse use) {
    RequestTarget probe;
    if (!ProbeTarget(remotePath, connection.utf8urls, probe)) {
        LogLine(u"No room for the probe's name beside the file: it goes without the first steps");
        if (use.learn)
            connection.uploadTrust.ifNoneMatch = ConditionalPut::Ignored;
        return 0;
    }
    bool stored = false;
    int32_t result = 0;
    if (use.steps) {
        result = ProbeSteps(connection, probe, &stored);
    } else if (use.learn) {
        const HeaderField type[] = {{u"Content-type", kOctetStream}};
        stored = StatusAccepted(PutOneByte(connection, type, probe));
    }
    if (use.learn) {
        if (result == 0 && stored)
            LearnConditionalPut(connection, probe);
        else
            connection.uploadTrust.ifNoneMatch = ConditionalPut::Ignored;
    }
    if (stored) {
        LogTwo(u"Removing the probe: ", probe);
        RunSimpleRequest(
            connection,
            {u"DELETE", {}, OnCertificateRequest::SendAgain, Redirections::Ignored, kDropPiece, {}},
            probe);
    }
    return result;
}

bool HasCredentials(const Connection& connection) {
    return connection.user[0] != 0 || connection.proxyuser[0] != 0;
}

// The preliminary steps serve where the server may still ask for credentials before it takes
// a file: on a connection with credentials until the server has taken one, and after an
// upload was refused for them. Once a file went through, the credentials are known to the
// client and a later file goes at once; should the server ask again after all, the upload
// goes once more with the steps first (see SendRefusedAgain).
bool ProbeServes(const Connection& connection) {
    const UploadTrust& trust = connection.uploadTrust;
    return connection.multistepupload != 0 && !trust.stored &&
           (trust.refused || HasCredentials(connection));
}

// Lists the folder of the connection's record anew, so that its "absent" holds again for a
// while. False when that cannot be done (the record is then dropped).
bool RefreshFolderRecord(Connection& connection) {
    FolderRecord& record = connection.folderRecord;
    std::u16string folder = record.folder;
    LogTwo(u"Listing the target folder again: ", folder.c_str());
    uint32_t asked = TickCount();
    ListingCursor* cursor = nullptr;
    if (DavListCollection(connection, folder.c_str(), &cursor) != ListingResult::Listed) {
        DropFolderRecord(record);
        return false;
    }
    std::unique_ptr<ListingCursor, decltype(&FreeListing)> owned(cursor, &FreeListing);
    uint32_t number = BeginFolderRecord(record, folder.c_str(), asked);
    FsFindData entry{};
    while (FillFindData(cursor, &entry))
        AddListedName(record, number, entry.name);
    if (cursor->skippedEntries != 0) {
        DropFolderRecord(record);
        return false;
    }
    CompleteFolderRecord(record, number);
    return true;
}

// Whether listing the target's folder again serves better than asking for the target alone:
// the record is of that folder and small, so that a folder copy into it costs one listing
// every few seconds instead of one request per file.
bool RefreshServes(const Connection& connection, const char16_t* remotePath) {
    const FolderRecord& record = connection.folderRecord;
    return record.complete && record.names.size() <= kRefreshedFolderNames &&
           IsRecordedFolderOf(record, remotePath);
}

// Whether a target to keep exists, by the cheapest way that is sure. The connection's
// record of the folder answers without a request where it knows. Else a small file relies on
// the server's own refusal of "If-None-Match: *" where the server is known to honour it
// (a refusal costs no more than the body, and no request of its own); once per connection
// the probe name finds that out, along with the steps when they are due (*probed is then
// set). Otherwise the server is asked.
Existence TargetExistence(Connection& connection, const char16_t* remotePath, int64_t size,
                          bool* probed, int32_t* probeResult) {
    Existence known = KnownExistence(connection.folderRecord, remotePath, TickCount());
    if (known == Existence::Unknown && size <= kNetWaitForContinueAbove) {
        if (connection.uploadTrust.ifNoneMatch == ConditionalPut::Untested) {
            *probed = true;
            *probeResult = RunProbe(connection, remotePath, {ProbeServes(connection), true});
            if (*probeResult != 0)
                return Existence::Unknown;
        }
        if (connection.uploadTrust.ifNoneMatch == ConditionalPut::Honoured)
            return Existence::Absent;  // as far as the PUT's condition will tell
    }
    if (known == Existence::Unknown && RefreshServes(connection, remotePath) &&
        RefreshFolderRecord(connection))
        known = KnownExistence(connection.folderRecord, remotePath, TickCount());
    if (known == Existence::Unknown)
        known = DavQueryExistence(connection, remotePath);
    if (known == Existence::Present)
        LogTwo(u"The target exists; it is replaced only when the user agrees: ", remotePath);
    return known;
}

bool RefusesCredentials(int32_t status) {
    return status == 401 || status == 407;
}

// The server asked for credentials for the file itself (a connection without credentials of
// its own, or credentials it no longer takes): the steps go first, with the questions of a
// refused request, and then the whole file once more, read anew from its start.
FileSent SendRefusedAgain(Connection& connection, const RequestTarget& url,
                          const char16_t* localName, const char16_t* remotePath, int64_t size,
                          ExistingTarget existing) {
    LogLine(
        u"The server asked for credentials for the file: sending it again after the "
        u"authentication steps");
    LocalFile file;
    if (OpenLocalFile(localName, LocalAccess::Read, LocalCreation::OpenExisting, file) !=
            LocalOpenError::None ||
        file.Size() != size)
        return {UploadFailed, 0};
    int32_t probed = RunProbe(connection, remotePath, {true, false});
    if (probed != 0)
        return {probed, 0};
    return SendFile(connection, url, file, size, existing, localName, remotePath);
}

void NoteOutcome(UploadTrust& trust, const FileSent& sent) {
    if (sent.result == UploadDone) {
        trust.stored = true;
        trust.refused = false;
    } else if (RefusesCredentials(sent.status)) {
        trust.stored = false;
        trust.refused = true;
    }
}

}  // namespace

int32_t DavUpload(Connection& connection, const char16_t* localName, const char16_t* remotePath,
                  ExistingTarget existing) {
    LogSeparator();
    LogTwo(u"File send: ", remotePath);
    RequestTarget url;
    if (!EscapeRemotePath(remotePath, connection.utf8urls, url)) {
        LogLine(u"Invalid Unicode name!");
        return UploadFailed;
    }

    LocalFile file;
    LocalOpenError opened =
        OpenLocalFile(localName, LocalAccess::Read, LocalCreation::OpenExisting, file);
    if (opened != LocalOpenError::None) {
        if (opened == LocalOpenError::NotRegular)
            LogTwo(u"Not a regular file, so not copied to or from: ", localName);
        return UploadLocalFailed;
    }
    int64_t size = file.Size();
    if (size < 0)
        return UploadLocalFailed;

    bool probed = false;
    int32_t probeResult = 0;
    if (existing == ExistingTarget::Keep) {
        Existence target = TargetExistence(connection, remotePath, size, &probed, &probeResult);
        if (probeResult != 0)
            return probeResult;
        if (target != Existence::Absent)
            return target == Existence::Present ? UploadTargetExists : UploadFailed;
    }
    if (!probed && ProbeServes(connection)) {
        probed = true;
        // A target to keep will want the condition's answer once the folder's record no
        // longer knows; finding it out now costs one request more.
        bool learn = existing == ExistingTarget::Keep &&
                     connection.uploadTrust.ifNoneMatch == ConditionalPut::Untested;
        int32_t result = RunProbe(connection, remotePath, {true, learn});
        if (result != 0)
            return result;
    }
    FileSent sent = SendFile(connection, url, file, size, existing, localName, remotePath);
    NoteOutcome(connection.uploadTrust, sent);
    if (RefusesCredentials(sent.status) && !probed && connection.multistepupload != 0) {
        file.Close();
        sent = SendRefusedAgain(connection, url, localName, remotePath, size, existing);
        NoteOutcome(connection.uploadTrust, sent);
    }
    return sent.result;
}

Existence DavQueryExistence(Connection& connection, const char16_t* remotePath) {
    LogSeparator();
    LogTwo(u"Target check: ", remotePath);
    RequestTarget url;
    if (!EscapeRemotePath(remotePath, connection.utf8urls, url)) {
        LogLine(u"Invalid Unicode name!");
        return Existence::Unknown;
    }
    Exchange exchange(connection);
    exchange.AddHeader(u"Depth", u"0");
    int32_t status = 0;
    if (exchange.Open(u"PROPFIND", url, HttpVersion::Http11, RequestKind::Read) &&
        exchange.Send(nullptr, 0, OnCertificateRequest::SendAgain) == RequestDone) {
        status = exchange.Status();
        DropAnswer(exchange, status, kSecondStepDropPiece);
    }
    if (status == 404)
        return Existence::Absent;
    if (status == 207 || status == 200)
        return Existence::Present;
    LogLine(
        u"Not uploaded: the server did not tell whether the target exists, and an "
        u"existing file is never replaced without the user's consent");
    return Existence::Unknown;
}

}  // namespace vodarezazuv
