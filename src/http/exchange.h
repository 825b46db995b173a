// One request sequence of an operation on an open connection: the request context and its
// scope, the proxy's credentials, one request at a time, and the ways of sending, reading
// and closing it that every operation shares. Each WebDAV method is a few lines over it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "http/connection.h"
#include "http/header_lines.h"
#include "http/request.h"
#include "http/response.h"
#include "settings/refused_credentials.h"
#include "util/bounded_text.h"

namespace vodarezazuv {

// Reads (PROPFIND, GET) and changes of the server (PUT, MKCOL, MOVE, COPY, DELETE) carry
// different request flags on top of the connection's.
enum class RequestKind { Read, Write };

// GET goes out as HTTP/1.0, everything else as HTTP/1.1.
enum class HttpVersion { Http10, Http11 };

// What a request does when the server asks for a client certificate (12044): the configured
// certificate is attached either way; then the request is sent once more, or the exchange
// fails and a later attempt of the user's carries it.
enum class OnCertificateRequest { SendAgain, Fail };

class Exchange {
  public:
    // Begins the request context and gives the client the proxy's credentials. The headers
    // of a request take at most headerLimit characters, the proxy's line included.
    explicit Exchange(Connection& connection, size_t headerLimit = kHeaderLimit);
    // Closes a request still open and gives the connect handle back, however the operation
    // leaves.
    ~Exchange();
    Exchange(const Exchange&) = delete;
    Exchange& operator=(const Exchange&) = delete;

    Connection& connection() const { return connection_; }
    RequestContext& context() { return context_; }
    // The open request, or nullptr.
    NetHandle request() const { return target_.handle.load(); }
    // The user aborted a wait and the request is closed already; it is not touched again.
    bool aborted() const { return aborted_; }

    // Opens a request for method and the escaped object (closing any earlier one). False when
    // no handle results; context().lastError tells why.
    bool Open(const char16_t* method, const char16_t* object, HttpVersion version,
              RequestKind kind);

    // Adds a header to every later send of the exchange, also of a request it opens anew (a
    // redirection). The proxy's Basic line is the exchange's own: it follows the headers
    // added. A header that does not fit within the limit makes the sends fail ("Request
    // headers too long: not sent").
    void AddHeader(std::u16string_view name, std::u16string_view value);

    // The headers added so far go to the open request, with the proxy's line, and stay with
    // it for every later send (a body in blocks takes its headers so); they are not added to
    // later sends again. False when they do not fit (logged as above).
    [[nodiscard]] bool KeepHeaders();

    // Sends the request with the headers added (and the proxy's line) and an optional
    // body. Result of the primitive (RequestDone, RequestFailed, RequestAborted). An answer
    // that refuses the credentials (401 the server's, 407 the proxy's) is logged and the user
    // is asked for new ones: the request goes again with them, as long as the user answers.
    // Once taken they are kept where the user keeps that password (see
    // KeepAcceptedCredentials); after a cancel the refusal is the answer. A busy server's
    // answer (423, 429, 503; see busy_server.h) is logged and the request goes again after
    // the wait, which the user may abort (RequestAborted); the answer after the last try
    // stands. The body given here is small and goes whole with every send, so sending it
    // again is safe (a body in blocks, StartBody, is never sent again).
    int32_t Send(const void* body, uint32_t bodyLength, OnCertificateRequest onCertificate);

    // Sends (with an optional body, which goes again with every send) and recovers from what
    // the user can resolve: a certificate problem or a wrong password through the error
    // dialog, a client certificate the server asks for (at most five sends for these),
    // credentials refused by status and a busy server as Send does. A failure the user cannot
    // resolve is reported ("HttpSendRequest failed: "). On failure the request is closed.
    int32_t SendWithRecovery(const void* body = nullptr, uint32_t bodyLength = 0);
    // The user answered a question of a send with no (a certificate not accepted, credentials
    // not entered). That answer stands for the whole command: an operation that would try
    // once more does not, so the user is not asked the same question again.
    bool declined() const { return declined_; }

    // A body that follows in blocks: its start (a client certificate as with SendAgain), the
    // blocks, its end. Results of the primitives. A busy server's answer to it is not sent
    // again: by then the body went partly or whole to a server that may have stored it (a
    // proxy's 503 after the server took the file), and a second PUT would replace that with
    // If-None-Match refusing it as someone else's file, or send a large file twice unasked.
    int32_t StartBody(const NetBuffers* in);
    int32_t WriteBody(const void* data, uint32_t count, uint32_t* written);
    int32_t EndBody();

    // The status of the answer; the log gets the request line and the status line, and with
    // the connection's detailedlog both sides' headers.
    int32_t Status(ChunkedCheck check = ChunkedCheck::Off);

    // The status of the answer without a line in the log (Status() logs it afterwards).
    int32_t PeekStatus() const { return PeekResponseStatus(request()); }

    // The value of the answer's header name, cut to capacity characters; false when the
    // answer has none.
    bool ResponseHeader(const char16_t* name, char16_t* value, size_t capacity) const;

    // Reads up to size body bytes; *read is 0 at the end and on failure.
    int32_t Read(void* destination, uint32_t size, uint32_t* read);

    // Reads as Read does and asks the host as a wait does, counted from the exchange's start:
    // a body that keeps arriving never lets one wait last long enough to ask. An abort answer
    // closes the request (RequestAborted).
    int32_t ReadAsking(void* destination, uint32_t size, uint32_t* read);

    // Reads a body nobody wants and drops it, in pieces of piece bytes (as ReadAsking does):
    // so that the connection can be used again, but only up to kDrainLimit, since a server
    // may send without end.
    void DropBody(uint32_t piece);

    // Closes the request (unless an abort closed it).
    void Close();

    // The user aborted while a body is written: a thread of its own closes the request 100 ms
    // from now, which ends a write that waits for the server. When no thread can be had, the
    // request is closed at once. The exchange waits for that thread before it goes.
    void CloseSoonFromAnotherThread();
    // Waits until that thread has closed the request.
    void WaitForCloser();

  private:
    // What becomes of an answer that may refuse the credentials.
    enum class Refusal { Stands, SendAgain, Aborted };
    // What becomes of an answer that may come from a busy server.
    enum class Busy { Answer, SendAgain, Aborted };

    int32_t Track(int32_t result);
    bool ComposeSendHeaders();
    int32_t SendComposed(const void* body, uint32_t bodyLength, OnCertificateRequest onCertificate);
    int32_t SendWithRecoveryComposed(const void* body, uint32_t bodyLength);
    int32_t SendOnce(const void* body, uint32_t bodyLength);
    Refusal AnswerRefusal();
    Busy AwaitBusyServer();
    void KeepTaken(int32_t status);
    void UseCredentials(CredentialsFor who);

    Connection& connection_;
    RequestContext context_;
    RequestContextScope scope_;
    AbortTarget target_;  // the request; the closer thread may take it
    std::optional<AbortCloser> closer_;
    ProgressPulse bodyProgress_;
    HeaderLines headers_;         // added, still to go with the sends
    std::u16string sendHeaders_;  // the headers of every send of the request
    bool proxyLineKept_ = false;  // the open request keeps the proxy's line already
    bool aborted_ = false;
    bool declined_ = false;
    bool statusLogged_ = false;  // the answer's status lines are in the log
    // Credentials the user entered whose acceptance is still to be seen.
    bool enteredServer_ = false;
    bool enteredProxy_ = false;
    // The busy answers of the exchange so far: how often it went again, how long it waited.
    int32_t busyRetries_ = 0;
    uint32_t busyWaited_ = 0;
};

// Bodies nobody wants are read and dropped up to this many bytes; past it the request is
// closed with the rest unread.
inline constexpr uint64_t kDrainLimit = uint64_t{1} << 20;

}  // namespace vodarezazuv
