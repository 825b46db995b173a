#include "settings/refused_credentials.h"

#include <iterator>

#include "host/host_channel.h"
#include "host/password_store.h"
#include "platform/profile.h"
#include "platform/string_resources.h"
#include "resources/string_ids.h"
#include "settings/connection_settings.h"
#include "settings/dialog_fields.h"
#include "settings/password.h"
#include "util/bounded_text.h"

namespace vodarezazuv {

namespace {

// Where a refused password lives: the fields of the record, the section and key of the
// settings file, the key of the host's store.
struct CredentialPlace {
    const char16_t* user;
    const char16_t* password;
    char16_t section[kNameLimit + 1];
    const char16_t* userKey;
    const char16_t* passwordKey;
    char16_t storeKey[kNameLimit + 1];
};

void PlaceOf(const ConnectionSettings& record, const char16_t* name, CredentialsFor who,
             CredentialPlace& place) {
    if (who == CredentialsFor::Server) {
        place.user = record.user;
        place.password = record.password;
        CopyBoundedW(place.section, name, kNameLimit);
        place.userKey = u"user";
        place.passwordKey = u"password";
        CopyBoundedW(place.storeKey, name, kNameLimit);
    } else {
        place.user = record.proxyuser;
        place.password = record.proxypassword;
        ProxySectionName(record.proxynr, place.section, kNameLimit);
        place.userKey = u"proxyuser";
        place.passwordKey = u"proxypassword";
        ProxyStoreKey(record.proxynr, place.storeKey, kNameLimit);
    }
}

}  // namespace

bool AskRefusedCredentials(ConnectionSettings& record, CredentialsFor who) {
    if (Host().request == nullptr)
        return false;
    bool proxy = who == CredentialsFor::Proxy;
    char16_t user[kNameLimit + 1];
    CopyBoundedW(user, proxy ? record.proxyuser : record.user, kNameLimit);
    if (!AskHostField(proxy ? AskFirewallUser : AskUserName,
                      proxy ? kStringProxyUserPrompt : kStringServerUserPrompt,
                      proxy ? record.proxyserver : record.server, user)) {
        return false;
    }
    char16_t password[kNameLimit + 1] = u"";
    bool answered = AskHostField(proxy ? AskProxyPassword : AskServerPassword,
                                 proxy ? kStringProxyPasswordPrompt : kStringServerPasswordPrompt,
                                 user, password);
    if (answered) {
        CopyBoundedW(proxy ? record.proxyuser : record.user, user, kNameLimit);
        CopyBoundedW(proxy ? record.proxypassword : record.password, password, kNameLimit);
    }
    WipeWide(password, std::size(password));
    return answered;
}

void KeepAcceptedCredentials(const ConnectionSettings& record, const char16_t* name,
                             const char16_t* path, CredentialsFor who) {
    if (name == nullptr || name[0] == 0 || path == nullptr ||
        WideEqualNoCase(name, kQuickConnectionName))
        return;
    if (who == CredentialsFor::Proxy && (record.proxynr <= 0 || record.proxytype == 0))
        return;
    CredentialPlace place;
    PlaceOf(record, name, who, place);
    // An empty password is never kept, as the dialogs keep none.
    if (place.password[0] == 0)
        return;
    char16_t kept[kNameLimit + 1];
    ProfileGetString(place.section, place.passwordKey, u"", kept, std::size(kept), path);
    bool inStore = WideEqual(kept, kStoredMarkerText);
    // No password in the file: the user chose to be asked. "!" without a store to reach:
    // the password stays the store's business, never the file's.
    if (kept[0] == 0 || (inStore && !HasPasswordStore()))
        return;
    SectionWriter writer(place.section);
    writer.Put(place.userKey, place.user[0] != 0 ? place.user : nullptr);
    writer.PutPassword(place.passwordKey, place.password, place.storeKey, inStore);
    writer.Write(path);
}

}  // namespace vodarezazuv
