// What LocalFile and the temporary files do alike on every system: ownership of the
// system's file, the read-ahead block, and removing a temporary file by its number. The
// system's own calls are in src/platform/<system>/local_file.cpp and temp_file.cpp.
#include "platform/local_file.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

#include "platform/temp_file.h"
#include "util/bounded_text.h"

namespace vodarezazuv {

LocalFile::~LocalFile() {
    Close();
}

LocalFile::LocalFile(LocalFile&& other) noexcept
    : native_(std::exchange(other.native_, kNoFile)),
      ahead_(std::move(other.ahead_)),
      aheadStart_(std::exchange(other.aheadStart_, 0)),
      aheadEnd_(std::exchange(other.aheadEnd_, 0)) {}

LocalFile& LocalFile::operator=(LocalFile&& other) noexcept {
    if (this != &other) {
        Close();
        native_ = std::exchange(other.native_, kNoFile);
        ahead_ = std::move(other.ahead_);
        aheadStart_ = std::exchange(other.aheadStart_, 0);
        aheadEnd_ = std::exchange(other.aheadEnd_, 0);
    }
    return *this;
}

int64_t LocalFile::Read(void* destination, size_t size) {
    if (aheadStart_ == aheadEnd_) {
        if (size >= kReadAhead)
            return ReadDirect(destination, size);
        if (!ahead_)
            ahead_.reset(new (std::nothrow) char[kReadAhead]);
        if (!ahead_)
            return ReadDirect(destination, size);
        int64_t read = ReadDirect(ahead_.get(), kReadAhead);
        if (read <= 0)
            return read;
        aheadStart_ = 0;
        aheadEnd_ = static_cast<size_t>(read);
    }
    size_t count = std::min(size, aheadEnd_ - aheadStart_);
    std::memcpy(destination, ahead_.get() + aheadStart_, count);
    aheadStart_ += count;
    return static_cast<int64_t>(count);
}

bool DeleteTempFile(const char16_t* prefix, uint32_t number) {
    char16_t name[kLongPathLimit + 1];
    if (TempFileName(prefix, number, name, kLongPathLimit + 1) == 0)
        return false;
    return DeleteLocalFile(name);
}

}  // namespace vodarezazuv
