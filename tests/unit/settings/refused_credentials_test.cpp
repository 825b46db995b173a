/*
 * Checks KeepAcceptedCredentials, which writes a user and password accepted at connect time back
 * to wherever the connection's section keeps its password. Each case gets a fresh temp file and a
 * reset FakePasswordStore, with the crypt callback present or absent. A ConnectionSettings is then
 * filled with user "new" and the case's password, in either the server fields or the proxy fields.
 * After the call, the whole file text and the store's contents are compared, so any stray write
 * shows up.
 */
#include "settings/refused_credentials.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fake_password_store.h"
#include "plugin_state_guard.h"
#include "settings/password.h"
#include "temp_dir.h"

namespace vodarezazuv {
namespace {

using testsupport::FakePasswordStore;
using testsupport::ReadFile;
using testsupport::U16;
using testsupport::U8;
using testsupport::WriteFile;

std::string Scrambled(const std::u16string& password) {
    char16_t out[kNameLimit + 1];
    // Scrambling must succeed here, or the expected file texts would be built from an empty value.
    EXPECT_EQ(ScramblePassword(password.c_str(), out, kNameLimit + 1), ScrambleResult::Done);
    return U8(out);
}

// Where credentials that were entered and taken go: the section's own choice decides, as
// the dialogs keep a password, and nothing else of the file changes.
TEST(KeepAcceptedCredentials, GoWhereTheSectionKeepsItsPassword) {
    // A scrambled old password, so a case that replaces it shows a different value and a case that
    // leaves the file alone keeps this one.
    const std::string wrong = Scrambled(u"wrong");
    struct Case {
        const char* what;
        std::string file;
        const char16_t* name;
        CredentialsFor who;
        bool store;                     // the host offers a password store
        std::u16string password;        // entered and taken
        std::string expected;           // the file afterwards ("" : unchanged)
        std::vector<std::string> kept;  // "key=password" in the store
    } cases[] = {
        {"scrambled in the file: the new one, scrambled, with its user",
         "[c]\nserver=s\nuser=old\npassword=" + wrong + "\n",
         u"c",
         CredentialsFor::Server,
         false,
         u"right",
         "[c]\nserver=s\nuser=new\npassword=" + Scrambled(u"right") + "\n",
         {}},
        {"in the store: the store keeps it",
         "[c]\nserver=s\nuser=old\npassword=!\n",
         u"c",
         CredentialsFor::Server,
         true,
         u"right",
         "[c]\nserver=s\nuser=new\npassword=!\n",
         {"c=right"}},
        {"a password the file cannot hold goes to the store, as from the dialog",
         "[c]\nserver=s\nuser=old\npassword=" + wrong + "\n",
         u"c",
         CredentialsFor::Server,
         true,
         u"пароль",
         "[c]\nserver=s\nuser=new\npassword=!\n",
         {"c=пароль"}},
        {"no password in the file: asked for each time, nothing kept",
         "[c]\nserver=s\nuser=old\n",
         u"c",
         CredentialsFor::Server,
         true,
         u"right",
         "",
         {}},
        {"\"!\" but no store to reach: the file never takes it",
         "[c]\nserver=s\nuser=old\npassword=!\n",
         u"c",
         CredentialsFor::Server,
         false,
         u"right",
         "",
         {}},
        {"the quick connection has no section to keep it in",
         "[Quick connection]\nserver=s\nuser=old\npassword=" + wrong + "\n",
         u"Quick connection",
         CredentialsFor::Server,
         false,
         u"right",
         "",
         {}},
        {"an empty password is never kept",
         "[c]\nserver=s\nuser=old\npassword=" + wrong + "\n",
         u"c",
         CredentialsFor::Server,
         true,
         u"",
         "",
         {}},
        {"a proxy's in its own section and under its own key",
         "[c]\nserver=s\nproxynr=2\n[proxy2]\nproxytype=2\nproxyuser=old\nproxypassword=!\n",
         u"c",
         CredentialsFor::Proxy,
         true,
         u"right",
         "[c]\nserver=s\nproxynr=2\n[proxy2]\nproxytype=2\nproxyuser=new\nproxypassword=!\n",
         {"proxy2$$pass=right"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Fresh state, file and store for each case, so no case sees another's writes.
        testsupport::PluginStateGuard guard;
        testsupport::TempDir dir;
        const std::string file = dir.File("vodarezazuv.ini");
        WriteFile(file, c.file);
        FakePasswordStore::Reset();
        // A null callback makes the store unreachable, which the "!" case without a store depends
        // on.
        Host().crypt = c.store ? &FakePasswordStore::Crypt : nullptr;
        ConnectionSettings record{};
        // Proxy number 2 matches the [proxy2] section of the proxy case, and proxytype 2 matches
        // that section's type.
        record.proxynr = c.who == CredentialsFor::Proxy ? 2 : 1;
        record.proxytype = 2;
        bool proxy = c.who == CredentialsFor::Proxy;
        // Only the fields of the side being kept are filled; the other user and password stay
        // empty.
        CopyBoundedW(proxy ? record.proxyuser : record.user, u"new", kNameLimit);
        CopyBoundedW(proxy ? record.proxypassword : record.password, c.password.c_str(),
                     kNameLimit);
        // The Cyrillic case relies on the scrambler refusing code units in that range, as the
        // password tests show.
        KeepAcceptedCredentials(record, c.name, U16(file).c_str(), c.who);
        // An empty expected text means the file must be byte-for-byte unchanged.
        EXPECT_EQ(ReadFile(file), c.expected.empty() ? c.file : c.expected);
        std::vector<std::string> kept;
        // Flattened to key=password lines for comparison with the case's list.
        for (const auto& [key, password] : FakePasswordStore::kept)
            kept.push_back(key + "=" + password);
        EXPECT_EQ(kept, c.kept);
    }
}

}  // namespace
}  // namespace vodarezazuv
