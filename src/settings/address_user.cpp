#include "settings/address_user.h"

#include <string>

#include "util/unicode.h"

namespace vodarezazuv {

namespace {

int HexValue(char16_t c) {
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (c >= u'a' && c <= u'f')
        return c - u'a' + 10;
    if (c >= u'A' && c <= u'F')
        return c - u'A' + 10;
    return -1;
}

// A narrow copy of a password, wiped before its memory is given back.
struct WipedBytes {
    std::string bytes;
    ~WipedBytes() {
        volatile char* p = bytes.data();
        for (size_t i = 0; i < bytes.size(); ++i)
            p[i] = 0;
    }
};

// Whether bytes are UTF-8 as it is written: no stray continuation byte, no sequence cut
// short, no overlong lead (C0, C1) and nothing beyond U+10FFFF (F5 and above).
bool WellFormedUtf8(const std::string& bytes) {
    for (size_t i = 0; i < bytes.size();) {
        auto lead = static_cast<unsigned char>(bytes[i++]);
        size_t continuation = lead < 0x80                    ? 0
                              : lead >= 0xC2 && lead <= 0xDF ? 1
                              : lead >= 0xE0 && lead <= 0xEF ? 2
                              : lead >= 0xF0 && lead <= 0xF4 ? 3
                                                             : 4;
        if (continuation == 4)
            return false;
        for (; continuation > 0; --continuation, ++i) {
            if (i >= bytes.size() || (static_cast<unsigned char>(bytes[i]) & 0xC0) != 0x80)
                return false;
        }
    }
    return true;
}

// Percent-decodes [begin, end) into out (kNameLimit + 1 units): an escape is one byte of
// UTF-8, any other character stands for itself; a "%" without two hexadecimal digits stays
// as written. False when an escape gives a 0, the bytes are no UTF-8, or the text does not
// fit.
bool DecodeUserPart(const char16_t* begin, const char16_t* end, char16_t* out) {
    WipedBytes decoded;
    for (const char16_t* p = begin; p != end; ++p) {
        int high = *p == u'%' && end - p > 2 ? HexValue(p[1]) : -1;
        int low = high >= 0 ? HexValue(p[2]) : -1;
        if (low >= 0) {
            if (high == 0 && low == 0)
                return false;
            decoded.bytes.push_back(static_cast<char>((high << 4) | low));
            p += 2;
            continue;
        }
        // A character as UTF-8, a surrogate pair as one character.
        const char16_t* next = p + 1;
        if (*p >= 0xD800 && *p <= 0xDBFF && next != end && *next >= 0xDC00 && *next <= 0xDFFF)
            ++next;
        char unit[8];
        char* written = unit;
        const char16_t* in = p;
        Utf16ToUtf8(in, next, written, unit + sizeof unit);
        decoded.bytes.append(unit, written);
        p = next - 1;
    }
    if (!WellFormedUtf8(decoded.bytes))
        return false;
    const char* in = decoded.bytes.data();
    char16_t* written = out;
    ConvResult result =
        Utf8ToUtf16(in, decoded.bytes.data() + decoded.bytes.size(), written, out + kNameLimit);
    *written = 0;
    if (result == ConvDone)
        return true;
    WipeWide(out, kNameLimit + 1);
    return false;
}

// Takes user name and password from the user information [begin, end) ("user:password",
// the password optional) into the record's empty fields. False when they cannot be used.
bool TakeUserAndPassword(const char16_t* begin, const char16_t* end, ConnectionSettings& record) {
    const char16_t* colon = begin;
    while (colon != end && *colon != u':')
        ++colon;
    char16_t user[kNameLimit + 1];
    char16_t password[kNameLimit + 1] = u"";
    bool usable = DecodeUserPart(begin, colon, user) &&
                  (colon == end || DecodeUserPart(colon + 1, end, password));
    if (usable) {
        CopyBoundedW(record.user, user, kNameLimit);
        if (record.password[0] == 0)
            CopyBoundedW(record.password, password, kNameLimit);
    }
    WipeWide(password, kNameLimit + 1);
    return usable;
}

}  // namespace

AddressUserInfo TakeAddressUserInfo(ConnectionSettings& record) {
    char16_t* authority = record.server;
    if (StartsWithAsciiNoCase(authority, u"http://"))
        authority += 7;
    else if (StartsWithAsciiNoCase(authority, u"https://"))
        authority += 8;
    // The user information ends at the authority's last "@": an "@" of a user name given
    // unescaped ("bob@example.org:pw@host") stays in it.
    char16_t* at = nullptr;
    for (char16_t* p = authority; *p != 0 && *p != u'/' && *p != u'\\'; ++p) {
        if (*p == u'@')
            at = p;
    }
    if (at == nullptr)
        return AddressUserInfo::None;
    // The connection's own user name wins; the address's user information is then dropped.
    AddressUserInfo result = AddressUserInfo::Taken;
    if (record.user[0] == 0 && !TakeUserAndPassword(authority, at, record))
        result = AddressUserInfo::Unusable;
    // The address keeps scheme, host, port and path; the units freed at its end are cleared,
    // so no piece of a password stays behind the text.
    size_t taken = static_cast<size_t>(at + 1 - authority);
    size_t rest = WideLength(at + 1);
    for (size_t i = 0; i <= rest; ++i)
        authority[i] = at[1 + i];
    WipeWide(authority + rest + 1, taken);
    return result;
}

}  // namespace vodarezazuv
