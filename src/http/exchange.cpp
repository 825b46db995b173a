#include "http/exchange.h"

#include <memory>
#include <new>

#include "host/host_channel.h"
#include "http/auth.h"
#include "http/busy_server.h"
#include "http/error_dialog.h"
#include "http/errors.h"
#include "platform/clock.h"
#include "platform/user_interface.h"
#include "util/bounded_text.h"

namespace vodarezazuv {

namespace {

// SendRequestEx: the body follows through WriteRequestBody.
constexpr uint32_t kSendBodyFollows = 8;
// A later line of a name replaces an earlier one (Content-Length of the upload steps).
constexpr uint32_t kAddOrReplace = kNetAddHeaderAdd | kNetAddHeaderReplace;

// A request is sent at most this many times while the user resolves its problems through
// the error dialog or a client certificate.
constexpr int32_t kMaxSends = 5;

// The answer of a refusal is short; it is read before the request goes again.
constexpr uint32_t kRefusalDropPiece = 512;

// A Retry-After value is a number of seconds or an HTTP date (29 characters).
constexpr size_t kRetryAfterLimit = 63;

constexpr int32_t kStatusServerRefused = 401;
constexpr int32_t kStatusProxyRefused = 407;

// The proxy's Basic line of the caller's headers goes: the request carries the line of the
// credentials it is sent with instead.
void RemoveProxyLine(std::u16string& headers) {
    size_t start = 0;
    while (start < headers.size()) {
        size_t end = headers.find(u"\r\n", start);
        size_t next = end == std::u16string::npos ? headers.size() : end + 2;
        if (StartsWithAsciiNoCase(headers.c_str() + start, u"Proxy-Authorization:"))
            headers.erase(start, next - start);
        else
            start = next;
    }
}

// The proxy's Basic line of the connection's credentials; empty without a proxy user.
std::u16string ProxyLine(const Connection& connection) {
    char16_t line[kHeaderLimit + 1] = u"";
    AddProxyBasicHeader(line, connection.proxyuser, connection.proxypassword, kHeaderLimit);
    std::u16string text(line);
    WipeWide(line, WideLength(line));
    return text;
}

void LogHeadersTooLong() {
    LogLine(u"Request headers too long: not sent");
}

void SetTextOption(NetHandle handle, uint32_t option, const char16_t* text) {
    NetSetOption(handle, option, text, static_cast<uint32_t>(WideLength(text) + 1));
}

bool ErrorDialogResolves(uint32_t error) {
    switch (error) {
        case kNetErrorIncorrectPassword:
        case kNetErrorCertDateInvalid:
        case kNetErrorCertCnInvalid:
        case kNetErrorHttpToHttpsRedirect:
        case kNetErrorInvalidCa:
        case kNetErrorRetryDialog:
        case kNetErrorSecCertErrors:
        case kNetErrorSecCertNoRev:
        case kNetErrorSecCertRevFailed:
        case kNetErrorRedirectNeedsConfirmation:
        case kNetErrorSecCertRevoked:
            return true;
        default:
            return false;
    }
}

}  // namespace

Exchange::Exchange(Connection& connection, size_t headerLimit)
    : connection_(connection),
      scope_(connection, context_),
      bodyProgress_(TickCount()),
      headers_(headerLimit) {
    SetProxyCredentials(connection.connectHandle, connection.proxyuser, connection.proxypassword);
}

Exchange::~Exchange() {
    WaitForCloser();
    Close();
}

int32_t Exchange::Track(int32_t result) {
    if (result == RequestAborted) {
        // The primitive closed the request; nothing may touch that handle again.
        aborted_ = true;
        target_.handle.store(nullptr);
    }
    return result;
}

bool Exchange::Open(const char16_t* method, const char16_t* object, HttpVersion version,
                    RequestKind kind) {
    Close();
    aborted_ = false;
    statusLogged_ = false;
    proxyLineKept_ = false;
    uint32_t flags = connection_.requestFlags |
                     (kind == RequestKind::Read ? kReadRequestFlags : kWriteRequestFlags);
    NetHandle request =
        OpenRequest(connection_.connectHandle, method, object,
                    version == HttpVersion::Http10 ? u"HTTP/1.0" : u"HTTP/1.1", flags, context_);
    target_.handle.store(request);
    return request != nullptr;
}

int32_t Exchange::SendOnce(const void* body, uint32_t bodyLength) {
    statusLogged_ = false;
    const char16_t* headers = sendHeaders_.empty() ? nullptr : sendHeaders_.c_str();
    return Track(SendRequest(request(), headers, static_cast<uint32_t>(sendHeaders_.size()), body,
                             bodyLength, context_));
}

void Exchange::AddHeader(std::u16string_view name, std::u16string_view value) {
    headers_.Add(name, value);
}

// The headers of the sends: those added, then the proxy's line unless the request keeps it.
bool Exchange::ComposeSendHeaders() {
    HeaderLines all = headers_;
    if (!proxyLineKept_)
        all.AddLine(ProxyLine(connection_));
    if (!all.fits()) {
        LogHeadersTooLong();
        return false;
    }
    sendHeaders_ = all.text();
    return true;
}

bool Exchange::KeepHeaders() {
    if (!ComposeSendHeaders())
        return false;
    if (!sendHeaders_.empty())
        NetAddRequestHeaders(request(), sendHeaders_.c_str(), UINT32_MAX, kAddOrReplace);
    sendHeaders_.clear();
    headers_.Clear();
    proxyLineKept_ = true;
    return true;
}

int32_t Exchange::Send(const void* body, uint32_t bodyLength, OnCertificateRequest onCertificate) {
    if (!ComposeSendHeaders())
        return RequestFailed;
    return SendComposed(body, bodyLength, onCertificate);
}

int32_t Exchange::SendWithRecovery(const void* body, uint32_t bodyLength) {
    if (!ComposeSendHeaders()) {
        Close();
        return RequestFailed;
    }
    return SendWithRecoveryComposed(body, bodyLength);
}

int32_t Exchange::SendComposed(const void* body, uint32_t bodyLength,
                               OnCertificateRequest onCertificate) {
    for (;;) {
        int32_t sent = SendOnce(body, bodyLength);
        if (sent == RequestFailed && context_.lastError == kNetErrorClientAuthCertNeeded) {
            SelectClientCertificate(connection_, request());
            if (onCertificate == OnCertificateRequest::SendAgain)
                sent = SendOnce(body, bodyLength);
        }
        if (sent != RequestDone)
            return sent;
        Refusal refusal = AnswerRefusal();
        if (refusal == Refusal::SendAgain)
            continue;
        if (refusal == Refusal::Aborted)
            return RequestAborted;
        Busy busy = AwaitBusyServer();
        if (busy != Busy::SendAgain)
            return busy == Busy::Aborted ? RequestAborted : sent;
    }
}

int32_t Exchange::SendWithRecoveryComposed(const void* body, uint32_t bodyLength) {
    int32_t recoveries = 0;
    for (;;) {
        int32_t result = SendOnce(body, bodyLength);
        if (result == RequestDone) {
            Refusal refusal = AnswerRefusal();
            if (refusal == Refusal::SendAgain)
                continue;
            if (refusal == Refusal::Aborted)
                return RequestAborted;
            Busy busy = AwaitBusyServer();
            if (busy == Busy::SendAgain)
                continue;
            return busy == Busy::Aborted ? RequestAborted : result;
        }
        if (result != RequestFailed)
            return result;
        uint32_t error = context_.lastError;
        if (ErrorDialogResolves(error)) {
            DefaultBeep();
            uint32_t answer = RequestErrorDialog(
                request(), error,
                kErrorDialogFilterForErrors | kErrorDialogChangeOptions | kErrorDialogGenerateData);
            if (answer == kNetErrorCancelled) {
                declined_ = true;
                break;
            }
            if (error == kNetErrorSecCertNoRev || error == kNetErrorSecCertRevFailed)
                AddSecurityFlags(request(), kNetSecurityIgnoreRevocation);
        } else if (error == kNetErrorClientAuthCertNeeded) {
            SelectClientCertificate(connection_, request());
        } else {
            ReportError(kSendFailedPrefix, error);
            break;
        }
        if (++recoveries == kMaxSends)
            break;
    }
    Close();
    return RequestFailed;
}

Exchange::Refusal Exchange::AnswerRefusal() {
    int32_t status = PeekStatus();
    KeepTaken(status);
    if (status != kStatusServerRefused && status != kStatusProxyRefused)
        return Refusal::Stands;
    CredentialsFor who =
        status == kStatusProxyRefused ? CredentialsFor::Proxy : CredentialsFor::Server;
    // The refusal is in the log whatever the user answers, once.
    Status();
    statusLogged_ = true;
    if (!AskRefusedCredentials(connection_, who)) {
        declined_ = true;
        return Refusal::Stands;
    }
    DropBody(kRefusalDropPiece);
    if (aborted_)
        return Refusal::Aborted;
    UseCredentials(who);
    (who == CredentialsFor::Server ? enteredServer_ : enteredProxy_) = true;
    return Refusal::SendAgain;
}

Exchange::Busy Exchange::AwaitBusyServer() {
    int32_t status = PeekStatus();
    if (!StatusAsksToRetry(status))
        return Busy::Answer;
    char16_t value[kRetryAfterLimit + 1] = u"";
    char narrow[kRetryAfterLimit + 1] = "";
    if (ResponseHeader(u"Retry-After", value, kRetryAfterLimit)) {
        // Seconds and dates are ASCII; anything else is no value either form reads.
        size_t i = 0;
        for (; value[i] != 0; ++i)
            narrow[i] = value[i] < 0x80 ? static_cast<char>(value[i]) : '?';
        narrow[i] = 0;
    }
    BusyPlan plan = PlanBusyRetry(narrow, busyRetries_, busyWaited_, CurrentFileTime());
    Status();
    statusLogged_ = true;
    char16_t line[160];
    if (plan.verdict == BusyVerdict::GiveUp) {
        FormatWide(line, 159, u"Server still busy (%d) after %d more tries: giving up",
                   {status, busyRetries_});
        LogLine(line);
        return Busy::Answer;
    }
    if (plan.verdict == BusyVerdict::WaitTooLong) {
        FormatWide(line, 159,
                   u"Server busy (%d) asks to wait %d s, longer than this plugin waits (at "
                   u"most %d s in all): giving up",
                   {status, static_cast<int32_t>(plan.waitSeconds),
                    static_cast<int32_t>(kBusyWaitBudgetSeconds)});
        LogLine(line);
        return Busy::Answer;
    }
    FormatWide(line, 159, u"Server busy (%d), trying again in %d s",
               {status, static_cast<int32_t>(plan.waitSeconds)});
    LogLine(line);
    DropBody(kRefusalDropPiece);
    if (aborted_)
        return Busy::Aborted;
    if (WaitForBusyServer(plan.waitSeconds) == BusyWait::Aborted) {
        LogLine(u"Waiting for the busy server aborted");
        Close();
        aborted_ = true;
        return Busy::Aborted;
    }
    ++busyRetries_;
    busyWaited_ += plan.waitSeconds;
    return Busy::SendAgain;
}

bool Exchange::ResponseHeader(const char16_t* name, char16_t* value, size_t capacity) const {
    CopyBoundedW(value, name, capacity);
    auto length = static_cast<uint32_t>((capacity + 1) * sizeof(char16_t));
    if (!NetQueryInfo(request(), kNetQueryCustom, value, &length, nullptr))
        return false;
    value[capacity] = 0;
    return true;
}

// Credentials the user entered count as taken once an answer no longer refuses them: a
// proxy's by any answer but 407, a server's by any that neither refuses them nor comes from
// the proxy.
void Exchange::KeepTaken(int32_t status) {
    if (enteredProxy_ && status != kStatusProxyRefused) {
        enteredProxy_ = false;
        KeepAcceptedCredentials(connection_, connection_.name.c_str(),
                                connection_.settingsPath.c_str(), CredentialsFor::Proxy);
    }
    if (enteredServer_ && status != kStatusServerRefused && status != kStatusProxyRefused) {
        enteredServer_ = false;
        KeepAcceptedCredentials(connection_, connection_.name.c_str(),
                                connection_.settingsPath.c_str(), CredentialsFor::Server);
    }
}

// The connection's new credentials go to the request, which is sent again, and to the
// connect handle, whose later requests carry them.
void Exchange::UseCredentials(CredentialsFor who) {
    if (who == CredentialsFor::Server) {
        for (NetHandle handle : {request(), connection_.connectHandle}) {
            SetTextOption(handle, kNetOptionUsername, connection_.user);
            SetTextOption(handle, kNetOptionPassword, connection_.password);
        }
        return;
    }
    for (NetHandle handle : {request(), connection_.connectHandle}) {
        SetTextOption(handle, kNetOptionProxyUsername, connection_.proxyuser);
        SetTextOption(handle, kNetOptionProxyPassword, connection_.proxypassword);
    }
    // The Basic line of the old credentials goes, from the headers of the send and from those
    // kept with the request; without a proxy user there is none.
    RemoveProxyLine(sendHeaders_);
    char16_t line[kHeaderLimit + 1] = u"";
    AddProxyBasicHeader(line, connection_.proxyuser, connection_.proxypassword, kHeaderLimit);
    if (line[0] != 0)
        NetAddRequestHeaders(request(), line, UINT32_MAX, kAddOrReplace);
    else
        NetAddRequestHeaders(request(), u"Proxy-Authorization:", UINT32_MAX, kNetAddHeaderReplace);
    WipeWide(line, WideLength(line));
}

int32_t Exchange::StartBody(const NetBuffers* in) {
    statusLogged_ = false;
    int32_t started = Track(SendRequestEx(request(), in, kSendBodyFollows, context_));
    if (started == RequestFailed && context_.lastError == kNetErrorClientAuthCertNeeded) {
        SelectClientCertificate(connection_, request());
        started = Track(SendRequestEx(request(), in, kSendBodyFollows, context_));
    }
    return started;
}

int32_t Exchange::WriteBody(const void* data, uint32_t count, uint32_t* written) {
    return Track(WriteRequestBody(request(), data, count, written, context_));
}

int32_t Exchange::EndBody() {
    return Track(EndRequest(request(), context_));
}

int32_t Exchange::Status(ChunkedCheck check) {
    if (statusLogged_)
        return PeekStatus();
    return ReadResponseStatus(
        request(), connection_.detailedlog != 0 ? HeaderLog::Detailed : HeaderLog::StatusOnly,
        check);
}

int32_t Exchange::Read(void* destination, uint32_t size, uint32_t* read) {
    return Track(ReadResponse(request(), destination, size, read, context_));
}

int32_t Exchange::ReadAsking(void* destination, uint32_t size, uint32_t* read) {
    int32_t result = Read(destination, size, read);
    // Only while bytes come: the end of the body is no time to stop it.
    if (result == RequestDone && *read != 0 && bodyProgress_.HostAborts(context_.percentDone)) {
        NetHandle aborted = target_.handle.exchange(nullptr);
        if (aborted != nullptr)
            CloseAbortedRequest(aborted);
        aborted_ = true;
        *read = 0;
        result = RequestAborted;
    }
    return result;
}

void Exchange::DropBody(uint32_t piece) {
    std::unique_ptr<char[]> block(new (std::nothrow) char[piece]);
    if (!block)
        return;
    uint64_t total = 0;
    uint32_t read = 0;
    while (request() != nullptr && total < kDrainLimit &&
           ReadAsking(block.get(), piece, &read) == RequestDone && read != 0) {
        total += read;
    }
}

void Exchange::Close() {
    NetHandle request = target_.handle.exchange(nullptr);
    if (request != nullptr)
        NetCloseHandle(request);
}

void Exchange::CloseSoonFromAnotherThread() {
    if (closer_)
        return;
    try {
        closer_.emplace(target_);
    } catch (...) {
        // No thread to be had: the request is closed from here, which ends the transfer as
        // well, only without the grace of the closer's 100 ms.
        Close();
    }
}

void Exchange::WaitForCloser() {
    if (closer_)
        closer_->Join();
}

}  // namespace vodarezazuv
