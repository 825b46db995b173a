// The quota of a folder (RFC 4331): the bytes still free and those used, for the properties
// of a folder and of a connection's root. Listings never ask for it: a server may have to
// compute it for every folder, and allprop does not include it (RFC 4331 3), so the
// properties ask with a PROPFIND of their own that names the two properties.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vodarezazuv {

struct Connection;

// A value the server did not give. Nextcloud gives negative values that are no bytes:
// kQuotaNotComputed, kQuotaUnknown, kQuotaUnlimited.
inline constexpr int64_t kQuotaAbsent = INT64_MIN;
inline constexpr int64_t kQuotaNotComputed = -1;
inline constexpr int64_t kQuotaUnknown = -2;
inline constexpr int64_t kQuotaUnlimited = -3;

struct FolderQuota {
    int64_t available = kQuotaAbsent;
    int64_t used = kQuotaAbsent;
    bool Told() const { return available != kQuotaAbsent || used != kQuotaAbsent; }
};

// Asks the server for the folder's quota (PROPFIND, "Depth: 0"). Values of a property set of
// status 200 that are whole numbers count; none when the server gives neither.
FolderQuota DavQueryQuota(Connection& connection, const char16_t* remotePath);

// The quota of a 207 answer's body, as DavQueryQuota reads it.
FolderQuota QuotaOfAnswer(const char* body, size_t length);

// A quota value as the properties show it: bytes as the size field does ("N b (K k)"),
// Nextcloud's negative values as words ("unlimited"), any other negative value or none "-".
void FormatQuotaValue(int64_t value, char16_t* out, size_t capacity);

}  // namespace vodarezazuv
