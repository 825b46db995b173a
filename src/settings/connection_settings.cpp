#include "settings/connection_settings.h"

#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "host/host_channel.h"
#include "host/user_interface.h"
#include "platform/codepage.h"
#include "platform/profile.h"
#include "platform/string_resources.h"
#include "resources/string_ids.h"
#include "settings/address_user.h"
#include "settings/connection_dialog.h"
#include "settings/password.h"
#include "settings/server_presets.h"
#include "settings/setting_table.h"

namespace vodarezazuv {

namespace {

constexpr size_t kTextBuffer = kNameLimit;          // text keys: at most 258 characters
constexpr size_t kPasswordBuffer = kNameLimit + 1;  // scrambled values: at most 259
constexpr size_t kPromptSize = 256;
constexpr int32_t kPromptBufferSize = 259;
constexpr size_t kCopyKeyListSize = 1023;
constexpr size_t kCopyValueSize = 1023;

const char16_t* SettingsPath() {
    return CurrentDialog().settingsPath;
}

void ReadText(const char16_t* section, const char16_t* key, char16_t* field) {
    ProfileGetString(section, key, u"", field, kTextBuffer, SettingsPath());
}

bool ReadFlag(const char16_t* section, const char16_t* key, bool fallback) {
    return ProfileGetInt(section, key, fallback ? 1 : 0, SettingsPath()) != 0;
}

void ReadPassword(const char16_t* section, const char16_t* key, char16_t* field) {
    char16_t scrambled[kPasswordBuffer];
    ProfileGetString(section, key, u"", scrambled, kPasswordBuffer, SettingsPath());
    field[0] = 0;
    if (scrambled[0] != 0)
        UnscramblePassword(scrambled, field, kNameLimit + 1);
}

// An error message box: string textId, followed by name when one is given.
void ShowError(uint32_t textId, const char16_t* name = nullptr) {
    char16_t text[kLongPathLimit + 1];
    LoadStringW(textId, text, kLongPathLimit + 1);
    if (name != nullptr)
        AppendBoundedW(text, name, kLongPathLimit);
    char16_t caption[kNameLimit + 1];
    LoadStringW(kStringErrorCaption, caption, kNameLimit + 1);
    ShowMessageBox(text, caption, MessageIcon::Error);
}

// The copy itself, its caller holding the writers' lock; written tells why a write failed.
CopySectionResult CopyLockedSection(const char16_t* oldName, const char16_t* newName,
                                    ConnectionTransfer transfer, ExistingSection existing,
                                    const char16_t* path, ProfileResult& written) {
    std::vector<char16_t> keys(kCopyKeyListSize);
    ProfileGetString(oldName, nullptr, u"", keys.data(), keys.size(), path);
    if (keys[0] == 0)
        return CopySectionResult::SourceMissing;
    // Any key makes the target an existing connection, however long its name.
    if (existing == ExistingSection::Keep && ProfileSectionHasKeys(newName, path))
        return CopySectionResult::TargetExists;

    // One write of the file does it all: a failure leaves both sections as they were, and
    // the source goes only together with the arrival of the copy.
    std::vector<std::u16string> values;
    std::vector<const char16_t*> keyNames;
    std::vector<char16_t> value(kCopyValueSize);
    for (const char16_t* key = keys.data(); *key != 0; key += WideLength(key) + 1) {
        ProfileGetString(oldName, key, u"", value.data(), value.size(), path);
        keyNames.push_back(key);
        values.emplace_back(value.data());
    }
    std::vector<ProfileChange> changes;
    changes.push_back({newName, nullptr, nullptr});
    for (size_t i = 0; i < keyNames.size(); ++i)
        changes.push_back({newName, keyNames[i], values[i].c_str()});
    if (transfer == ConnectionTransfer::Move)
        changes.push_back({oldName, nullptr, nullptr});
    written = ProfileWrite(changes.data(), changes.size(), path);
    return written == ProfileResult::Done ? CopySectionResult::Done
                                          : CopySectionResult::WriteFailed;
}

}  // namespace

bool AskHostField(int32_t requestType, uint32_t promptId, const char16_t* subject,
                  char16_t* field) {
    if (Host().request == nullptr)
        return false;
    char16_t prompt[kPromptSize];
    LoadStringW(promptId, prompt, kPromptSize);
    AppendBoundedW(prompt, subject, kPromptSize - 1);
    int32_t answer = AskHost(requestType, prompt, prompt, field, kPromptBufferSize);
    field[kNameLimit] = 0;  // whatever the host wrote, the field stays terminated
    return answer != 0;
}

void UpdateRequestFlags(ConnectionSettings& record) {
    record.requestFlags = record.ssl ? kSecureRequestFlags : 0;
}

DialogContext& CurrentDialog() {
    static DialogContext context;
    return context;
}

void LoadConnectionSettings(const char16_t* name, ConnectionSettings& record) {
    for (const ConnectionSettingRow& row : kConnectionSettingRows) {
        if (row.text != nullptr)
            ReadText(name, row.key, record.*row.text);
        else
            record.*row.flag = ReadFlag(name, row.key, row.byDefault);
    }
    UpdateRequestFlags(record);
    ReadText(name, u"ssl_cert_issuer", record.ssl_cert_issuer);
    char16_t serial[kNameLimit + 1];
    ReadText(name, u"ssl_cert_serial", serial);
    WideToAnsi(serial, record.ssl_cert_serial, sizeof record.ssl_cert_serial);
    ReadPassword(name, u"password", record.password);
    record.proxynr = ProfileGetInt(name, u"proxynr", 1, SettingsPath());
    LoadProxy(record.proxynr, record);
}

bool LoadProxy(int32_t number, ConnectionSettings& record) {
    if (number <= 0) {
        record.proxytype = 0;
        record.proxyserver[0] = record.proxyuser[0] = record.proxypassword[0] = 0;
        return false;
    }
    char16_t section[kNameLimit + 1];
    ProxySectionName(number, section, kNameLimit);
    int32_t type = ProfileGetInt(section, u"proxytype", -1, SettingsPath());
    record.proxytype = type == -1 ? 1 : type;
    ReadText(section, u"proxyserver", record.proxyserver);
    ReadText(section, u"proxyuser", record.proxyuser);
    ReadPassword(section, u"proxypassword", record.proxypassword);
    return type != -1 || number == 1;
}

namespace {

// The user information of the server address into the record (see TakeAddressUserInfo).
// False, logged, when it cannot be used: the connection is not opened with a part of it.
bool TakeUserFromAddress(ConnectionSettings& record) {
    if (TakeAddressUserInfo(record) != AddressUserInfo::Unusable)
        return true;
    LogLine(kUnusableAddressUser);
    return false;
}

}  // namespace

bool OpenConnectionSettings(ConnectionSettings& record, const char16_t* name,
                            const char16_t* path) {
    CurrentDialog() = {name, &record, path};
    LoadConnectionSettings(name, record);
    // The quick connection has no settings of its own: the dialog gives them each time.
    if (!record.interactive || WideEqual(name, kQuickConnectionName)) {
        char16_t presets[kServerTypesPathSize];
        ServerTypesFilePath(presets, kServerTypesPathSize);
        if (RunConnectionDialog(name, record, path, presets) != kDialogOk)
            return false;
        // A dialog that only edits keeps the address as the user wrote it.
        return !record.interactive || TakeUserFromAddress(record);
    }
    // Before the questions: a user name from the address is asked for its password.
    if (!TakeUserFromAddress(record))
        return false;

    // A store marker counts as a password: it is fetched from the host's store later.
    if (record.proxyuser[0] != 0 && record.proxypassword[0] == 0 &&
        !AskHostField(AskProxyPassword, kStringProxyPasswordPrompt, record.proxyuser,
                      record.proxypassword)) {
        return false;
    }
    if (record.user[0] != 0 && record.password[0] == 0 &&
        !AskHostField(AskServerPassword, kStringServerPasswordPrompt, record.user,
                      record.password)) {
        return false;
    }
    return true;
}

bool EditConnection(const char16_t* name, const char16_t* path) {
    // The quick connection's dialog writes nothing; any other spelling of it would.
    if (IsReservedSectionName(name) && !WideEqual(name, kQuickConnectionName)) {
        RefuseReservedName(name);
        return false;
    }
    // Every field zero: not interactive, so the dialog shows the record.
    auto record = std::make_unique<ConnectionSettings>();
    bool result = OpenConnectionSettings(*record, name, path);
    WipeWide(record->password, std::size(record->password));
    return result;
}

void ProxySectionName(int32_t number, char16_t* out, size_t limit) {
    if (number <= 1)
        CopyBoundedW(out, u"proxy", limit);
    else
        FormatWide(out, limit + 1, u"proxy%d", {number});
}

bool IsProxySectionName(const char16_t* name) {
    if (!StartsWithAsciiNoCase(name, u"proxy"))
        return false;
    for (const char16_t* p = name + 5; *p != 0; ++p) {
        if (*p < u'0' || *p > u'9')
            return false;
    }
    return true;
}

bool IsReservedSectionName(const char16_t* name) {
    return IsProxySectionName(name) || WideEqualNoCase(name, kQuickConnectionName);
}

void RefuseReservedName(const char16_t* name) {
    ShowError(kStringReservedName, name);
}

void RefuseRootEntryName(const char16_t* name) {
    ShowError(kStringRootNameTaken, name);
}

void ReportSettingsNotWritten(ProfileResult why) {
    switch (why) {
        case ProfileResult::Done:
            return;
        case ProfileResult::Busy:
            ShowError(kStringSettingsBusy);
            return;
        case ProfileResult::TooLarge:
            ShowError(kStringSettingsTooLarge);
            return;
        case ProfileResult::Refused:
        case ProfileResult::Failed:
            ShowError(kStringSettingsNotWritten);
            return;
    }
}

CopySectionResult CopyConnectionSection(const char16_t* oldName, const char16_t* newName,
                                        ConnectionTransfer transfer, ExistingSection existing,
                                        const char16_t* path) {
    if (WideEqualNoCase(oldName, newName))
        return CopySectionResult::Done;
    ProfileResult written = ProfileResult::Done;
    CopySectionResult result;
    {
        ProfileLock lock(path);
        written = lock.Status();
        result = written == ProfileResult::Done
                     ? CopyLockedSection(oldName, newName, transfer, existing, path, written)
                     : CopySectionResult::WriteFailed;
    }
    if (result == CopySectionResult::WriteFailed)
        ReportSettingsNotWritten(written);
    return result;
}

bool PasswordKeptInStore(const char16_t* name, const char16_t* path) {
    char16_t value[kPasswordBuffer];
    ProfileGetString(name, u"password", u"", value, kPasswordBuffer, path);
    return WideEqual(value, kStoredMarkerText);
}

bool DeleteSection(const char16_t* name, const char16_t* path) {
    ProfileChange change{name, nullptr, nullptr};
    ProfileResult written = ProfileWrite(&change, 1, path);
    ReportSettingsNotWritten(written);
    return written == ProfileResult::Done;
}

}  // namespace vodarezazuv
