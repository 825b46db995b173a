// Sending the HTTP client's requests and passing their bodies between the callers' threads
// and each connect's transfer thread.
#include <curl/curl.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <optional>

#include "platform/codepage.h"
#include "platform/http_client.h"
#include "platform/linux/http_client_support.h"
#include "platform/linux/http_errors.h"
#include "platform/linux/http_objects.h"
#include "platform/linux/http_tls.h"
#include "platform/linux/http_worker.h"
#include "platform/native_path.h"
#include "platform/portable/utf8_text.h"

namespace vodarezazuv {

using namespace client;
// --- Sending -------------------------------------------------------------------------

namespace {

// The value of an option for a request: its own, else its connect's, else its session's.
template <typename T>
std::optional<T> ResolveLocked(Request& request, std::optional<T> net::Options::*field) {
    for (Object* at = &request; at != nullptr; at = at->parent.get()) {
        std::lock_guard lock(at->mutex);
        if ((at->options.*field).has_value())
            return at->options.*field;
    }
    return std::nullopt;
}

bool HasHeader(const std::vector<net::RequestHeader>& headers, std::string_view name) {
    return std::any_of(headers.begin(), headers.end(),
                       [&](const net::RequestHeader& h) { return SameName(h.name, name); });
}

// The header lines of an exchange: Proxy-* lines for the proxy alone; Content-Length is
// libcurl's, from the body. libcurl's own "Accept: */*" is left out, as WinINet sends no
// Accept line unless asked to.
void SplitHeaders(const Request& request, net::TransferSettings& settings) {
    for (const net::RequestHeader& header : request.headers) {
        if (SameName(header.name, "Content-Length"))
            continue;
        std::string line = header.name + ": " + header.value;
        bool forProxy = header.name.size() > 6 && SameName(header.name.substr(0, 6), "Proxy-");
        (forProxy ? settings.proxyHeaders : settings.serverHeaders).push_back(line);
    }
    if (!HasHeader(request.headers, "Accept"))
        settings.serverHeaders.push_back("Accept:");
    if (settings.http10 && (request.flags & kNetFlagKeepConnection) &&
        !HasHeader(request.headers, "Connection"))
        settings.serverHeaders.push_back("Connection: Keep-Alive");
}

// Everything from the handles that the exchange needs, read under their locks.
net::TransferSettings Snapshot(Request& request) {
    net::TransferSettings settings;
    Connect& connect = request.connect();
    auto& session = static_cast<Session&>(*connect.parent);
    settings.agent = session.agent;
    settings.accessType = session.accessType;
    settings.proxy = session.proxy;
    settings.proxyBypass = session.proxyBypass;
    settings.user = ResolveLocked(request, &net::Options::user).value_or(connect.user);
    settings.password = ResolveLocked(request, &net::Options::password).value_or(connect.password);
    settings.preemptiveBasic = connect.basicAccepted.load();
    settings.proxyUser = ResolveLocked(request, &net::Options::proxyUser).value_or("");
    settings.proxyPassword = ResolveLocked(request, &net::Options::proxyPassword).value_or("");
    settings.connectTimeoutMs = ResolveLocked(request, &net::Options::connectTimeoutMs)
                                    .value_or(net::kDefaultConnectTimeoutMs);
    settings.receiveTimeoutMs = ResolveLocked(request, &net::Options::receiveTimeoutMs)
                                    .value_or(net::kDefaultReceiveTimeoutMs);
    settings.trustedCaFile = ResolveLocked(request, &net::Options::trustedCaFile).value_or("");
    settings.secure = connect.secure || (request.flags & kNetFlagSecure) != 0;
    settings.pinned = settings.secure && connect.tls->HasPins();
    std::lock_guard lock(request.mutex);
    settings.method = request.method;
    settings.http10 = request.http10;
    settings.url = (settings.secure ? "https://" : "http://") + connect.server + ":" +
                   std::to_string(connect.port) + request.object;
    settings.clientCertPath = request.clientCertPath;
    settings.clientCertIsPkcs12 = request.clientCertIsPkcs12;
    SplitHeaders(request, settings);
    return settings;
}

// Starts a new exchange on the request, replacing the state of the last one.
bool BeginExchange(const std::shared_ptr<Request>& request, net::TransferSettings settings,
                   Pending pending, std::string body, int64_t declared) {
    {
        std::lock_guard lock(request->mutex);
        if (request->closed)
            return Fail(kNetErrorInvalidHandle);
        if (request->exchange.pending != Pending::None)
            return Fail(kNetErrorIncorrectHandleState);
        uint64_t generation = request->exchange.generation + 1;
        request->exchange = Exchange{};
        Exchange& exchange = request->exchange;
        exchange.generation = generation;
        exchange.pending = pending;
        exchange.streaming = pending == Pending::SendEx;
        exchange.fixedBody = std::move(body);
        exchange.uploadDeclared = declared;
        settings.generation = generation;
        settings.withBody = declared >= 0 || exchange.streaming;
        settings.bodyLength = declared;
        // libcurl waits for "100 Continue" before every body unless told otherwise.
        if (settings.withBody && declared >= 0 && declared <= kNetWaitForContinueAbove &&
            !HasHeader(request->headers, "Expect"))
            settings.serverHeaders.push_back("Expect:");
    }
    request->connect().worker->Post([request, settings = std::move(settings)](net::Worker& worker) {
        worker.Start(request, settings);
    });
    return Fail(kNetErrorIoPending);
}

bool SendsEmptyBody(const std::string& method) {
    return method == "PUT" || method == "POST";
}

}  // namespace

bool NetSendRequest(NetHandle handle, const char16_t* headers, uint32_t headersLength,
                    const void* optional, uint32_t optionalLength) {
    auto request = Lookup<Request>(handle, Kind::Request);
    if (!request)
        return false;
    if (headers != nullptr && headersLength != 0) {
        std::lock_guard lock(request->mutex);
        if (!AddHeaders(*request, Ansi(headers, headersLength),
                        kNetAddHeaderAdd | kNetAddHeaderReplace))
            return false;
    }
    net::TransferSettings settings = Snapshot(*request);
    std::string body;
    if (optional != nullptr)
        body.assign(static_cast<const char*>(optional), optionalLength);
    bool withBody = optional != nullptr || SendsEmptyBody(settings.method);
    int64_t declared = withBody ? static_cast<int64_t>(body.size()) : -1;
    return BeginExchange(request, std::move(settings), Pending::Send, std::move(body), declared);
}

bool NetSendRequestEx(NetHandle handle, const NetBuffers* in, NetBuffers*, uint32_t,
                      uintptr_t context) {
    auto request = Lookup<Request>(handle, Kind::Request);
    if (!request)
        return false;
    int64_t declared = -1;
    {
        std::lock_guard lock(request->mutex);
        if (context != 0)
            request->context = context;
        for (const net::RequestHeader& header : request->headers) {
            if (SameName(header.name, "Content-Length"))
                declared = ParseLength(header.value);
        }
    }
    if (declared < 0 && in != nullptr)
        declared = in->bufferTotal;
    net::TransferSettings settings = Snapshot(*request);
    return BeginExchange(request, std::move(settings), Pending::SendEx, std::string(), declared);
}

// --- Bodies --------------------------------------------------------------------------

namespace {

void ResumeIfPaused(const std::shared_ptr<Request>& request, bool paused) {
    if (paused)
        request->connect().worker->Post(
            [request](net::Worker& worker) { worker.Resume(*request); });
}

bool AnsweredEarly(const Exchange& exchange) {
    return exchange.done || (exchange.finalHeaders && exchange.response.status >= 300);
}

}  // namespace

bool NetWriteFile(NetHandle handle, const void* data, uint32_t count, uint32_t* written) {
    auto request = Lookup<Request>(handle, Kind::Request);
    if (!request)
        return false;
    if (written != nullptr)
        *written = 0;
    if (data == nullptr && count > 0)
        return Fail(kNetErrorInvalidParameter);
    bool paused;
    bool pending;
    {
        std::lock_guard lock(request->mutex);
        Exchange& exchange = request->exchange;
        if (exchange.pending != Pending::None || !exchange.streaming || exchange.uploadEnded)
            return Fail(kNetErrorIncorrectHandleState);
        if (exchange.done && exchange.doneError != 0)
            return Fail(exchange.doneError);
        // More than the declared length is the caller's mistake, also when the server has
        // answered already (checked first, so the answer's timing does not decide).
        if (exchange.uploadDeclared >= 0 &&
            exchange.uploadAccepted + count > static_cast<uint64_t>(exchange.uploadDeclared))
            return Fail(kNetErrorInvalidParameter);
        if (AnsweredEarly(exchange)) {  // dropped, yet counted against the declared length
            exchange.uploadAccepted += count;
            if (written != nullptr)
                *written = count;
            return Succeed();
        }
        size_t now = exchange.upload.Append(static_cast<const char*>(data), count);
        if (now == 0 && count > 0 && exchange.upload.size() == 0)
            return Fail(kNetErrorNotEnoughMemory);  // no ring for the body
        exchange.uploadAccepted += count;
        pending = now < count;
        bool wholeBody = exchange.uploadDeclared >= 0 &&
                         exchange.uploadAccepted == static_cast<uint64_t>(exchange.uploadDeclared);
        paused = exchange.sendPaused &&
                 (pending || wholeBody || exchange.upload.size() >= net::kUploadResumeLevel);
        if (pending) {
            exchange.pending = Pending::Write;
            exchange.writeData = static_cast<const char*>(data) + now;
            exchange.writeLeft = count - static_cast<uint32_t>(now);
            exchange.writeTotal = count;
            exchange.writeCount = written;
        } else if (written != nullptr) {
            *written = count;
        }
    }
    // Decided under the lock: once unlocked, the transfer thread may complete the write.
    ResumeIfPaused(request, paused);
    return pending ? Fail(kNetErrorIoPending) : Succeed();
}

bool NetEndRequest(NetHandle handle, NetBuffers*, uint32_t, uintptr_t context) {
    auto request = Lookup<Request>(handle, Kind::Request);
    if (!request)
        return false;
    bool paused = false;
    bool shortBody = false;
    uint32_t error = 0;
    bool pending = false;
    {
        std::lock_guard lock(request->mutex);
        Exchange& exchange = request->exchange;
        if (exchange.pending != Pending::None || !exchange.streaming || exchange.uploadEnded)
            return Fail(kNetErrorIncorrectHandleState);
        if (context != 0)
            request->context = context;
        exchange.uploadEnded = true;
        paused = exchange.sendPaused;
        // A body shorter than declared would leave the server waiting for the rest.
        shortBody = !AnsweredEarly(exchange) && exchange.uploadDeclared >= 0 &&
                    exchange.uploadAccepted < static_cast<uint64_t>(exchange.uploadDeclared);
        if (shortBody) {
            error = kNetErrorConnectionAborted;
        } else if (exchange.finalHeaders || exchange.done) {
            error = exchange.finalHeaders ? 0 : exchange.doneError;
        } else {
            exchange.pending = Pending::End;
            pending = true;
        }
    }
    if (shortBody) {
        request->connect().worker->Post(
            [request](net::Worker& worker) { worker.Abort(*request, kNetErrorConnectionAborted); });
        return Fail(error);
    }
    ResumeIfPaused(request, paused);
    if (pending)
        return Fail(kNetErrorIoPending);
    return error == 0 ? Succeed() : Fail(error);
}

namespace {

// A read into the caller's buffers description, or (buffers nullptr) into the request's
// own one for the plain form, whose count goes to *count.
bool ReadBody(NetHandle handle, NetBuffers* buffers, void* buffer, uint32_t size, uint32_t* count,
              uintptr_t context) {
    auto request = Lookup<Request>(handle, Kind::Request);
    if (!request)
        return false;
    if (buffers != nullptr ? buffers->buffer == nullptr && buffers->bufferLength > 0
                           : buffer == nullptr && size > 0)
        return Fail(kNetErrorInvalidParameter);
    bool paused;
    uint32_t error = 0;
    bool pending = false;
    {
        std::lock_guard lock(request->mutex);
        Exchange& exchange = request->exchange;
        if (exchange.pending != Pending::None || exchange.generation == 0)
            return Fail(kNetErrorIncorrectHandleState);
        if (context != 0)
            request->context = context;
        if (buffers == nullptr) {
            exchange.plainRead =
                NetBuffers{sizeof(NetBuffers), nullptr, nullptr, 0, 0, buffer, size, 0, 0, 0};
            buffers = &exchange.plainRead;
        }
        exchange.readFilled = 0;
        if (net::CompleteRead(exchange, *buffers, error, net::ReadCompletion::AnyPresent)) {
            if (count != nullptr)
                *count = buffers->bufferLength;
        } else {
            exchange.pending = Pending::Read;
            exchange.readBuffers = buffers;
            exchange.readCount = count;
            pending = true;
        }
        paused = exchange.recvPaused && exchange.download.size() <= net::kDownloadResumeLevel;
    }
    ResumeIfPaused(request, paused);
    if (pending)
        return Fail(kNetErrorIoPending);
    return error == 0 ? Succeed() : Fail(error);
}

}  // namespace

bool NetReadFileEx(NetHandle handle, NetBuffers* buffers, uint32_t, uintptr_t context) {
    if (buffers == nullptr)
        return Fail(kNetErrorInvalidParameter);
    return ReadBody(handle, buffers, nullptr, 0, nullptr, context);
}

bool NetReadFile(NetHandle handle, void* buffer, uint32_t size, uint32_t* read) {
    if (read != nullptr)
        *read = 0;
    return ReadBody(handle, nullptr, buffer, size, read, 0);
}

}  // namespace vodarezazuv
