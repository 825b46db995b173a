// The properties of one resource as the user sees them: its name, owner, group, size,
// dates and the owner of its write lock, in the properties dialog.
#pragma once

#include <cstddef>
#include <cstdint>

#include "dav/listing.h"
#include "dav/quota.h"
#include "vodarezazuv/fs_plugin.h"

namespace vodarezazuv {

// The size field: "N b", and " (K k)" or " (M M)" behind it once there is a whole KiB
// (megabytes from 1025 KiB on).
void FormatPropertySize(int64_t size, char16_t* out, size_t capacity);

// A date field: the FILETIME value in local time, "Y-MM-DD hh:mm:ss (local)"; a value the
// system cannot convert (the mark for a missing date) shows as zeros.
void FormatPropertyDate(uint64_t filetime, char16_t* out, size_t capacity);

// Shows the properties dialog of the resource that record (filled from cursor) describes,
// with the folder's quota when the server told it; returns when the user closed it, with its
// result (1).
int32_t ShowProperties(const FsFindData& record, const ListingCursor& cursor,
                       const FolderQuota& quota = {});

}  // namespace vodarezazuv
