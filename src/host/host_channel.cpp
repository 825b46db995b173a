#include "host/host_channel.h"

#include <string>

#include "platform/clock.h"
#include "platform/host_conventions.h"
#include "util/bounded_text.h"

namespace vodarezazuv {

namespace {

constinit HostChannel g_host;

constexpr int64_t kProgressInterval = 250;  // ms; a report exactly 250 ms later is skipped

void LogTyped(int32_t type, const char16_t* text) {
    if (g_host.log != nullptr)
        g_host.log(g_host.pluginNumber, type, const_cast<char16_t*>(text));
}

void LogConnectionLine(int32_t type, const char16_t* prefix, const char16_t* name) {
    char16_t line[kNameLimit + 1];
    CopyBoundedW(line, prefix, kNameLimit);
    const char16_t separator[] = {HostSeparator(), 0};
    AppendBoundedW(line, separator, kNameLimit);
    AppendBoundedW(line, name, kNameLimit);
    LogTyped(type, line);
}

}  // namespace

HostChannel& Host() {
    return g_host;
}

FsFileTime MissingLastWriteTime() {
    return HostsReadMissingTimeMark() ? FsFileTime{0xFFFFFFFEu, 0xFFFFFFFFu} : FsFileTime{0, 0};
}

void AttachHost(int32_t pluginNumber, HostProgressProc progress, HostLogProc log,
                HostRequestProc request) {
    g_host.pluginNumber = pluginNumber;
    g_host.progress = progress;
    g_host.log = log;
    g_host.request = request;
}

void AttachPasswordStore(HostCryptProc crypt, int32_t cryptoNumber, int32_t flags) {
    g_host.crypt = crypt;
    g_host.cryptoNumber = cryptoNumber;
    g_host.masterPasswordSet = (flags & CryptFlagMasterPassword) != 0;
}

void DetachHost() {
    g_host.progress = nullptr;
    g_host.log = nullptr;
    g_host.request = nullptr;
    g_host.crypt = nullptr;
}

void LogLine(const char16_t* text) {
    LogTyped(LogTypeDetail, text);
}

void LogTwo(const char16_t* first, const char16_t* second) {
    char16_t line[kLongPathLimit + 1];
    CopyBoundedW(line, first, kLongPathLimit);
    AppendBoundedW(line, second, kLongPathLimit);
    LogLine(line);
}

void LogSeparator() {
    LogLine(u"=================");
}

void LogConnected(const char16_t* name) {
    LogConnectionLine(LogTypeConnect, u"CONNECT ", name);
}

void LogDisconnected(const char16_t* name) {
    LogConnectionLine(LogTypeDisconnect, u"DISCONNECT ", name);
}

ProgressAnswer ReportProgress(int32_t percent) {
    if (g_host.progress == nullptr)
        return ProgressAnswer::Continue;
    // The difference as a signed 32-bit value, so that the wrap of the tick count after
    // 49.7 days does not stop the reports. Widened before taking the absolute value:
    // the difference may be the most negative 32-bit number.
    int64_t elapsed = static_cast<int32_t>(TickCount() - g_host.lastProgressTick);
    if (elapsed < 0)
        elapsed = -elapsed;
    if (elapsed <= kProgressInterval)
        return ProgressAnswer::Continue;
    int32_t answer = g_host.progress(g_host.pluginNumber, nullptr, nullptr, percent);
    g_host.lastProgressTick = TickCount();
    return answer != 0 ? ProgressAnswer::Abort : ProgressAnswer::Continue;
}

bool HostAbortsStart(const char16_t* source, const char16_t* target) {
    if (g_host.progress == nullptr)
        return false;
    // The callback takes writable texts; the host gets copies, never our own buffers.
    std::u16string from(source), to(target);
    return g_host.progress(g_host.pluginNumber, from.data(), to.data(), 0) != 0;
}

bool AskHost(int32_t requestType, const char16_t* title, const char16_t* text, char16_t* buffer,
             int32_t size) {
    if (g_host.request == nullptr)
        return false;
    std::u16string titleCopy(title), textCopy(text);
    return g_host.request(g_host.pluginNumber, requestType, titleCopy.data(), textCopy.data(),
                          buffer, size) != 0;
}

}  // namespace vodarezazuv
