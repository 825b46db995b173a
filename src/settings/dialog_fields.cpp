#include "settings/dialog_fields.h"

#include "host/host_channel.h"
#include "host/password_store.h"
#include "host/user_interface.h"
#include "platform/string_resources.h"
#include "resources/dialog_ids.h"
#include "resources/string_ids.h"
#include "settings/connection_settings.h"
#include "settings/password.h"
#include "util/bounded_text.h"

namespace vodarezazuv {

namespace {

constexpr size_t kCaptionSize = 100;
constexpr size_t kHelpTextSize = 1024;

void ShowPasswordArea(DialogWindow& dialog, int32_t edit, bool locked) {
    dialog.ShowItem(edit, !locked);
    dialog.ShowItem(kIdProtectPassword, !locked);
    dialog.ShowItem(kIdChangePassword, locked);
}

}  // namespace

void WipeText(char16_t* text) {
    WipeWide(text, WideLength(text));
}

void ShowPassword(DialogWindow& dialog, int32_t edit, const char16_t* password,
                  const char16_t* storeKey) {
    if (IsStoreMarker(password) && HasPasswordStore()) {
        char16_t loaded[kNameLimit + 1];
        if (StoreLoadPassword(storeKey, loaded, kNameLimit + 1, StoreAsk::Quietly)) {
            dialog.SetItemText(edit, loaded);
            dialog.CheckItem(kIdProtectPassword, true);
        } else {
            ShowPasswordArea(dialog, edit, true);
        }
        WipeText(loaded);
        return;
    }
    dialog.SetItemText(edit, password);
    if (!HasPasswordStore())
        dialog.EnableItem(kIdProtectPassword, false);
    else if (password[0] == 0 && Host().masterPasswordSet)
        dialog.CheckItem(kIdProtectPassword, true);
}

void UnlockPassword(DialogWindow& dialog, int32_t edit, const char16_t* storeKey) {
    char16_t loaded[kNameLimit + 1];
    if (!StoreLoadPassword(storeKey, loaded, kNameLimit + 1, StoreAsk::MayAsk))
        loaded[0] = 0;
    dialog.SetItemText(edit, loaded);
    ShowPasswordArea(dialog, edit, false);
    dialog.CheckItem(kIdProtectPassword, loaded[0] != 0);
    WipeText(loaded);
}

void ShowHelpBox(uint32_t textId) {
    char16_t caption[kCaptionSize];
    char16_t text[kHelpTextSize];
    LoadStringW(kStringHelpCaption, caption, kCaptionSize);
    LoadStringW(textId, text, kHelpTextSize);
    ShowMessageBox(text, caption, MessageIcon::Information);
}

std::u16string FieldText(const DialogWindow& dialog, int32_t id) {
    char16_t text[kNameLimit];
    dialog.GetItemText(id, text, kNameLimit);
    std::u16string value = text;
    size_t first = value.find_first_not_of(u' ');
    if (first == std::u16string::npos)
        return u"";
    return value.substr(first, value.find_last_not_of(u' ') - first + 1);
}

std::u16string Decimal(int32_t value) {
    char16_t text[16];
    FormatWide(text, 16, u"%d", {value});
    return text;
}

void SectionWriter::Put(const char16_t* key, const char16_t* value) {
    changes_.push_back({key, value == nullptr, value != nullptr ? value : u""});
}

void SectionWriter::PutPassword(const char16_t* key, const char16_t* password,
                                const char16_t* storeKey, bool protect) {
    // Five digits per character at most, and the terminator.
    std::u16string value(5 * WideLength(password) + 1, u'\0');
    if (KeepPassword(password, storeKey, protect, value.data(), value.size()) ==
        KeptPassword::Dropped) {
        Put(key, nullptr);
        return;
    }
    Put(key, value.c_str());
}

bool SectionWriter::Write(const char16_t* path) {
    std::vector<ProfileChange> changes;
    changes.reserve(changes_.size());
    for (const Change& change : changes_)
        changes.push_back(
            {section_.c_str(), change.key, change.remove ? nullptr : change.value.c_str()});
    ProfileResult written = ProfileWrite(changes.data(), changes.size(), path);
    ReportSettingsNotWritten(written);
    return written == ProfileResult::Done;
}

}  // namespace vodarezazuv
