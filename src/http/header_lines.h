// The extra header lines of a request, given by name and value and kept as the transport
// takes them ("Name: value", each ended by CR LF) within a fixed number of characters.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vodarezazuv {

// One header of a request, by name and value.
struct HeaderField {
    std::u16string_view name;
    std::u16string_view value;
};

// The characters "name: value" takes in the header text, its line end included.
constexpr size_t HeaderLineLength(std::u16string_view name, std::u16string_view value) {
    return name.size() + 2 + value.size() + 2;
}

class HeaderLines {
  public:
    explicit HeaderLines(size_t limit) : limit_(limit) {}

    // Adds "name: value". A line that does not fit within the limit is not taken, and
    // fits() is false from then on: a cut line (a Destination, an Overwrite, a
    // credential) would tell the server something else, so the request must not go.
    void Add(std::u16string_view name, std::u16string_view value);
    // Adds a line that is complete already (ended by CR LF), under the same rule.
    void AddLine(std::u16string_view line);

    [[nodiscard]] bool fits() const { return fits_; }
    bool empty() const { return text_.empty(); }
    const std::u16string& text() const { return text_; }
    size_t limit() const { return limit_; }
    // Forgets the lines (they went to the request); a line that did not fit stays known.
    void Clear() { text_.clear(); }

  private:
    size_t limit_;
    std::u16string text_;
    bool fits_ = true;
};

}  // namespace vodarezazuv
