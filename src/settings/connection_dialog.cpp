#include "settings/connection_dialog.h"

#include <string>

#include "host/host_channel.h"
#include "host/user_interface.h"
#include "platform/codepage.h"
#include "platform/string_resources.h"
#include "resources/dialog_ids.h"
#include "resources/string_ids.h"
#include "settings/certificate_list.h"
#include "settings/dialog_fields.h"
#include "settings/proxy_dialog.h"
#include "settings/server_presets.h"
#include "settings/setting_table.h"
#include "util/bounded_text.h"

namespace vodarezazuv {

namespace {

constexpr size_t kProxyInUseSize = 2048;

struct ConnectionDialogState {
    const char16_t* name = nullptr;
    ConnectionSettings* record = nullptr;
    const char16_t* settingsPath = nullptr;
    const char16_t* presetsPath = nullptr;
    bool quick = false;
    // Whether the user changed the server field since the dialog opened: a preset then
    // leaves it alone.
    bool serverEdited = false;
    int32_t initialFocus = 0;
    CertificateItems certificates;
};

void ShowRecord(DialogWindow& dialog, const ConnectionDialogState& state) {
    const ConnectionSettings& record = *state.record;
    for (const ConnectionSettingRow& row : kConnectionSettingRows) {
        if (row.text != nullptr)
            dialog.SetItemText(row.control, record.*row.text);
        else
            dialog.CheckItem(row.control, record.*row.flag);
    }
    dialog.EnableItem(kIdCertificates, record.ssl);
    if (!record.multistepupload)
        dialog.EnableItem(kIdThreeStepUpload, false);
    ShowPassword(dialog, kIdPassword, record.password, state.name);
    FillProxyList(dialog, record.proxynr);
}

void InitConnectionDialog(DialogWindow& dialog, ConnectionDialogState& state) {
    FillServerPresets(dialog, state.presetsPath);
    dialog.SelectListEntry(kIdPresets, 0);
    FillCertificateList(dialog, *state.record, state.settingsPath, state.certificates);
    state.serverEdited = false;
    if (!state.quick)
        ShowRecord(dialog, state);
    const ConnectionSettings& record = *state.record;
    if (state.quick || record.server[0] == 0)
        state.initialFocus = kIdServer;
    else if (record.user[0] == 0)
        state.initialFocus = kIdUser;
    else
        state.initialFocus = dialog.IsItemVisible(kIdPassword) ? kIdPassword : kIdChangePassword;
    dialog.CenterOnParent();
    // Filling the server field above notified a change that was not the user's.
    state.serverEdited = false;
}

void ApplyChosenPreset(DialogWindow& dialog, ConnectionDialogState& state) {
    int32_t index = dialog.ListSelection(kIdPresets);
    if (index < 0)
        return;
    char16_t wide[kNameLimit + 1];
    dialog.GetListEntryText(kIdPresets, index, wide, kNameLimit + 1);
    char name[kNameLimit];
    WideToAnsi(wide, name, kNameLimit);
    if (name[0] == 0)
        return;
    // The preset's own change of the server field is not the user's.
    bool edited = state.serverEdited;
    ApplyServerPreset(dialog, state.presetsPath, name, !edited);
    state.serverEdited = edited;
}

void EditProxy(DialogWindow& dialog) {
    int32_t index = dialog.ListSelection(kIdProxyList);
    if (index < 1)
        return;
    bool adding = index == dialog.ListCount(kIdProxyList) - 1;
    if (RunProxyDialog(index) == kDialogOk)
        FillProxyList(dialog, index);
    else if (adding)
        // No definition was made: the list shows what OK then keeps, a direct connection.
        dialog.SelectListEntry(kIdProxyList, 0);
}

void DeleteLastProxyDefinition(DialogWindow& dialog, const ConnectionDialogState& state) {
    int32_t last = dialog.ListCount(kIdProxyList) - 2;
    if (last < 2) {
        SoundErrorBeep();  // definition 1 always stays
        return;
    }
    char16_t message[kProxyInUseSize];
    LoadStringW(kStringProxyInUse, message, kProxyInUseSize);
    AppendBoundedW(message, u"\n", kProxyInUseSize - 1);
    if (!DeleteLastProxy(last, state.name, message, kProxyInUseSize - 1)) {
        char16_t caption[kNameLimit + 1];
        LoadStringW(kStringErrorCaption, caption, kNameLimit + 1);
        ShowMessageBox(message, caption, MessageIcon::Error);
        return;
    }
    int32_t selected = dialog.ListSelection(kIdProxyList);
    FillProxyList(dialog, selected);
    // The deleted definition, or "Add new proxy...", was chosen: OK keeps a direct
    // connection then, and the list shows it.
    if (selected >= dialog.ListCount(kIdProxyList) - 1)
        dialog.SelectListEntry(kIdProxyList, 0);
}

// The chosen certificate into the record (quick connection) or the section.
void SaveCertificateChoice(const DialogWindow& dialog, ConnectionSettings& record,
                           SectionWriter* writer) {
    bool secure = dialog.IsItemChecked(kIdSsl);
    int32_t index = dialog.ListSelection(kIdCertificates);
    if (writer != nullptr && (!secure || index == 0)) {
        writer->Put(u"ssl_cert_issuer", nullptr);
        writer->Put(u"ssl_cert_serial", nullptr);
        return;
    }
    auto* item =
        index > 0
            ? reinterpret_cast<const CertificateItem*>(dialog.ListEntryData(kIdCertificates, index))
            : nullptr;
    if (!secure || item == nullptr)
        return;  // no choice made: the keys stay as they are
    char16_t issuer[kNameLimit + 1];
    dialog.GetListEntryText(kIdCertificates, index, issuer, kNameLimit + 1);
    std::string serial(item->serial.get(), item->length);
    if (writer == nullptr) {
        if (issuer[0] != 0)
            CopyBoundedW(record.ssl_cert_issuer, issuer, kNameLimit);
        CopyBoundedA(record.ssl_cert_serial, serial.c_str(), kNameLimit);
        return;
    }
    if (issuer[0] != 0)
        writer->Put(u"ssl_cert_issuer", issuer);
    char16_t wideSerial[kNameLimit + 1];
    AnsiToWide(serial.c_str(), wideSerial, kNameLimit + 1);
    writer->Put(u"ssl_cert_serial", wideSerial);
}

bool WriteSection(const DialogWindow& dialog, const ConnectionDialogState& state) {
    const ConnectionSettings& record = *state.record;
    SectionWriter writer(state.name);
    for (const ConnectionSettingRow& row : kConnectionSettingRows) {
        if (row.text != nullptr)
            writer.Put(row.key, record.*row.text);
        else
            writer.Put(row.key, FlagValue(row, record.*row.flag));
    }
    writer.Put(u"proxynr", Decimal(record.proxynr).c_str());
    // A stored password that was never loaded stays as it is.
    if (!dialog.IsItemVisible(kIdChangePassword)) {
        if (record.password[0] == 0)
            writer.Put(u"password", u"");
        else
            writer.PutPassword(u"password", record.password, state.name,
                               dialog.IsItemChecked(kIdProtectPassword));
    }
    SaveCertificateChoice(dialog, *state.record, &writer);
    return writer.Write(state.settingsPath);
}

void SaveConnectionDialog(DialogWindow& dialog, ConnectionDialogState& state) {
    ConnectionSettings& record = *state.record;
    for (const ConnectionSettingRow& row : kConnectionSettingRows) {
        if (row.text != nullptr)
            CopyBoundedW(record.*row.text, FieldText(dialog, row.control).c_str(), kNameLimit);
        else
            record.*row.flag = dialog.IsItemChecked(row.control);
    }
    dialog.GetItemText(kIdPassword, record.password, kNameLimit);
    // "Add new proxy..." without a new definition, an empty list or no choice at all: a
    // direct connection.
    int32_t proxy = dialog.ListSelection(kIdProxyList);
    record.proxynr = proxy < 0 || proxy >= dialog.ListCount(kIdProxyList) - 1 ? 0 : proxy;
    LoadProxy(record.proxynr, record);
    if (state.quick) {
        SaveCertificateChoice(dialog, record, nullptr);
    } else if (!WriteSection(dialog, state)) {
        dialog.End(kDialogCancel);
        return;
    }
    UpdateRequestFlags(record);
    dialog.End(kDialogOk);
}

// The help buttons and the texts they show.
struct HelpButton {
    int32_t control;
    uint32_t text;
};
constexpr HelpButton kHelpButtons[] = {
    {kIdThreeStepHelp, kStringHelpThreeStepUpload},
    {kIdUtf8Help, kStringHelpUtf8Urls},
    {kIdDeleteBeforeHelp, kStringHelpDeleteBeforeUpload},
    {kIdMultiStepHelp, kStringHelpMultiStepUpload},
    {kIdKeepMtimeHelp, kStringHelpKeepMtime},
};

bool ShowHelpFor(int32_t id) {
    for (const HelpButton& button : kHelpButtons) {
        if (button.control == id) {
            ShowHelpBox(button.text);
            return true;
        }
    }
    return false;
}

// The user changed a field, a box or a list: what depends on it follows.
void FollowChange(DialogWindow& dialog, ConnectionDialogState& state, int32_t id,
                  int32_t notification) {
    switch (id) {
        case kIdServer:
            if (notification == kNotifyEditChange)
                state.serverEdited = true;
            return;
        case kIdPresets:
            if (notification == kNotifySelectionChange)
                ApplyChosenPreset(dialog, state);
            return;
        case kIdSsl:
            dialog.EnableItem(kIdCertificates, dialog.IsItemChecked(kIdSsl));
            return;
        case kIdMultiStepUpload:
            dialog.EnableItem(kIdThreeStepUpload, dialog.IsItemChecked(kIdMultiStepUpload));
            return;
        case kIdProxyList:
            // Choosing "Add new proxy..." acts as its button.
            if (notification == kNotifySelectionChange &&
                dialog.ListSelection(kIdProxyList) == dialog.ListCount(kIdProxyList) - 1)
                dialog.PostCommand(kIdEditProxy, kNotifyClicked);
            return;
        default:
            return;
    }
}

// A command of a control: 1 for the buttons that end the dialog, else 0.
intptr_t OnCommand(DialogWindow& dialog, ConnectionDialogState& state, int32_t id,
                   int32_t notification) {
    switch (id) {
        case kIdOk:
            SaveConnectionDialog(dialog, state);
            return 1;
        case kIdCancel:
            dialog.End(kDialogCancel);
            return 1;
        case kIdEditProxy:
            EditProxy(dialog);
            return 0;
        case kIdChangePassword:
            UnlockPassword(dialog, kIdPassword, state.name);
            return 0;
        case kIdDeleteLastProxy:
            DeleteLastProxyDefinition(dialog, state);
            return 0;
        default:
            if (!ShowHelpFor(id))
                FollowChange(dialog, state, id, notification);
            return 0;
    }
}

intptr_t ConnectionDialogProc(DialogWindow& dialog, DialogMessage message, int32_t id,
                              int32_t notification, void* param) {
    auto& state = *static_cast<ConnectionDialogState*>(param);
    switch (message) {
        case DialogMessage::Init:
            InitConnectionDialog(dialog, state);
            return 1;
        case DialogMessage::Shown:
            if (state.initialFocus != 0)
                dialog.FocusItem(state.initialFocus);
            return 0;
        case DialogMessage::Command:
            return OnCommand(dialog, state, id, notification);
    }
    return 0;
}

}  // namespace

int32_t RunConnectionDialog(const char16_t* name, ConnectionSettings& record,
                            const char16_t* settingsPath, const char16_t* presetsPath) {
    CurrentDialog() = {name, &record, settingsPath};
    ConnectionDialogState state;
    state.name = name;
    state.record = &record;
    state.settingsPath = settingsPath;
    state.presetsPath = presetsPath;
    state.quick = WideEqual(name, kQuickConnectionName);
    return RunModalDialog(kDialogConnection, &ConnectionDialogProc, &state);
}

}  // namespace vodarezazuv
