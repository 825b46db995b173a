#include "settings/password.h"

#include "host/host_channel.h"
#include "host/password_store.h"
#include "host/user_interface.h"
#include "platform/string_resources.h"
#include "resources/string_ids.h"
#include "util/bounded_text.h"

namespace vodarezazuv {

namespace {

constexpr char16_t kKey[] = u"Vq3Mh8Lr1Wz5Kt0Pd7Ny4Bs9Fg2Xc6Je8Ha3Uo5Ri1Tm7Ew0Lk+Z";
constexpr size_t kKeyLength = sizeof kKey / sizeof kKey[0] - 1;
static_assert(kKeyLength == 52);

// The key unit for character i of a password of n units: the position starts at n mod 52.
char16_t KeyUnit(size_t n, size_t i) {
    return kKey[(n % kKeyLength + i) % kKeyLength];
}

bool IsDigit(char16_t c) {
    return c >= u'0' && c <= u'9';
}

}  // namespace

bool IsStoreMarker(const char16_t* password) {
    return WideEqual(password, kStoreMarker);
}

bool PasswordSurvivesScrambling(const char16_t* password) {
    size_t n = WideLength(password);
    if (n > kMaxScrambledPasswordLength)
        return false;
    for (size_t i = 0; i < n; ++i) {
        if ((password[i] ^ KeyUnit(n, i)) > 999)
            return false;
    }
    return true;
}

ScrambleResult ScramblePassword(const char16_t* password, char16_t* out, size_t capacity) {
    if (capacity == 0)
        return ScrambleResult::NotRestorable;
    out[0] = 0;
    size_t n = WideLength(password);
    if (!PasswordSurvivesScrambling(password) || capacity < 3 * n + 1) {
        return ScrambleResult::NotRestorable;
    }
    for (size_t i = 0; i < n; ++i) {
        unsigned value = static_cast<char16_t>(password[i] ^ KeyUnit(n, i));
        out[3 * i] = static_cast<char16_t>(u'0' + value / 100);
        out[3 * i + 1] = static_cast<char16_t>(u'0' + value / 10 % 10);
        out[3 * i + 2] = static_cast<char16_t>(u'0' + value % 10);
    }
    out[3 * n] = 0;
    return ScrambleResult::Done;
}

void UnscramblePassword(const char16_t* scrambled, char16_t* out, int32_t size) {
    if (size <= 0)
        return;
    out[0] = 0;
    if (WideEqual(scrambled, kStoredMarkerText)) {
        if (HasPasswordStore() && size > 1)
            CopyBoundedW(out, kStoreMarker, 1);
        return;
    }
    size_t groups = WideLength(scrambled) / 3;
    size_t i = 0;
    for (; i < groups && i < static_cast<size_t>(size) - 1; ++i) {
        const char16_t* group = scrambled + 3 * i;
        if (!IsDigit(group[0]) || !IsDigit(group[1]) || !IsDigit(group[2])) {
            out[0] = 0;
            return;
        }
        unsigned value = 100u * (group[0] - u'0') + 10u * (group[1] - u'0') + (group[2] - u'0');
        out[i] = static_cast<char16_t>(value ^ KeyUnit(groups, i));
    }
    out[i] = 0;
}

bool CopyStoredPassword(const char16_t* oldName, const char16_t* newName,
                        ConnectionTransfer transfer) {
    return StoreTransferPassword(
        oldName, newName,
        transfer == ConnectionTransfer::Move ? StoreTransfer::Move : StoreTransfer::Copy);
}

KeptPassword KeepPassword(const char16_t* password, const char16_t* storeKey, bool protect,
                          char16_t* value, size_t capacity) {
    if (capacity > 0)
        value[0] = 0;
    bool survives = PasswordSurvivesScrambling(password);
    if (HasPasswordStore() && (protect || !survives)) {
        bool stored = StoreSavePassword(storeKey, password);
        Host().masterPasswordSet = true;
        if (!stored)
            return KeptPassword::Dropped;
        if (capacity > 0)
            CopyBoundedW(value, kStoredMarkerText, capacity - 1);
        return KeptPassword::Stored;
    }
    if (!survives || ScramblePassword(password, value, capacity) != ScrambleResult::Done) {
        char16_t text[1024];
        LoadStringW(kStringPasswordNotSaved, text, 1024);
        char16_t caption[kNameLimit + 1];
        LoadStringW(kStringErrorCaption, caption, kNameLimit + 1);
        ShowMessageBox(text, caption, MessageIcon::Error);
        return KeptPassword::Dropped;
    }
    return KeptPassword::Scrambled;
}

void ProxyStoreKey(int32_t number, char16_t* out, size_t limit) {
    ProxySectionName(number, out, limit);
    AppendBoundedW(out, u"$$pass", limit);
}

}  // namespace vodarezazuv
