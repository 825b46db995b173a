/*
 * Collects header lines into one text within a character limit: a line that would pass it is left
 * out and clears fits_.
 */
#include "http/header_lines.h"

namespace vodarezazuv {

void HeaderLines::Add(std::u16string_view name, std::u16string_view value) {
    // A refused line leaves the text unchanged, so a shorter line added later may still fit.
    if (text_.size() + HeaderLineLength(name, value) > limit_) {
        fits_ = false;
        return;
    }
    text_.append(name).append(u": ").append(value).append(u"\r\n");
}

void HeaderLines::AddLine(std::u16string_view line) {
    if (text_.size() + line.size() > limit_) {
        fits_ = false;
        return;
    }
    text_.append(line);
}

}  // namespace vodarezazuv
