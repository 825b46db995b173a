// User information in a server address: what is taken as user name and password, what the
// address keeps, and what is refused.
#include "settings/address_user.h"

#include <gtest/gtest.h>

#include <string>

#include "temp_dir.h"

namespace vodarezazuv {
namespace {

using testsupport::U16;
using testsupport::U8;

TEST(AddressUserInfoTest, UserAndPasswordLeaveTheAddress) {
    struct Case {
        const char* address;
        const char* ownUser;
        const char* ownPassword;
        AddressUserInfo result;
        const char* server;  // what the address keeps
        const char* user;
        const char* password;
    } cases[] = {
        {"http://bob:pw@127.0.0.1:8080/dav/", "", "", AddressUserInfo::Taken,
         "http://127.0.0.1:8080/dav/", "bob", "pw"},
        {"bob@host/dav", "", "", AddressUserInfo::Taken, "host/dav", "bob", ""},
        {"HTTPS://bob:@host", "", "", AddressUserInfo::Taken, "HTTPS://host", "bob", ""},
        // Escapes are UTF-8; a "%" without two hexadecimal digits stays as written.
        {"http://b%C3%B6rje%40example.org:p%3Aw%2F%zz@host/", "", "", AddressUserInfo::Taken,
         "http://host/", "b\xC3\xB6rje@example.org", "p:w/%zz"},
        // The user information ends at the authority's last "@".
        {"http://bob@example.org:pw@host/", "", "", AddressUserInfo::Taken, "http://host/",
         "bob@example.org", "pw"},
        {"host\\dav\\", "", "", AddressUserInfo::None, "host\\dav\\", "", ""},
        {"host/mail@example.org/", "", "", AddressUserInfo::None, "host/mail@example.org/", "", ""},
        // The connection's own user name wins, its own password too.
        {"http://bob:pw@host/", "alice", "", AddressUserInfo::Taken, "http://host/", "alice", ""},
        {"http://bob:pw@host/", "", "\x01", AddressUserInfo::Taken, "http://host/", "bob", "\x01"},
        // Refused: a 0, no UTF-8, a sequence cut short; the address keeps none of it either way.
        {"http://bob:p%00w@host/", "", "", AddressUserInfo::Unusable, "http://host/", "", ""},
        {"http://b%E4r@host/", "", "", AddressUserInfo::Unusable, "http://host/", "", ""},
        {"http://bob:%C3@host/", "", "", AddressUserInfo::Unusable, "http://host/", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        ConnectionSettings record{};
        U16(c.address).copy(record.server, kNameLimit);
        U16(c.ownUser).copy(record.user, kNameLimit);
        U16(c.ownPassword).copy(record.password, kNameLimit);
        EXPECT_EQ(TakeAddressUserInfo(record), c.result);
        EXPECT_EQ(U8(record.server), c.server);
        EXPECT_EQ(U8(record.user), c.user);
        EXPECT_EQ(U8(record.password), c.password);
        // Nothing of a password stays behind the address's text.
        for (size_t i = WideLength(record.server); i <= kNameLimit; ++i)
            ASSERT_EQ(record.server[i], 0) << i;
    }
}

}  // namespace
}  // namespace vodarezazuv
