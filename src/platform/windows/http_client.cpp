// The HTTP client is WinINet itself: the interface was made in its shape, so each function
// hands its arguments on. What is left here: the calling thread's last error (0 after a
// success, which WinINet does not promise), the lengths of option texts, the client
// certificate found by its thumbprint, the version check of wininet.dll, redirections left
// to the caller, and the Basic credentials a server took sent again at once.
#include "platform/http_client.h"

// Winsock's header comes before <windows.h>, which would otherwise bring the old one.
#include <winsock2.h>

#include <wininet.h>

#include <atomic>
#include <cstring>
#include <string>

#include "platform/windows/accepted_basic.h"
#include "platform/windows/certificates.h"
#include "platform/windows/win32.h"

namespace vodarezazuv {

namespace {

static_assert(sizeof(DWORD) == sizeof(uint32_t), "counts and lengths are passed as they are");
static_assert(sizeof(INTERNET_BUFFERSW) == sizeof(NetBuffers), "the buffers are WinINet's");
static_assert(sizeof(INTERNET_ASYNC_RESULT) == sizeof(NetAsyncResult), "as are the results");
static_assert(INTERNET_STATUS_HANDLE_CREATED == kNetStatusHandleCreated);
static_assert(INTERNET_STATUS_REQUEST_COMPLETE == kNetStatusRequestComplete);
static_assert(INTERNET_FLAG_ASYNC == kNetFlagAsync && INTERNET_FLAG_SECURE == kNetFlagSecure);
static_assert(HTTP_QUERY_RAW_HEADERS_CRLF == kNetQueryRawHeadersCrlf);
static_assert(INTERNET_OPTION_CLIENT_CERT_CONTEXT == kNetOptionClientCertContext);
static_assert(ERROR_INTERNET_SEC_CERT_REVOKED == kNetErrorSecCertRevoked);

thread_local uint32_t t_lastError = 0;

HINTERNET Native(NetHandle handle) {
    return reinterpret_cast<HINTERNET>(handle);
}

NetHandle Ours(HINTERNET handle) {
    return reinterpret_cast<NetHandle>(handle);
}

// WinINet writes counts through these pointers, also later for a pending call: they must be
// the caller's own, never a copy.
DWORD* Count(uint32_t* count) {
    return reinterpret_cast<DWORD*>(count);
}

bool Result(BOOL succeeded) {
    t_lastError = succeeded ? 0 : GetLastError();
    return succeeded != FALSE;
}

NetHandle HandleResult(HINTERNET handle) {
    t_lastError = handle != nullptr ? 0 : GetLastError();
    return Ours(handle);
}

bool Fail(uint32_t error) {
    t_lastError = error;
    SetLastError(error);
    return false;
}

bool IsTextOption(uint32_t option) {
    return option == kNetOptionUsername || option == kNetOptionPassword ||
           option == kNetOptionProxyUsername || option == kNetOptionProxyPassword;
}

// The server certificate's description through the ANSI form, widened from the ANSI code
// page: Wine's wide form hands out the ANSI bytes as they are.
bool QueryCertificateText(NetHandle handle, void* buffer, uint32_t* length) {
    DWORD size = 0;
    InternetQueryOptionA(Native(handle), INTERNET_OPTION_SECURITY_CERTIFICATE, nullptr, &size);
    if (size == 0)
        return Fail(GetLastError());
    std::string text(size + 1, '\0');
    if (!InternetQueryOptionA(Native(handle), INTERNET_OPTION_SECURITY_CERTIFICATE, text.data(),
                              &size))
        return Fail(GetLastError());
    text.resize(strnlen(text.c_str(), text.size()));
    int wide =
        MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    if (buffer == nullptr || *length <= static_cast<uint32_t>(wide)) {
        *length = static_cast<uint32_t>(wide) + 1;
        return Fail(kNetErrorInsufficientBuffer);
    }
    auto* out = static_cast<wchar_t*>(buffer);
    MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), out, wide);
    out[wide] = 0;
    *length = static_cast<uint32_t>(wide);
    return Result(TRUE);
}

// The certificate of the user's store that the thumbprint names, attached to the request.
bool SetClientCertificate(NetHandle request, const void* buffer, uint32_t length) {
    if (buffer == nullptr || length == 0)
        return Fail(kNetErrorInvalidParameter);
    char16_t thumbprint[64] = u"";
    const auto* text = static_cast<const char16_t*>(buffer);
    for (uint32_t i = 0; i < length && i < 63 && text[i] != 0; ++i)
        thumbprint[i] = text[i];
    PCCERT_CONTEXT certificate = FindPersonalCertificate(thumbprint);
    if (certificate == nullptr)
        return Fail(kNetErrorInvalidParameter);
    // WinINet keeps its own reference to the context.
    bool set =
        Result(InternetSetOptionW(Native(request), INTERNET_OPTION_CLIENT_CERT_CONTEXT,
                                  const_cast<CERT_CONTEXT*>(certificate), sizeof(CERT_CONTEXT)));
    CertFreeCertificateContext(certificate);
    return set;
}

std::atomic<int> g_chunkedBug{-1};

}  // namespace

// Winsock for the sessions; WinINet starts its own as well.
bool NetStartup() {
    WSADATA data;
    int error = WSAStartup(MAKEWORD(1, 1), &data);
    return error == 0 ? Result(TRUE) : Fail(static_cast<uint32_t>(error));
}

void NetCleanup() {
    WSACleanup();
}

uint32_t NetLastError() {
    return t_lastError;
}

// WinINet up to major version 6 corrupts chunked response bodies.
int NetHasChunkedBug() {
    int known = g_chunkedBug.load();
    if (known >= 0)
        return known;
    int affected = 0;
    DWORD ignored = 0;
    DWORD size = GetFileVersionInfoSizeW(L"wininet.dll", &ignored);
    if (size > 0) {
        std::string block(size < 16384 ? 16384 : size, '\0');
        VS_FIXEDFILEINFO* info = nullptr;
        UINT infoLength = 0;
        if (GetFileVersionInfoW(L"wininet.dll", 0, size, block.data()) &&
            VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&info), &infoLength) &&
            info != nullptr && infoLength >= sizeof *info)
            affected = HIWORD(info->dwFileVersionMS) <= 6 ? 1 : 0;
    }
    g_chunkedBug.store(affected);
    return affected;
}

NetHandle NetOpen(const char16_t* agent, uint32_t accessType, const char16_t* proxy,
                  const char16_t* proxyBypass, uint32_t flags) {
    return HandleResult(
        InternetOpenW(Wide(agent), accessType, Wide(proxy), Wide(proxyBypass), flags));
}

NetHandle NetConnect(NetHandle session, const char16_t* server, uint16_t port, const char16_t* user,
                     const char16_t* password, uint32_t service, uint32_t flags,
                     uintptr_t context) {
    NetHandle connect = HandleResult(InternetConnectW(
        Native(session), Wide(server), port, Wide(user), Wide(password), service, flags, context));
    if (connect != nullptr)
        ForgetAcceptedBasic(Native(connect), Native(session));
    return connect;
}

NetStatusCallback NetSetStatusCallback(NetHandle handle, NetStatusCallback callback) {
    // The same function type on x64: one calling convention, DWORD is 32 bits.
    INTERNET_STATUS_CALLBACK previous = InternetSetStatusCallbackW(
        Native(handle), reinterpret_cast<INTERNET_STATUS_CALLBACK>(callback));
    if (previous == INTERNET_INVALID_STATUS_CALLBACK) {
        t_lastError = GetLastError();
        return kNetInvalidStatusCallback;
    }
    t_lastError = 0;
    return reinterpret_cast<NetStatusCallback>(previous);
}

NetHandle NetOpenRequest(NetHandle connect, const char16_t* method, const char16_t* object,
                         const char16_t* version, const char16_t* referrer,
                         const char16_t* const* acceptTypes, uint32_t flags, uintptr_t context) {
    // A 3xx reaches the caller, which follows it by its own rule (its method, its own server
    // only, a limited number of times) on every system. WinINet would follow any, to any
    // server, with the connection's credentials, and without end.
    flags |= INTERNET_FLAG_NO_AUTO_REDIRECT;
    NetHandle request = HandleResult(HttpOpenRequestW(
        Native(connect), Wide(method), Wide(object), Wide(version), Wide(referrer),
        reinterpret_cast<LPCWSTR*>(const_cast<const char16_t**>(acceptTypes)), flags, context));
    if (request != nullptr)
        NoteRequestOpened(Native(request), Native(connect));
    return request;
}

bool NetAddRequestHeaders(NetHandle request, const char16_t* headers, uint32_t length,
                          uint32_t modifiers) {
    return Result(HttpAddRequestHeadersW(Native(request), Wide(headers), length, modifiers));
}

bool NetSendRequest(NetHandle request, const char16_t* headers, uint32_t headersLength,
                    const void* optional, uint32_t optionalLength) {
    AddAcceptedBasic(Native(request));
    return Result(HttpSendRequestW(Native(request), Wide(headers), headersLength,
                                   const_cast<void*>(optional), optionalLength));
}

bool NetSendRequestEx(NetHandle request, const NetBuffers* in, NetBuffers* out, uint32_t flags,
                      uintptr_t context) {
    AddAcceptedBasic(Native(request));
    return Result(HttpSendRequestExW(
        Native(request), reinterpret_cast<INTERNET_BUFFERSW*>(const_cast<NetBuffers*>(in)),
        reinterpret_cast<INTERNET_BUFFERSW*>(out), flags, context));
}

bool NetWriteFile(NetHandle request, const void* data, uint32_t count, uint32_t* written) {
    return Result(InternetWriteFile(Native(request), data, count, Count(written)));
}

bool NetEndRequest(NetHandle request, NetBuffers* out, uint32_t flags, uintptr_t context) {
    return Result(HttpEndRequestW(Native(request), reinterpret_cast<INTERNET_BUFFERSW*>(out), flags,
                                  context));
}

// The ANSI form: WinINet's wide one is not implemented; both buffers descriptions have the
// same layout.
bool NetReadFileEx(NetHandle request, NetBuffers* buffers, uint32_t flags, uintptr_t context) {
    return Result(InternetReadFileExA(
        Native(request), reinterpret_cast<INTERNET_BUFFERSA*>(buffers), flags, context));
}

bool NetReadFile(NetHandle request, void* buffer, uint32_t size, uint32_t* read) {
    return Result(InternetReadFile(Native(request), buffer, size, Count(read)));
}

bool NetQueryInfo(NetHandle request, uint32_t level, void* buffer, uint32_t* length,
                  uint32_t* index) {
    return Result(HttpQueryInfoW(Native(request), level, buffer, Count(length), Count(index)));
}

bool NetSetOption(NetHandle handle, uint32_t option, const void* buffer, uint32_t length) {
    switch (option) {
        case kNetOptionClientCertContext:
            return SetClientCertificate(handle, buffer, length);
        case kNetOptionTrustedCaFile:
            // Windows trusts the authorities of the system's Root store; tests of this build
            // add their own authority there instead.
            return Result(TRUE);
        default:
            return Result(
                InternetSetOptionW(Native(handle), option, const_cast<void*>(buffer), length));
    }
}

bool NetQueryOption(NetHandle handle, uint32_t option, void* buffer, uint32_t* length) {
    if (length == nullptr)
        return Fail(kNetErrorInvalidParameter);
    if (option == kNetOptionSecurityCertificate)
        return QueryCertificateText(handle, buffer, length);
    if (!IsTextOption(option))
        return Result(InternetQueryOptionW(Native(handle), option, buffer, Count(length)));
    // WinINet takes the room of a text in bytes and tells the text's length in characters
    // (the room needed, in bytes again, when it does not fit); this interface counts
    // characters both ways.
    DWORD size = *length * sizeof(char16_t);
    if (InternetQueryOptionW(Native(handle), option, buffer, &size)) {
        *length = size;
        return Result(TRUE);
    }
    DWORD error = GetLastError();
    if (error == ERROR_INSUFFICIENT_BUFFER)
        *length = (size + sizeof(char16_t) - 1) / sizeof(char16_t);
    return Fail(error);
}

bool NetGetLastResponseInfo(uint32_t* error, char16_t* buffer, uint32_t* length) {
    DWORD lastError = 0;
    bool got = Result(InternetGetLastResponseInfoW(&lastError, Wide(buffer), Count(length)));
    if (error != nullptr)
        *error = lastError;
    return got;
}

bool NetCloseHandle(NetHandle handle) {
    NoteClosingHandle(Native(handle));
    return Result(InternetCloseHandle(Native(handle)));
}

bool NetErrorDialog(NetHandle request, uint32_t error, uint32_t flags, uint32_t* answer) {
    HWND owner = OwnerWindow();
    if (owner == nullptr)
        return false;
    DWORD result = InternetErrorDlg(owner, Native(request), error, flags, nullptr);
    *answer = result == ERROR_CANCELLED ? kNetErrorCancelled : 0;
    return true;
}

}  // namespace vodarezazuv
