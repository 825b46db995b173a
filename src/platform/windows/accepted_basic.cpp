#include "platform/windows/accepted_basic.h"

#include <map>
#include <mutex>
#include <string>

#include "platform/windows/win32.h"
#include "util/bounded_text.h"

namespace vodarezazuv {

namespace {

struct Accepted {
    HINTERNET session = nullptr;
    std::wstring value;  // "Basic ...", empty while the server took none
};

// Wipes a value before its memory goes: it is as good as the password.
void Wipe(std::wstring& value) {
    WipeWide(reinterpret_cast<char16_t*>(value.data()), value.size());
    value.clear();
}

std::mutex g_mutex;
std::map<HINTERNET, Accepted> g_accepted;    // by connect
std::map<HINTERNET, HINTERNET> g_connectOf;  // request to connect

// Longer lines are not kept; WinINet answers for such credentials as before.
constexpr DWORD kValueLimit = 1024;

// The connect a request was opened on, or nullptr.
HINTERNET ConnectOf(HINTERNET request) {
    auto found = g_connectOf.find(request);
    return found != g_connectOf.end() ? found->second : nullptr;
}

// What the request's last exchange tells: its Basic line taken (any answer but 401) or
// refused. A request without an answer, or one that sent no Basic line, tells nothing.
void NoteAnswer(HINTERNET request) {
    DWORD status = 0;
    DWORD size = sizeof status;
    if (!HttpQueryInfoW(request, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status, &size,
                        nullptr))
        return;
    std::wstring value(kValueLimit, L'\0');
    DWORD bytes = kValueLimit * sizeof(wchar_t);
    bool sent = HttpQueryInfoW(request, HTTP_QUERY_AUTHORIZATION | HTTP_QUERY_FLAG_REQUEST_HEADERS,
                               value.data(), &bytes, nullptr) != FALSE;
    value.resize(sent ? bytes / sizeof(wchar_t) : 0);
    if (sent &&
        StartsWithAsciiNoCase(reinterpret_cast<const char16_t*>(value.c_str()), u"Basic ")) {
        std::lock_guard lock(g_mutex);
        auto found = g_accepted.find(ConnectOf(request));
        if (found != g_accepted.end()) {
            Wipe(found->second.value);
            if (status != HTTP_STATUS_DENIED)
                found->second.value = value;
        }
    }
    Wipe(value);
}

}  // namespace

void ForgetAcceptedBasic(HINTERNET connect, HINTERNET session) {
    std::lock_guard lock(g_mutex);
    Accepted& accepted = g_accepted[connect];
    Wipe(accepted.value);
    accepted.session = session;
}

void NoteRequestOpened(HINTERNET request, HINTERNET connect) {
    std::lock_guard lock(g_mutex);
    g_connectOf[request] = connect;
}

void AddAcceptedBasic(HINTERNET request) {
    NoteAnswer(request);
    std::wstring line;
    {
        std::lock_guard lock(g_mutex);
        auto found = g_accepted.find(ConnectOf(request));
        if (found == g_accepted.end() || found->second.value.empty())
            return;
        line = L"Authorization: " + found->second.value + L"\r\n";
    }
    HttpAddRequestHeadersW(request, line.c_str(), static_cast<DWORD>(line.size()),
                           HTTP_ADDREQ_FLAG_ADD | HTTP_ADDREQ_FLAG_REPLACE);
    Wipe(line);
}

void NoteClosingHandle(HINTERNET handle) {
    bool request = false;
    {
        std::lock_guard lock(g_mutex);
        request = g_connectOf.count(handle) != 0;
    }
    if (request)
        NoteAnswer(handle);
    std::lock_guard lock(g_mutex);
    // A connect goes with its requests, a session with its connects.
    for (auto it = g_accepted.begin(); it != g_accepted.end();) {
        if (it->first == handle || it->second.session == handle) {
            HINTERNET connect = it->first;
            std::erase_if(g_connectOf,
                          [connect](const auto& entry) { return entry.second == connect; });
            Wipe(it->second.value);
            it = g_accepted.erase(it);
        } else {
            ++it;
        }
    }
    g_connectOf.erase(handle);
}

}  // namespace vodarezazuv
