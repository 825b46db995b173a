#include "settings/proxy_dialog.h"

#include <memory>
#include <string>
#include <vector>

#include "host/host_channel.h"
#include "host/password_store.h"
#include "host/user_interface.h"
#include "platform/profile.h"
#include "platform/string_resources.h"
#include "resources/dialog_ids.h"
#include "resources/string_ids.h"
#include "settings/connection_settings.h"
#include "settings/dialog_fields.h"
#include "settings/password.h"

namespace vodarezazuv {

namespace {

constexpr size_t kEntryText = 100;      // the fixed list texts
constexpr size_t kServerInEntry = 255;  // a proxy server shown in the list
// Each definition costs reads of the whole file; a file of thousands of proxy sections is
// not one a user wrote, and the list stops there.
constexpr int32_t kMaxListedDefinitions = 1000;

const char16_t* DialogSettingsPath() {
    return CurrentDialog().settingsPath;
}

struct ProxyDialogState {
    int32_t number = 1;
    char16_t storeKey[kNameLimit + 1] = u"";
    int32_t initialFocus = 0;
};

void ShowRadioState(DialogWindow& dialog, int32_t type) {
    dialog.EnableItem(kIdProxyServer, type == 2);
    dialog.EnableItem(kIdProxyUser, type != 0);
    dialog.EnableItem(kIdProxyPassword, type != 0);
}

void InitProxyDialog(DialogWindow& dialog, ProxyDialogState& state) {
    auto scratch = std::make_unique<ConnectionSettings>();
    LoadProxy(state.number, *scratch);
    int32_t type = scratch->proxytype;
    int32_t radio = type == 0 ? kIdProxyNone : type == 2 ? kIdProxyNamed : kIdProxyAsSystem;
    // Named as the system's strings name it: the Linux build takes the environment's proxy.
    char16_t system[kEntryText];
    LoadStringW(kStringProxyAsSystemChoice, system, kEntryText);
    dialog.SetItemText(kIdProxyAsSystem, system);
    dialog.CheckItem(radio, true);
    state.initialFocus = radio;
    ShowRadioState(dialog, type);
    dialog.SetItemText(kIdProxyServer, scratch->proxyserver);
    dialog.SetItemText(kIdProxyUser, scratch->proxyuser);
    ShowPassword(dialog, kIdProxyPassword, scratch->proxypassword, state.storeKey);
    dialog.CenterOnParent();
    WipeText(scratch->proxypassword);
}

void SaveProxyDialog(DialogWindow& dialog, const ProxyDialogState& state) {
    int32_t type = dialog.IsItemChecked(kIdProxyNone)    ? 0
                   : dialog.IsItemChecked(kIdProxyNamed) ? 2
                                                         : 1;
    char16_t section[kNameLimit + 1];
    ProxySectionName(state.number, section, kNameLimit);
    SectionWriter writer(section);
    writer.Put(u"proxyserver", FieldText(dialog, kIdProxyServer).c_str());
    writer.Put(u"proxyuser", FieldText(dialog, kIdProxyUser).c_str());
    writer.Put(u"proxytype", Decimal(type).c_str());
    // A stored password that was never loaded stays as it is.
    if (!dialog.IsItemVisible(kIdChangePassword)) {
        char16_t password[kNameLimit + 1];
        dialog.GetItemText(kIdProxyPassword, password, kNameLimit);
        if (password[0] == 0)
            writer.Put(u"proxypassword", nullptr);
        else
            writer.PutPassword(u"proxypassword", password, state.storeKey,
                               dialog.IsItemChecked(kIdProtectPassword));
        WipeText(password);
    }
    dialog.End(writer.Write(DialogSettingsPath()) ? kDialogOk : kDialogCancel);
}

intptr_t ProxyDialogProc(DialogWindow& dialog, DialogMessage message, int32_t id, int32_t,
                         void* param) {
    auto& state = *static_cast<ProxyDialogState*>(param);
    switch (message) {
        case DialogMessage::Init:
            InitProxyDialog(dialog, state);
            return 1;
        case DialogMessage::Shown:
            if (state.initialFocus != 0)
                dialog.FocusItem(state.initialFocus);
            return 0;
        case DialogMessage::Command:
            break;
    }
    switch (id) {
        case kIdProxyAsSystem:
            ShowRadioState(dialog, 1);
            return 0;
        case kIdProxyNone:
            ShowRadioState(dialog, 0);
            return 0;
        case kIdProxyNamed:
            ShowRadioState(dialog, 2);
            dialog.FocusItem(kIdProxyServer);
            return 0;
        case kIdProxyHelp:
            ShowHelpBox(kStringHelpProxy);
            return 0;
        case kIdChangePassword:
            UnlockPassword(dialog, kIdProxyPassword, state.storeKey);
            return 0;
        case kIdOk:
            SaveProxyDialog(dialog, state);
            return 1;
        case kIdCancel:
            dialog.End(kDialogCancel);
            return 1;
        default:
            return 0;
    }
}

// Appends to buffer the connections other than ownName that use definition number; true
// when there is one. The connections are the sections that name a server, as the root lists
// them.
bool ListUsers(int32_t number, const char16_t* ownName, const char16_t* path, char16_t* buffer,
               size_t limit) {
    bool inUse = false;
    for (const ProfileSectionValue& section : ProfileGetSectionValues(u"server", path)) {
        const char16_t* name = section.section.c_str();
        if (section.value.empty() || WideEqualNoCase(name, ownName) ||
            ProfileGetInt(name, u"proxynr", 1, path) != number)
            continue;
        if (inUse)
            AppendBoundedW(buffer, u",", limit);
        AppendBoundedW(buffer, name, limit);
        inUse = true;
    }
    return inUse;
}

}  // namespace

void FillProxyList(DialogWindow& dialog, int32_t index) {
    dialog.ClearList(kIdProxyList);
    char16_t none[kEntryText], system[kEntryText], add[kEntryText];
    LoadStringW(kStringNoProxy, none, kEntryText);
    LoadStringW(kStringSystemProxy, system, kEntryText);
    LoadStringW(kStringAddNewProxy, add, kEntryText);
    dialog.AddListEntry(kIdProxyList, none);
    auto scratch = std::make_unique<ConnectionSettings>();
    int32_t number = 1;
    for (; number <= kMaxListedDefinitions && LoadProxy(number, *scratch); ++number) {
        char16_t entry[kNameLimit + 1];
        FormatWide(entry, kNameLimit + 1, u"%d: ", {number});
        switch (scratch->proxytype) {
            case 0:
                AppendBoundedW(entry, none, kNameLimit);
                break;
            case 1:
                AppendBoundedW(entry, system, kNameLimit);
                break;
            case 2: {
                char16_t server[kServerInEntry + 1];
                CopyBoundedW(server, scratch->proxyserver, kServerInEntry);
                AppendBoundedW(entry, server, kNameLimit);
                break;
            }
            default:
                break;
        }
        dialog.AddListEntry(kIdProxyList, entry);
    }
    WipeText(scratch->proxypassword);
    dialog.AddListEntry(kIdProxyList, add);
    if (index >= 0 && index <= number)
        dialog.SelectListEntry(kIdProxyList, index);
}

bool DeleteLastProxy(int32_t number, const char16_t* ownName, char16_t* buffer, size_t limit) {
    if (number <= 1)
        return false;
    const char16_t* path = DialogSettingsPath();
    ProfileResult written = ProfileResult::Done;
    bool inUse = false;
    {
        // No connection may take the definition up between the check and the removal.
        ProfileLock lock(path);
        written = lock.Status();
        if (written == ProfileResult::Done) {
            inUse = ListUsers(number, ownName, path, buffer, limit);
            if (!inUse) {
                char16_t section[kNameLimit + 1];
                ProxySectionName(number, section, kNameLimit);
                ProfileChange change{section, nullptr, nullptr};
                written = ProfileWrite(&change, 1, path);
            }
        }
    }
    if (inUse)
        return false;
    ReportSettingsNotWritten(written);
    return true;
}

int32_t RunProxyDialog(int32_t number) {
    ProxyDialogState state;
    state.number = number < 1 ? 1 : number;
    ProxyStoreKey(state.number, state.storeKey, kNameLimit);
    return RunModalDialog(kDialogProxy, &ProxyDialogProc, &state);
}

}  // namespace vodarezazuv
