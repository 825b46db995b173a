#include "dav/href_name.h"

#include <cstring>
#include <string>

#include "platform/codepage.h"
#include "util/bounded_text.h"
#include "util/unicode.h"

namespace vodarezazuv {

namespace {

// The value of a hexadecimal digit, or -1 for any other character.
int HexValue(unsigned int c) {
    if (c >= '0' && c <= '9')
        return static_cast<int>(c - '0');
    if (c >= 'a' && c <= 'f')
        return static_cast<int>(c - 'a' + 10);
    if (c >= 'A' && c <= 'F')
        return static_cast<int>(c - 'A' + 10);
    return -1;
}

// The byte of the escape whose two characters are a and b, or -1 when they are no
// hexadecimal pair: such a "%" is no escape and stays as written.
int EscapeByte(unsigned int a, unsigned int b) {
    int high = HexValue(a);
    int low = high >= 0 ? HexValue(b) : -1;
    return low >= 0 ? (high << 4) | low : -1;
}

// What an escape may stand for that a name of the host cannot hold: a 0 ends the text, and
// a "/" would make the rest of the name a folder below it.
struct EscapeFindings {
    bool nul = false;
    bool slash = false;
};

// Percent-decodes text into bytes: "%" and two hexadecimal digits become one byte, any other
// "%" stays as it is. A decoded 0 ends the text; findings tells of it and of a decoded "/".
void PercentDecode(const char* text, std::string& bytes, EscapeFindings* findings) {
    bytes.clear();
    for (const char* p = text; *p != 0; ++p) {
        unsigned char byte = static_cast<unsigned char>(*p);
        int escaped = byte == '%' && p[1] != 0 ? EscapeByte(static_cast<unsigned char>(p[1]),
                                                            static_cast<unsigned char>(p[2]))
                                               : -1;
        if (escaped >= 0) {
            byte = static_cast<unsigned char>(escaped);
            p += 2;
            if (byte == 0) {
                findings->nul = true;
                return;
            }
            if (byte == '/')
                findings->slash = true;
        }
        bytes.push_back(static_cast<char>(byte));
    }
}

// True when bytes hold at least one byte of 0x80 or above and every such byte belongs to a
// well-formed UTF-8 lead and continuation sequence (overlong forms allowed).
bool PassesUtf8Test(const std::string& bytes) {
    bool high = false;
    size_t i = 0;
    while (i < bytes.size()) {
        unsigned char lead = static_cast<unsigned char>(bytes[i++]);
        if (lead < 0x80)
            continue;
        high = true;
        size_t continuation = lead <= 0xBF   ? 0
                              : lead <= 0xDF ? 1
                              : lead <= 0xEF ? 2
                              : lead <= 0xF7 ? 3
                              : lead <= 0xFB ? 4
                                             : 5;
        if (continuation == 0)
            return false;
        for (size_t k = 0; k < continuation; ++k, ++i) {
            if (i >= bytes.size())
                return false;
            unsigned char next = static_cast<unsigned char>(bytes[i]);
            if (next < 0x80 || next > 0xBF)
                return false;
        }
    }
    return high;
}

// The last unit a decoded name may take: the buffer keeps at most kEntryNameSize - 1 units
// with the terminating NUL.
constexpr size_t kNameUnits = kEntryNameSize - 2;

// Whether the units hold a NUL: a character that ends the name before its end (an overlong
// form of 0 decodes to one).
bool HoldsNul(const char16_t* begin, const char16_t* end) {
    for (const char16_t* p = begin; p != end; ++p) {
        if (*p == 0)
            return true;
    }
    return false;
}

// The percent-decoded bytes read as ANSI or UTF-8 text, into the name buffer.
// Returns false when the name is not whole: cut, ended by a NUL, or ending in the middle of
// a UTF-8 sequence.
bool DecodeBytes(const std::string& bytes, bool utf8, char16_t* name) {
    char16_t* out = name;
    char16_t* outEnd = name + kNameUnits;
    if (utf8) {
        const char* in = bytes.data();
        ConvResult result = Utf8ToUtf16(in, bytes.data() + bytes.size(), out, outEnd);
        bool whole = result == ConvDone && !HoldsNul(name, out);
        *out = 0;
        return whole;
    }
    for (unsigned char byte : bytes) {
        if (out == outEnd) {
            *out = 0;
            return false;
        }
        *out++ = AnsiCharToWide(byte);
    }
    *out = 0;
    return true;
}

// The href read as UTF-8 first, then each escape in the wide text as one ANSI character:
// for an answer that declares UTF-8 but escapes names in the code page.
bool DecodeWide(const char* href, char16_t* name, EscapeFindings* findings) {
    size_t length = std::strlen(href);
    std::u16string wide(length + 1, u'\0');
    const char* in = href;
    char16_t* out = wide.data();
    ConvResult result = Utf8ToUtf16(in, href + length, out, wide.data() + wide.size() - 1);
    bool whole = result == ConvDone && !HoldsNul(wide.data(), out);
    *out = 0;
    char16_t* write = name;
    char16_t* writeEnd = name + kNameUnits;
    for (const char16_t* p = wide.data(); *p != 0; ++p) {
        char16_t unit = *p;
        int escaped =
            unit == u'%' && p[1] != 0 && p[1] < 0x80 && p[2] < 0x80 ? EscapeByte(p[1], p[2]) : -1;
        if (escaped >= 0) {
            p += 2;
            if (escaped == 0) {
                findings->nul = true;
                break;
            }
            if (escaped == '/')
                findings->slash = true;
            unit = AnsiCharToWide(static_cast<unsigned char>(escaped));
        }
        if (write == writeEnd) {
            *write = 0;
            return false;
        }
        *write++ = unit;
    }
    *write = 0;
    return whole;
}

}  // namespace

bool DecodeHref(const char* href, const HrefCharset& charset, char16_t* name) {
    bool whole = true;
    EscapeFindings findings;
    std::string bytes;
    if (charset.urlsUtf8 == 0 && charset.responseIsUtf8 == 0) {
        PercentDecode(href, bytes, &findings);
        whole = DecodeBytes(bytes, false, name);
    } else {
        // An answer that declares UTF-8 is read as UTF-8 when its escapes decode to UTF-8.
        bool utf8Escapes = charset.urlsUtf8 != 0;
        if (!utf8Escapes && std::strchr(href, '%') != nullptr) {
            EscapeFindings ignored;
            PercentDecode(href, bytes, &ignored);
            utf8Escapes = PassesUtf8Test(bytes);
        }
        if (utf8Escapes) {
            PercentDecode(href, bytes, &findings);
            whole = DecodeBytes(bytes, true, name);
        } else {
            whole = DecodeWide(href, name, &findings);
        }
    }
    return whole && !findings.nul && !findings.slash;
}

namespace {

bool SameComponent(const char16_t* a, size_t aLength, const char16_t* b, size_t bLength) {
    if (aLength != bLength)
        return false;
    for (size_t i = 0; i < aLength; ++i) {
        char16_t x = a[i] >= u'A' && a[i] <= u'Z' ? static_cast<char16_t>(a[i] + 32) : a[i];
        char16_t y = b[i] >= u'A' && b[i] <= u'Z' ? static_cast<char16_t>(b[i] + 32) : b[i];
        if (x != y)
            return false;
    }
    return true;
}

bool IsPathSeparator(char16_t c) {
    return c == u'/' || c == u'\\';
}

// The length of the component at p: up to the next separator or the end.
size_t ComponentLength(const char16_t* p) {
    size_t length = 0;
    while (p[length] != 0 && !IsPathSeparator(p[length]))
        ++length;
    return length;
}

}  // namespace

const char16_t* MemberPart(const char16_t* decoded, const ListedPlace& place) {
    const char16_t* path = decoded;
    if (*path != u'/') {
        size_t schemeLength = StartsWithAsciiNoCase(decoded, u"https://")  ? 8
                              : StartsWithAsciiNoCase(decoded, u"http://") ? 7
                                                                           : 0;
        if (schemeLength == 0)
            return nullptr;
        // The authority is not compared: servers behind a proxy or an alias name themselves
        // by another host, port or scheme than the one the connection uses, and every
        // request goes to the connection's own server whatever an answer names.
        path = decoded + schemeLength;
        while (*path != 0 && *path != u'/')
            ++path;
        if (*path != u'/')
            return nullptr;
    }
    // The first `depth` components must be those of the listed path.
    const char16_t* listed = place.path;
    const char16_t* rest = path + 1;
    for (int32_t i = 0; i < place.depth; ++i) {
        while (IsPathSeparator(*listed))
            ++listed;
        size_t listedLength = ComponentLength(listed);
        size_t restLength = ComponentLength(rest);
        if (!SameComponent(listed, listedLength, rest, restLength))
            return nullptr;
        listed += listedLength;
        rest += restLength;
        // The listed collection itself, named without its trailing slash.
        if (*rest == 0)
            return i + 1 == place.depth ? rest : nullptr;
        ++rest;
    }
    return rest;
}

const char16_t* ResourcePart(const char16_t* decoded, const ListedPlace& place, bool* sameCase) {
    const char16_t* rest = MemberPart(decoded, place);
    if (rest == nullptr)
        return nullptr;
    // The resource's own name: the last component of the asked-for path.
    const char16_t* own = place.path;
    size_t ownLength = 0;
    for (const char16_t* p = place.path; *p != 0; p += ComponentLength(p)) {
        while (IsPathSeparator(*p))
            ++p;
        if (*p != 0) {
            own = p;
            ownLength = ComponentLength(p);
        }
    }
    size_t restLength = ComponentLength(rest);
    if (!SameComponent(rest, restLength, own, ownLength))
        return nullptr;
    // Behind it at most the slash of a collection: anything more is a member of it.
    if (rest[restLength] != 0 && (rest[restLength] != u'/' || rest[restLength + 1] != 0))
        return nullptr;
    *sameCase = std::char_traits<char16_t>::compare(rest, own, restLength) == 0;
    return rest;
}

// Whether the host can hold name as the server's name: a name it would read as "here",
// "up", a path or another resource is never handed to it.
bool UsableName(const char16_t* name) {
    if (name[0] == 0 || WideEqual(name, u".") || WideEqual(name, u".."))
        return false;
    for (const char16_t* p = name; *p != 0; ++p) {
        if (*p == u'\\')
            return false;
    }
    return true;
}

}  // namespace vodarezazuv
