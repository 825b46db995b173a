/*
 * Converts text between UTF-8 and UTF-16, and makes any bytes printable for a terminal. DecodeUtf8
 * underlies Utf16Of, IsValidUtf8 and PrintableText; it gives U+FFFD for a malformed sequence, so a
 * caller tells a real U+FFFD from a failure by the three bytes EF BF BD it consumed. Utf8Of
 * encodes back through AppendUtf8. Printable and PrintableLines differ only in whether CR, LF and
 * tab stay.
 */
#include "text.h"

#include <cstdio>

namespace shell {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Decodes one character at text[i], advancing i; kReplacement for a malformed sequence.
char32_t DecodeUtf8(std::string_view text, size_t& i) {
    unsigned char lead = static_cast<unsigned char>(text[i++]);
    if (lead < 0x80)
        return lead;
    size_t extra;
    char32_t value;
    char32_t minimum;
    // Leads C0 and C1 could only start overlong two-byte forms, and leads above F4 would pass
    // U+10FFFF, so both fall to the replacement; extra counts the continuation bytes, and minimum
    // is the least value that length may carry.
    if (lead >= 0xC2 && lead <= 0xDF) {
        extra = 1, value = lead & 0x1F, minimum = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        extra = 2, value = lead & 0x0F, minimum = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        extra = 3, value = lead & 0x07, minimum = 0x10000;
    } else {
        return kReplacement;
    }
    for (size_t k = 0; k < extra; ++k) {
        // On a failure i stays past the bytes consumed so far; PrintableText rewinds it to resume
        // one byte on.
        if (i >= text.size())
            return kReplacement;
        unsigned char next = static_cast<unsigned char>(text[i]);
        if ((next & 0xC0) != 0x80)
            return kReplacement;
        value = (value << 6) | (next & 0x3F);
        ++i;
    }
    // Rejects overlong forms (E0 80 80 gives 0, below 0x800), values past U+10FFFF, and
    // surrogates, which UTF-8 may not carry.
    if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        return kReplacement;
    return value;
}

// Callers pass at most 0x10FFFF (the largest surrogate pair also combines to that), so four bytes
// always suffice.
void AppendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Characters a terminal acts on instead of showing (C0, DEL, C1: escape sequences, a title,
// a cleared screen) and those that reorder what follows them on the line (bidirectional
// marks, embeddings, overrides and isolates: "a\u202Etxt.exe" would show as "aexe.txt").
bool NeedsEscape(char32_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x061C || c == 0x200E || c == 0x200F ||
           (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

void AppendEscape(std::string& out, const char* format, unsigned value) {
    char escaped[16];
    std::snprintf(escaped, sizeof escaped, format, value);
    out += escaped;
}

enum class LineBreaks { Escaped, Kept };

std::string PrintableText(std::string_view text, LineBreaks breaks) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        size_t start = i;
        char32_t c = DecodeUtf8(text, i);
        // For "\xC3A" the decoder fails at 'A': only C3 shows as <0xC3>, and 'A' is decoded anew.
        if (c == kReplacement && text.substr(start, i - start) != "\xEF\xBF\xBD") {
            // Each byte that is not part of a character shows as itself, and the scan goes
            // on at the next byte, which may start a character.
            i = start + 1;
            AppendEscape(out, "<0x%02X>", static_cast<unsigned char>(text[start]));
        } else if (breaks == LineBreaks::Kept && c == '\r') {
            out += '\n';
            if (i < text.size() && text[i] == '\n')
                ++i;
        } else if (breaks == LineBreaks::Kept && (c == '\n' || c == '\t')) {
            out += static_cast<char>(c);
        } else if (NeedsEscape(c)) {
            AppendEscape(out, "<U+%04X>", static_cast<unsigned>(c));
        } else {
            // The original bytes are copied, so valid text passes unchanged and a second pass
            // yields the same result.
            out.append(text.substr(start, i - start));
        }
    }
    return out;
}

}  // namespace

std::u16string Utf16Of(std::string_view utf8) {
    std::u16string out;
    // Each character of n bytes gives at most n units, and a malformed byte gives one, so the
    // UTF-8 length bounds the result.
    out.reserve(utf8.size());
    for (size_t i = 0; i < utf8.size();) {
        char32_t c = DecodeUtf8(utf8, i);
        // U+1F600 less 0x10000 is 0xF600: its high ten bits 0x3D give D83D, its low ten bits 0x200
        // give DE00.
        if (c >= 0x10000) {
            out += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
            out += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            out += static_cast<char16_t>(c);
        }
    }
    return out;
}

std::string Utf8Of(std::u16string_view utf16) {
    std::string out;
    out.reserve(utf16.size());
    for (size_t i = 0; i < utf16.size(); ++i) {
        char32_t c = utf16[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < utf16.size() && utf16[i + 1] >= 0xDC00 &&
            utf16[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (utf16[++i] - 0xDC00);
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = kReplacement;
        }
        AppendUtf8(out, c);
    }
    return out;
}

std::string Utf8Of(const char16_t* utf16) {
    // A null pointer yields an empty string.
    return utf16 != nullptr ? Utf8Of(std::u16string_view(utf16)) : std::string();
}

bool IsValidUtf8(std::string_view text) {
    for (size_t i = 0; i < text.size();) {
        size_t start = i;
        char32_t c = DecodeUtf8(text, i);
        // A real U+FFFD is three bytes long; a malformed sequence decodes to it from fewer.
        if (c == kReplacement && (i - start != 3 || text.substr(start, 3) != "\xEF\xBF\xBD"))
            return false;
    }
    return true;
}

std::string Printable(std::string_view text) {
    return PrintableText(text, LineBreaks::Escaped);
}

// "a\r\nb\rc" becomes "a\nb\nc": each CR LF pair and lone CR turns into one LF.
std::string PrintableLines(std::string_view text) {
    return PrintableText(text, LineBreaks::Kept);
}

}  // namespace shell
