#include "xml/markup_scan.h"

#include <new>

namespace vodarezazuv {

namespace {

constexpr int32_t kScanChunk = 128;

enum class Mode {
    Text,         // character data of the content, or the prolog between its markup
    Subset,       // between the declarations of the document type's internal subset
    Open,         // just after "<"
    Bang,         // after "<!", telling a comment and a CDATA section from a declaration
    Tag,          // a start or end tag
    TagQuoted,    // an attribute value inside a tag
    Comment,      // after "<!--"
    Pi,           // after "<?"
    CData,        // after "<![CDATA["; not limited
    Declaration,  // "<!DOCTYPE", "<!ENTITY", ...; also the closing "]>" of the document type
    DeclQuoted,   // a literal inside a declaration
    Reference,    // after "&" in text or "%" in the internal subset
};

constexpr char kCommentOpen[] = "--";
constexpr char kCDataOpen[] = "[CDATA[";

}  // namespace

// The state of the scan between the pieces of a body.
class MarkupScanner {
  public:
    explicit MarkupScanner(int32_t limit) : limit_(limit) {}

    // Takes the unit at byte offset position that is unitSize bytes long; false once the open
    // token has grown past the limit.
    bool Take(uint32_t c, int64_t position, int unitSize) {
        if (tokenStart_ >= 0 && position + unitSize - tokenStart_ > limit_)
            return false;
        Step(c, position);
        return true;
    }

    // How many of the count single bytes from bytes (the first at byte offset position) the
    // scan may pass over without looking at each: bytes that change nothing in the present
    // state, as long as the open token stays within the limit. Text between tags, and the
    // inside of tags and their quoted values, make up most of a body.
    size_t Skippable(const unsigned char* bytes, size_t count, int64_t position) const {
        size_t n = 0;
        switch (mode_) {
            case Mode::Text:
                while (n < count && bytes[n] != '<' && bytes[n] != '&')
                    ++n;
                return n;
            case Mode::Tag:
                while (n < count && bytes[n] != '>' && bytes[n] != '"' && bytes[n] != '\'')
                    ++n;
                break;
            case Mode::TagQuoted:
                while (n < count && bytes[n] != quote_)
                    ++n;
                break;
            default:
                return 0;
        }
        // Within a token the limit still counts every byte passed over.
        int64_t room = limit_ - (position - tokenStart_);
        return room <= 0 ? 0 : n < static_cast<size_t>(room) ? n : static_cast<size_t>(room);
    }

  private:
    void Begin(int64_t position, Mode mode) {
        tokenStart_ = position;
        mode_ = mode;
        run_ = 0;
    }

    void End() {
        tokenStart_ = -1;
        mode_ = inSubset_ ? Mode::Subset : Mode::Text;
    }

    static bool IsQuote(uint32_t c) { return c == '"' || c == '\''; }

    void Step(uint32_t c, int64_t position) {
        switch (mode_) {
            case Mode::Text:
            case Mode::Subset:
                StepOutside(c, position);
                break;
            case Mode::Open:
                StepOpen(c, position);
                break;
            case Mode::Bang:
                StepBang(c, position);
                break;
            case Mode::Tag:
            case Mode::Declaration:
                StepMarkup(c);
                break;
            case Mode::TagQuoted:
            case Mode::DeclQuoted:
                if (c == quote_)
                    mode_ = mode_ == Mode::TagQuoted ? Mode::Tag : Mode::Declaration;
                break;
            case Mode::Comment:
            case Mode::CData:
                StepRunEnded(c);
                break;
            case Mode::Pi:
                if (c == '>' && run_ == 1)
                    End();
                else
                    run_ = c == '?' ? 1 : 0;
                break;
            case Mode::Reference:
                if (c == ';')
                    End();
                break;
        }
    }

    void StepOutside(uint32_t c, int64_t position) {
        if (c == '<')
            Begin(position, Mode::Open);
        else if (c == (mode_ == Mode::Text ? '&' : '%'))
            Begin(position, Mode::Reference);
        else if (c == ']' && mode_ == Mode::Subset) {
            inSubset_ = false;
            Begin(position, Mode::Declaration);
        }
    }

    void StepOpen(uint32_t c, int64_t position) {
        if (c == '!') {
            mode_ = Mode::Bang;
            run_ = 0;
        } else if (c == '?') {
            mode_ = Mode::Pi;
        } else {
            mode_ = Mode::Tag;
            Step(c, position);
        }
    }

    void StepBang(uint32_t c, int64_t position) {
        if (run_ == 0)
            candidate_ = c == '[' ? kCDataOpen : kCommentOpen;
        if (c != static_cast<unsigned char>(candidate_[run_])) {
            mode_ = Mode::Declaration;
            Step(c, position);
        } else if (candidate_[++run_] == 0) {
            // A comment stays one token from its "<"; a CDATA section is no token.
            if (candidate_ == kCDataOpen)
                tokenStart_ = -1;
            mode_ = candidate_ == kCDataOpen ? Mode::CData : Mode::Comment;
            run_ = 0;
        }
    }

    // Inside a tag or a declaration: quotes hide a ">", and "[" opens a declaration's
    // internal subset.
    void StepMarkup(uint32_t c) {
        if (IsQuote(c)) {
            quote_ = c;
            mode_ = mode_ == Mode::Tag ? Mode::TagQuoted : Mode::DeclQuoted;
        } else if (c == '>') {
            End();
        } else if (c == '[' && mode_ == Mode::Declaration && !inSubset_) {
            inSubset_ = true;
            End();
        }
    }

    // "-->" and "]]>" end them; any longer run of dashes or brackets before the ">" is
    // expat's to judge.
    void StepRunEnded(uint32_t c) {
        if (c == (mode_ == Mode::Comment ? '-' : ']')) {
            ++run_;
        } else if (c == '>' && run_ >= 2) {
            End();
        } else {
            run_ = 0;
        }
    }

    int32_t limit_;
    int64_t tokenStart_ = -1;  // byte offset of the open limited token; -1 when none is open
    Mode mode_ = Mode::Text;
    bool inSubset_ = false;
    uint32_t quote_ = 0;
    int run_ = 0;  // characters of "--" or "[CDATA[" matched; or dashes, brackets, a "?"
    const char* candidate_ = kCommentOpen;  // what "<!" may open: a comment or CDATA
};

MarkupScan::MarkupScan(int32_t limit) : scanner_(new (std::nothrow) MarkupScanner(limit)) {}

MarkupScan::~MarkupScan() {
    delete scanner_;
}

// UTF-16 shows in its byte order mark or in the zero byte beside the first "<"; every other
// encoding expat reads keeps "<", ">", quotes and the other ASCII marks in single bytes.
bool MarkupScan::Take(const unsigned char* bytes, size_t count) {
    for (size_t i = 0; i < count && !failed_; ++i, ++position_) {
        unsigned char byte = bytes[i];
        if (unitSize_ == 0) {
            if (position_ == 0) {
                first_ = byte;
                continue;
            }
            bool littleEndian = (first_ == 0xFF && byte == 0xFE) || (first_ == '<' && byte == 0);
            bigEndian_ = (first_ == 0xFE && byte == 0xFF) || (first_ == 0 && byte == '<');
            unitSize_ = littleEndian || bigEndian_ ? 2 : 1;
            if (unitSize_ == 2) {
                uint32_t c = bigEndian_ ? (first_ << 8 | byte) : (byte << 8 | first_);
                failed_ = !scanner_->Take(c, 0, 2);
                continue;
            }
            if (!scanner_->Take(first_, 0, 1)) {
                failed_ = true;
                break;
            }
        }
        if (unitSize_ == 1) {
            size_t skip = scanner_->Skippable(bytes + i, count - i, position_);
            if (skip > 0) {
                i += skip - 1;
                position_ += static_cast<int64_t>(skip) - 1;
                continue;
            }
            failed_ = !scanner_->Take(byte, position_, 1);
        } else if (position_ % 2 == 0) {
            first_ = byte;
        } else {
            uint32_t c = bigEndian_ ? (first_ << 8 | byte) : (byte << 8 | first_);
            failed_ = !scanner_->Take(c, position_ - 1, 2);
        }
    }
    return !failed_;
}

bool MarkupTokensFitIn(BodyBuffer* buffer, int32_t limit) {
    buffer->Seek(buffer, 0);
    MarkupScan scan(limit);
    unsigned char chunk[kScanChunk];
    int32_t count = 0;
    while (buffer->Read(buffer, chunk, kScanChunk, &count) == kBodyOk && count > 0) {
        if (!scan.Take(chunk, static_cast<size_t>(count)))
            return false;
    }
    return true;
}

}  // namespace vodarezazuv
