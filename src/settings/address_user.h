// The user information a server address may carry ("http://bob:pw@host/dav/"): taken out of
// the address before anything reads a host name from it, so that a user name or password is
// never looked up as a host.
#pragma once

#include "settings/connection_settings.h"

namespace vodarezazuv {

enum class AddressUserInfo {
    None,      // the address carries none
    Taken,     // removed from the address; user and password as the function says
    Unusable,  // removed from the address, but its escapes give no usable text
};

// Removes the user information (what the authority holds before its last "@") from
// record.server, keeping scheme, host, port and path. When the connection has no user name
// of its own it takes the one of the address, and the address's password as well when it has
// no password of its own; both are percent-decoded and read as UTF-8. Unusable when an escape
// gives a 0 or the bytes are no UTF-8.
[[nodiscard]] AddressUserInfo TakeAddressUserInfo(ConnectionSettings& record);

// The log line of an address whose user information cannot be used.
inline constexpr char16_t kUnusableAddressUser[] =
    u"Error: the user name or password in the server address cannot be used (its escapes "
    u"must give UTF-8 text without a 0)";

}  // namespace vodarezazuv
