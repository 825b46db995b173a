#include "http/connection.h"

#include <memory>
#include <new>

#include "host/host_channel.h"
#include "host/password_store.h"
#include "host/user_interface.h"
#include "http/errors.h"
#include "platform/temp_file.h"
#include "platform/user_interface.h"
#include "settings/password.h"

namespace vodarezazuv {

namespace {

int32_t sessionCount = 0;

// Counts a session in, starting the client's library when it is the first.
bool CountSessionIn() {
    if (sessionCount == 0 && !NetStartup())
        return false;
    ++sessionCount;
    return true;
}

void CountSessionOut() {
    --sessionCount;
    if (sessionCount == 0)
        NetCleanup();
}

// The decimal number at the start of text; 0 when it does not start with a digit.
int32_t LeadingNumber(const char16_t* text) {
    int64_t value = 0;
    for (; *text >= u'0' && *text <= u'9'; ++text) {
        value = value * 10 + (*text - u'0');
        if (value > INT32_MAX)
            return 0;
    }
    return static_cast<int32_t>(value);
}

}  // namespace

int32_t SessionCount() {
    return sessionCount;
}

void SplitServerAddress(Connection& connection) {
    char16_t* server = connection.server;
    ForwardSlashesW(server);
    size_t skip = 0;
    if (StartsWithAsciiNoCase(server, u"http://"))
        skip = 7;
    else if (StartsWithAsciiNoCase(server, u"https://"))
        skip = 8;
    if (skip != 0) {
        size_t length = WideLength(server);
        for (size_t i = skip; i <= length; ++i)
            server[i - skip] = server[i];
    }
    connection.basePath[0] = 0;
    for (char16_t* slash = server; *slash != 0; ++slash) {
        if (*slash == u'/') {
            CopyBoundedW(connection.basePath, slash, kNameLimit);
            *slash = 0;
            size_t length = WideLength(connection.basePath);
            if (length > 0 && connection.basePath[length - 1] == u'/')
                connection.basePath[length - 1] = 0;
            break;
        }
    }
    // User information is never part of the host name: loading the settings took it out
    // of the address, and what is left of one here is dropped, never looked up.
    char16_t* host = server;
    for (char16_t* p = server; *p != 0; ++p) {
        if (*p == u'@')
            host = p + 1;
    }
    if (host != server) {
        size_t length = WideLength(host);
        for (size_t i = 0; i <= length; ++i)
            server[i] = host[i];
        WipeWide(server + length + 1, static_cast<size_t>(host - server));
    }
    connection.port = connection.ssl != 0 ? 443 : 0;
    for (char16_t* colon = server; *colon != 0; ++colon) {
        if (*colon == u':') {
            *colon = 0;
            connection.port = LeadingNumber(colon + 1);
            break;
        }
    }
}

SessionAccess AccessOf(const Connection& connection) {
    if (connection.proxytype == 0)
        return {kNetOpenTypeDirect, nullptr};
    if (connection.proxytype == 2 && connection.proxyserver[0] != 0)
        return {kNetOpenTypeProxy, connection.proxyserver};
    return {kNetOpenTypePreconfig, nullptr};
}

ConnectionPtr OpenConnection(const char16_t* name, const char16_t* settingsPath) {
    auto record = std::make_unique<Connection>();  // value-initialised: every field zero
    record->interactive = 1;
    if (OpenConnectionSettings(*record, name, settingsPath) == 0)
        return nullptr;

    if (HasPasswordStore()) {
        if (IsStoreMarker(record->password) &&
            !StoreLoadPassword(name, record->password, kNameLimit + 1, StoreAsk::MayAsk)) {
            ShowMessageBox(u"Failed to load password!", u"Error", MessageIcon::Error);
            return nullptr;
        }
        if (IsStoreMarker(record->proxypassword)) {
            char16_t key[kNameLimit + 1];
            ProxyStoreKey(record->proxynr, key, kNameLimit);
            if (!StoreLoadPassword(key, record->proxypassword, kNameLimit + 1, StoreAsk::MayAsk)) {
                ShowMessageBox(u"Failed to load proxy password!", u"Error", MessageIcon::Error);
                return nullptr;
            }
        }
    }
    if (record->proxytype == 0) {
        record->proxyuser[0] = 0;
        record->proxypassword[0] = 0;
    }
    SplitServerAddress(*record);
    record->name = name;
    record->settingsPath = settingsPath;

    char16_t source[kNameLimit + 1];
    CopyBoundedW(source, name, kNameLimit);
    if (HostAbortsStart(source, u"temp"))
        return nullptr;
    if (StartSession(*record) != 0)
        return nullptr;
    LogConnected(name);
    return record;
}

int32_t StartSession(Connection& connection) {
    if (!CountSessionIn())
        return 1;
    if (connection.sessionHandle == nullptr) {
        SessionAccess access = AccessOf(connection);
        connection.sessionHandle =
            NetOpen(u"zuzodudiru", access.accessType, access.proxy, nullptr, kNetFlagAsync);
    }
    if (connection.sessionHandle == nullptr) {
        ReportError(kNoSessionPrefix, NetLastError());
        CountSessionOut();
        return 1;
    }
    NetSetStatusCallback(connection.sessionHandle, IdleStatusCallback);
    NetSetOption(connection.sessionHandle, kNetOptionProxyUsername, connection.proxyuser,
                 static_cast<uint32_t>(WideLength(connection.proxyuser) + 1));
    NetSetOption(connection.sessionHandle, kNetOptionProxyPassword, connection.proxypassword,
                 static_cast<uint32_t>(WideLength(connection.proxypassword) + 1));

    uint16_t port = 80;
    uint32_t flags = 0;
    if (connection.ssl != 0) {
        port = static_cast<uint16_t>(connection.port);
        flags = kNetFlagSecure;
    } else if (connection.port != 0) {
        port = static_cast<uint16_t>(connection.port);
    }
    connection.connectHandle =
        NetConnect(connection.sessionHandle, connection.server, port, connection.user,
                   connection.password, kNetServiceHttp, flags, 0);
    if (connection.connectHandle == nullptr) {
        ReportError(kConnectFailedPrefix, NetLastError());
        NetCloseHandle(connection.sessionHandle);
        connection.sessionHandle = nullptr;
        CountSessionOut();
        return 1;
    }
    return 0;
}

int32_t CloseSession(Connection& connection) {
    connection.listedVersions.clear();
    DropFolderRecord(connection.folderRecord);
    connection.uploadTrust = UploadTrust{};
    if (connection.tempFileNumber != 0) {
        DeleteTempFile(kListingTempPrefix, connection.tempFileNumber);
        connection.tempFileNumber = 0;
    }
    if (connection.connectHandle != nullptr) {
        LogLine(u"Disconnected");
        NetCloseHandle(connection.connectHandle);
        connection.connectHandle = nullptr;
        CountSessionOut();
    }
    if (connection.sessionHandle != nullptr) {
        NetCloseHandle(connection.sessionHandle);
        connection.sessionHandle = nullptr;
    }
    return 0;
}

void IdleStatusCallback(NetHandle, uintptr_t, uint32_t, void*, uint32_t) {
    DefaultBeep();
}

std::u16string ListedVersionKey(const char16_t* remotePath) {
    std::u16string key(remotePath);
    for (char16_t& c : key) {
        if (c == u'\\')
            c = u'/';
    }
    while (key.size() > 1 && key.back() == u'/')
        key.pop_back();
    return key;
}

}  // namespace vodarezazuv
