// UTF-8, the shell's own text, and UTF-16, the plugin's.
#pragma once

#include <string>
#include <string_view>

namespace shell {

// Invalid UTF-8 becomes U+FFFD, so a name that cannot be converted never aliases another.
std::u16string Utf16Of(std::string_view utf8);
// A lone surrogate becomes U+FFFD.
std::string Utf8Of(std::u16string_view utf16);
std::string Utf8Of(const char16_t* utf16);
bool IsValidUtf8(std::string_view text);

// The text for a terminal or a log, whatever a server put in it: control characters (C0,
// DEL, C1) and bidirectional controls show as "<U+202E>", bytes that are not UTF-8 as
// "<0xFF>". The result is plain to print and prints the same once more.
std::string Printable(std::string_view text);
// The same for a text of several lines (the plugin's questions and messages): line breaks
// (CR LF, CR or LF) and tabs stay, as a new line and a tab.
std::string PrintableLines(std::string_view text);

}  // namespace shell
