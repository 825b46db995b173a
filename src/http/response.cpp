#include "http/response.h"

#include <cstring>

#include "host/host_channel.h"
#include "util/bounded_text.h"

namespace vodarezazuv {

namespace {

// The raw headers are offered 8191 bytes: 4095 characters and a terminator.
constexpr uint32_t kRawHeaderBytes = 8191;
constexpr size_t kStatusLineLimit = 256;

// Whether needle occurs in the first length characters of text.
bool Contains(const char16_t* text, size_t length, const char16_t* needle) {
    size_t n = WideLength(needle);
    for (size_t i = 0; i + n <= length; ++i) {
        if (std::memcmp(text + i, needle, n * sizeof(char16_t)) == 0)
            return true;
    }
    return false;
}

// Queries raw headers into buffer (kRawHeaderBytes / 2 + 1 elements). The client gives the
// lines separated by terminators and ended by an empty one; false when the query fails.
bool QueryRawHeaders(NetHandle request, uint32_t modifiers, char16_t* buffer) {
    uint32_t length = kRawHeaderBytes;
    if (!NetQueryInfo(request, kNetQueryRawHeaders | modifiers, buffer, &length, nullptr))
        return false;
    // Two terminators past the bytes written close the list even if the client left none.
    size_t characters = length / sizeof(char16_t);
    buffer[characters] = 0;
    if (characters + 1 <= kRawHeaderBytes / 2)
        buffer[characters + 1] = 0;
    return true;
}

// Header lines whose values are secrets: the credentials of an Authorization or
// Proxy-Authorization line (Basic is only Base64, Digest and the others answer a challenge)
// and the cookies a server hands out and gets back (a session cookie is as good as the
// password). The log keeps the name (and the scheme of credentials); the rest becomes "***".
struct SecretHeader {
    const char16_t* name;  // with its colon
    bool keepsScheme;
};
constexpr SecretHeader kSecretHeaders[] = {
    {u"Authorization:", true},
    {u"Proxy-Authorization:", true},
    {u"Cookie:", false},
    {u"Set-Cookie:", false},
};

// Appends one header line to out, within limit, with the value of a secret header masked.
void AppendHeaderLine(char16_t* out, const char16_t* line, size_t limit) {
    const SecretHeader* secret = nullptr;
    for (const SecretHeader& header : kSecretHeaders) {
        if (StartsWithAsciiNoCase(line, header.name))
            secret = &header;
    }
    if (secret == nullptr) {
        AppendBoundedW(out, line, limit);
        return;
    }
    const size_t nameLength = WideLength(secret->name);
    char16_t masked[kStatusLineLimit + 1];
    CopyBoundedW(masked, line, nameLength);
    AppendBoundedW(masked, u" ", kStatusLineLimit);
    if (secret->keepsScheme) {
        const char16_t* scheme = line + nameLength;
        while (*scheme == u' ' || *scheme == u'\t')
            ++scheme;
        const char16_t* schemeEnd = scheme;
        while (*schemeEnd != 0 && *schemeEnd != u' ' && *schemeEnd != u'\t')
            ++schemeEnd;
        // A scheme is a short token; anything longer is no scheme and is masked with the rest.
        size_t schemeLength = static_cast<size_t>(schemeEnd - scheme);
        if (schemeLength > 0 && schemeLength <= 32) {
            size_t used = WideLength(masked);
            for (size_t i = 0; i < schemeLength; ++i)
                masked[used + i] = scheme[i];
            masked[used + schemeLength] = 0;
            AppendBoundedW(masked, u" ", kStatusLineLimit);
        }
    }
    AppendBoundedW(masked, u"***", kStatusLineLimit);
    AppendBoundedW(out, masked, limit);
}

// Joins the strings after the first with line feeds into out, in place of the list.
void JoinRemaining(char16_t* list, char16_t* out, size_t limit) {
    out[0] = 0;
    const char16_t* line = list + WideLength(list) + 1;
    bool first = true;
    while (*line != 0) {
        if (!first)
            AppendBoundedW(out, u"\n", limit);
        AppendHeaderLine(out, line, limit);
        first = false;
        line += WideLength(line) + 1;
    }
}

}  // namespace

int32_t WinInetHasChunkedBug() {
    return NetHasChunkedBug() != 0 ? 1 : 0;
}

namespace {

constexpr size_t kListChars = kRawHeaderBytes / 2 + 1;

// The request line, and with detailed logging the request's headers.
void LogRequestHeaders(NetHandle request, bool detailed) {
    char16_t list[kListChars + 1];
    if (!QueryRawHeaders(request, kNetQueryFlagRequestHeaders, list))
        return;
    LogLine(list);
    if (detailed) {
        char16_t joined[kListChars + 1];
        JoinRemaining(list, joined, kListChars);
        LogLine(joined);
    }
}

// Logs the received headers when detailed; true when the check is on and the answer is
// chunked on a WinINet that reads chunked bodies wrongly.
bool ReadReceivedHeaders(NetHandle request, bool detailed, bool chunkedCheck) {
    char16_t list[kListChars + 1];
    if (!(detailed || chunkedCheck) || !QueryRawHeaders(request, 0, list))
        return false;
    if (detailed) {
        LogLine(u"******Received headers");
        LogLine(list);
    }
    char16_t joined[kListChars + 1] = u"";
    bool affected = false;
    const char16_t* line = list + WideLength(list) + 1;
    bool first = true;
    while (*line != 0) {
        if (!first)
            AppendBoundedW(joined, u"\n", kListChars);
        AppendHeaderLine(joined, line, kListChars);
        first = false;
        if (chunkedCheck && StartsWithAsciiNoCase(line, u"Transfer-Encoding:") &&
            Contains(joined, WideLength(joined), u"chunked") && WinInetHasChunkedBug() == 1)
            affected = true;
        line += WideLength(line) + 1;
    }
    if (detailed)
        LogLine(joined);
    return affected;
}

// Logs the status line ("Error: " before a code that is not 2xx) and returns the code.
int32_t LogStatusLine(NetHandle request) {
    char16_t code[8] = u"";
    uint32_t codeLength = 15;
    if (!NetQueryInfo(request, kNetQueryStatusCode, code, &codeLength, nullptr))
        CopyBoundedW(code, u"400", 7);
    code[7] = 0;

    char16_t status[kStatusLineLimit + 1] = u"";
    if (code[0] != u'2')
        CopyBoundedW(status, u"Error: ", kStatusLineLimit);
    AppendBoundedW(status, code, kStatusLineLimit);
    AppendBoundedW(status, u" ", kStatusLineLimit);
    size_t used = WideLength(status);
    uint32_t reasonBytes = static_cast<uint32_t>(kStatusLineLimit - used);
    if (NetQueryInfo(request, kNetQueryStatusText, status + used, &reasonBytes, nullptr)) {
        status[kStatusLineLimit] = 0;
        LogLine(status);
    }

    int32_t number = 0;
    for (const char16_t* digit = code; *digit >= u'0' && *digit <= u'9'; ++digit)
        number = number * 10 + (*digit - u'0');
    return number;
}

}  // namespace

int32_t ReadResponseStatus(NetHandle request, HeaderLog log, ChunkedCheck check) {
    const bool detailed = log == HeaderLog::Detailed;
    LogRequestHeaders(request, detailed);
    bool affected = ReadReceivedHeaders(request, detailed, check == ChunkedCheck::On);
    int32_t number = LogStatusLine(request);
    if (affected && number / 100 == 2)
        return -1;
    return number;
}

int32_t PeekResponseStatus(NetHandle request) {
    char16_t code[8] = u"";
    uint32_t codeLength = 15;
    if (!NetQueryInfo(request, kNetQueryStatusCode, code, &codeLength, nullptr))
        return 400;
    code[7] = 0;
    int32_t number = 0;
    for (const char16_t* digit = code; *digit >= u'0' && *digit <= u'9'; ++digit)
        number = number * 10 + (*digit - u'0');
    return number;
}

int32_t HeadersDeclareUtf8(char* text) {
    for (char* c = text; *c != 0; ++c) {
        if (*c >= 'A' && *c <= 'Z')
            *c = static_cast<char>(*c - 'A' + 'a');
    }
    const char* type = std::strstr(text, "content-type:");
    if (type == nullptr)
        return 0;
    return std::strstr(type + 13, "utf-8") != nullptr ? 1 : 0;
}

int32_t XmlDeclaresUtf8(const char* text) {
    const char* encoding = std::strstr(text, "encoding=");
    if (encoding == nullptr)
        return 0;
    const char* c = encoding + 9;
    while (*c == '"' || *c == ' ' || *c == '\r' || *c == '\n' || *c == '\t')
        ++c;
    static constexpr char kUtf8[] = "utf-8";
    for (size_t i = 0; i < 5; ++i) {
        char lower = c[i];
        if (lower >= 'A' && lower <= 'Z')
            lower = static_cast<char>(lower - 'A' + 'a');
        if (lower != kUtf8[i])
            return 0;
    }
    return 1;
}

}  // namespace vodarezazuv
