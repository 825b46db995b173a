#include "host/password_store.h"

#include <iterator>

#include "host/host_channel.h"
#include "util/bounded_text.h"

namespace vodarezazuv {

namespace {

// Keys and texts travel in fields of the record's width; the host may write into them.
using Field = char16_t[kNameLimit + 1];

int32_t Call(int32_t mode, const char16_t* key, char16_t* buffer, int32_t size) {
    HostChannel& host = Host();
    Field keyField;
    CopyBoundedW(keyField, key, kNameLimit);
    return host.crypt(host.pluginNumber, host.cryptoNumber, mode, keyField, buffer, size);
}

}  // namespace

bool HasPasswordStore() {
    return Host().crypt != nullptr;
}

bool StoreSavePassword(const char16_t* key, const char16_t* password) {
    if (!HasPasswordStore())
        return false;
    Field passwordField;
    CopyBoundedW(passwordField, password, kNameLimit);
    bool saved = Call(StoreSave, key, passwordField, 0) == 0;
    WipeWide(passwordField, std::size(passwordField));
    return saved;
}

bool StoreLoadPassword(const char16_t* key, char16_t* out, size_t capacity, StoreAsk ask) {
    if (capacity == 0)
        return false;
    out[0] = 0;
    if (!HasPasswordStore())
        return false;
    Field loaded = u"";
    int32_t mode = ask == StoreAsk::Quietly ? StoreLoadQuiet : StoreLoad;
    bool ok = Call(mode, key, loaded, kNameLimit) == 0;
    loaded[kNameLimit] = 0;  // whatever the host wrote, the text stays terminated
    if (ok)
        CopyBoundedW(out, loaded, capacity - 1);
    WipeWide(loaded, std::size(loaded));
    return ok;
}

bool StoreTransferPassword(const char16_t* oldKey, const char16_t* newKey, StoreTransfer transfer) {
    if (!HasPasswordStore())
        return false;
    Field newField;
    CopyBoundedW(newField, newKey, kNameLimit);
    int32_t mode = transfer == StoreTransfer::Move ? StoreMove : StoreCopy;
    return Call(mode, oldKey, newField, 0) == 0;
}

bool StoreDeletePassword(const char16_t* key) {
    if (!HasPasswordStore())
        return false;
    return Call(StoreDelete, key, nullptr, 0) == 0;
}

}  // namespace vodarezazuv
