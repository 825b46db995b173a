#include "http/simple_request.h"

#include <cstddef>

#include "host/host_channel.h"
#include "http/status.h"
#include "util/bounded_text.h"

namespace vodarezazuv {

namespace {

// The first request and at most ten redirections.
constexpr int kMaxAttempts = 11;

// The Location value is asked for with this many bytes, as the path buffers hold 780
// characters; a longer value is no redirection.
constexpr uint32_t kLocationBytes = kLongPathLimit;

int32_t EffectivePort(int32_t port, bool secure) {
    return port != 0 ? port : secure ? 443 : 80;
}

// Whether the authority [begin, end) of a Location names the connection's server.
bool IsOwnServer(const Connection& connection, const char16_t* begin, const char16_t* end,
                 bool secure) {
    const char16_t* colon = end;
    for (const char16_t* p = begin; p < end; ++p) {
        if (*p == u':')
            colon = p;
    }
    int32_t port = 0;
    for (const char16_t* p = colon + (colon < end ? 1 : 0); p < end; ++p) {
        if (*p < u'0' || *p > u'9' || port > 65535)
            return false;
        port = port * 10 + (*p - u'0');
    }
    char16_t host[kNameLimit + 1];
    if (colon - begin > static_cast<ptrdiff_t>(kNameLimit))
        return false;
    size_t length = static_cast<size_t>(colon - begin);
    for (size_t i = 0; i < length; ++i)
        host[i] = begin[i];
    host[length] = 0;
    return WideEqualNoCase(host, connection.server) &&
           EffectivePort(port, secure) == EffectivePort(connection.port, connection.ssl != 0);
}

// The request path a 301 or 302 points to, as the server wrote it. An absolute URL counts
// only when it names the connection's own server: the path of another server would name an
// unrelated resource here. A path alone ("/dav/x") is taken whole; other relative forms are
// no redirection.
bool RedirectionPath(const Connection& connection, NetHandle request, RequestTarget& out) {
    RequestTarget location = u"";
    uint32_t length = kLocationBytes;
    if (!NetQueryInfo(request, kNetQueryLocation, location, &length, nullptr))
        return false;
    const char16_t* path = nullptr;
    if (location[0] == u'/' && location[1] != u'/') {
        path = location;
    } else {
        bool secure = StartsWithAsciiNoCase(location, u"https://");
        if (!secure && !StartsWithAsciiNoCase(location, u"http://"))
            return false;
        const char16_t* authority = location + (secure ? 8 : 7);
        const char16_t* slash = authority;
        while (*slash != 0 && *slash != u'/')
            ++slash;
        if (*slash == 0 || slash == authority || !IsOwnServer(connection, authority, slash, secure))
            return false;
        path = slash;
    }
    CopyBoundedW(out, path, kLongPathLimit);
    return true;
}

// Reads the answer's body into kept up to its limit; the rest is dropped.
void KeepAnswer(Exchange& exchange, uint32_t piece, KeptAnswer& kept) {
    kept.bytes.clear();
    kept.cut = false;
    std::string block(piece, '\0');
    uint32_t read = 0;
    while (exchange.request() != nullptr &&
           exchange.ReadAsking(block.data(), piece, &read) == RequestDone && read != 0) {
        size_t room = kept.limit - kept.bytes.size();
        kept.bytes.append(block.data(), read < room ? read : room);
        if (read > room) {
            kept.cut = true;
            exchange.DropBody(piece);
            break;
        }
    }
}

}  // namespace

int32_t RunSimpleRequest(Connection& connection, const SimpleRequest& simple, RequestTarget& target,
                         KeptAnswer* kept) {
    Exchange exchange(connection);
    for (const HeaderField& field : simple.headers)
        exchange.AddHeader(field.name, field.value);
    const void* body = simple.body.empty() ? nullptr : simple.body.data();
    auto bodyLength = static_cast<uint32_t>(simple.body.size());
    int32_t status = 0;
    for (int attempt = 1; attempt <= kMaxAttempts; ++attempt) {
        status = 0;
        if (!exchange.Open(simple.method, target, HttpVersion::Http11, RequestKind::Write) ||
            exchange.Send(body, bodyLength, simple.onCertificate) != RequestDone)
            return status;
        status = exchange.Status();
        RequestTarget redirect = u"";
        bool redirected = simple.redirections == Redirections::Followed &&
                          StatusRedirects(status) &&
                          RedirectionPath(connection, exchange.request(), redirect);
        if (!redirected && kept != nullptr)
            KeepAnswer(exchange, simple.dropPiece, *kept);
        else if (!StatusHasNoBody(status))
            exchange.DropBody(simple.dropPiece);
        exchange.Close();
        if (!redirected || attempt == kMaxAttempts)
            break;
        LogLine(u"Redirecting to new URL:");
        LogLine(redirect);
        CopyBoundedW(target, redirect, kLongPathLimit);
    }
    return status;
}

}  // namespace vodarezazuv
