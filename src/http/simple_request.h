// Requests whose answer is their status, and at most a short body: MKCOL, MOVE, COPY and
// DELETE send their headers, PROPPATCH a small body as well; the status is read and the
// answer's body dropped, or kept within a bound for a caller that reads it (PROPPATCH's
// multistatus).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "http/connection.h"
#include "http/exchange.h"
#include "http/header_lines.h"
#include "http/url_escape.h"

namespace vodarezazuv {

// Whether a 301 or 302 is followed (to the connection's own server only).
enum class Redirections { Ignored, Followed };

struct SimpleRequest {
    const char16_t* method;
    std::span<const HeaderField> headers;  // the exchange adds the proxy's line
    OnCertificateRequest onCertificate;
    Redirections redirections;
    uint32_t dropPiece;     // an unwanted answer body is read in pieces of this size
    std::string_view body;  // sent with every attempt; {} for none
};

// The body of the last answer, for a caller that reads it: at most limit bytes are kept,
// the rest is dropped and cut tells so.
struct KeptAnswer {
    std::string bytes;
    size_t limit = 0;
    bool cut = false;
};

// Sends request for target (escaped) and returns the status of the answer, 0 when none came
// (not opened, not sent, aborted). With redirections followed, a 301 or 302 whose Location
// names the connection's own server is sent again to that path, at most ten times, each time
// logged ("Redirecting to new URL:" and the path); target then holds the last path. A busy
// server's answer goes again as Exchange::Send says. With kept, the body of the last answer
// is kept there instead of dropped.
int32_t RunSimpleRequest(Connection& connection, const SimpleRequest& request,
                         RequestTarget& target, KeptAnswer* kept = nullptr);

}  // namespace vodarezazuv
