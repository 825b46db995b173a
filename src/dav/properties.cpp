#include "dav/properties.h"

#include <string>

#include "dav/decimal_text.h"
#include "dav/quota.h"
#include "host/host_channel.h"
#include "host/user_interface.h"
#include "platform/clock.h"
#include "platform/codepage.h"
#include "platform/string_resources.h"
#include "resources/dialog_ids.h"
#include "resources/string_ids.h"
#include "util/bounded_text.h"

namespace vodarezazuv {

namespace {

constexpr size_t kFieldSize = 1024;  // texts from the server are cut to 1023 characters

struct PropertiesView {
    const FsFindData* record;
    const ListingCursor* cursor;
    const FolderQuota* quota;
};

uint64_t FileTimeValue(const FsFileTime& time) {
    return (static_cast<uint64_t>(time.high) << 32) | time.low;
}

void ShowServerText(DialogWindow& dialog, int32_t id, const char* text, int utf8) {
    char16_t field[kFieldSize];
    WidenWithPlaceholder(utf8, text, field, kFieldSize, u"-");
    dialog.SetItemText(id, field);
}

// A date field: the date, or "unknown" for one the server did not give (0, or the host's
// mark for a missing time), which would show as a date of 1601 or as zeros.
void ShowDate(DialogWindow& dialog, int32_t id, const FsFileTime& time, const char16_t* unknown) {
    uint64_t value = FileTimeValue(time);
    if (value == 0 || value == FileTimeValue(MissingLastWriteTime())) {
        dialog.SetItemText(id, unknown);
        return;
    }
    char16_t text[64];
    FormatPropertyDate(value, text, 64);
    dialog.SetItemText(id, text);
}

// The quota's rows stay hidden unless the server told it.
void ShowQuota(DialogWindow& dialog, const FolderQuota& quota) {
    if (!quota.Told())
        return;
    for (int32_t id : {kIdPropertyQuotaFreeLabel, kIdPropertyQuotaFree, kIdPropertyQuotaUsedLabel,
                       kIdPropertyQuotaUsed})
        dialog.ShowItem(id, true);
    char16_t text[64];
    FormatQuotaValue(quota.available, text, 64);
    dialog.SetItemText(kIdPropertyQuotaFree, text);
    FormatQuotaValue(quota.used, text, 64);
    dialog.SetItemText(kIdPropertyQuotaUsed, text);
}

void FillProperties(DialogWindow& dialog, const PropertiesView& view) {
    const FsFindData& record = *view.record;
    const ListingCursor& cursor = *view.cursor;
    dialog.SetItemText(kIdPropertyName, record.name);
    char16_t unknown[64];
    LoadStringW(kStringUnknownValue, unknown, 64);
    // A negative length from the server is no size: the record holds 0 for it.
    char16_t text[64];
    uint64_t size = (static_cast<uint64_t>(record.sizeHigh) << 32) | record.sizeLow;
    FormatPropertySize(static_cast<int64_t>(size), text, 64);
    dialog.SetItemText(kIdPropertySize, cursor.contentLength < 0 ? unknown : text);
    ShowDate(dialog, kIdPropertyModified, record.lastWriteTime, unknown);
    ShowDate(dialog, kIdPropertyCreated, record.creationTime, unknown);
    int utf8 = cursor.responseIsUtf8 != 0 || cursor.urlsUtf8 != 0 ? 1 : 0;
    ShowServerText(dialog, kIdPropertyLockedBy, cursor.lockOwner, utf8);
    // Without a property set of status 200 nothing is known of owner and group.
    if (cursor.props != nullptr) {
        ShowServerText(dialog, kIdPropertyOwner, cursor.props->owner, utf8);
        ShowServerText(dialog, kIdPropertyGroup, cursor.props->group, utf8);
    }
    ShowQuota(dialog, *view.quota);
}

intptr_t PropertiesProc(DialogWindow& dialog, DialogMessage message, int32_t id, int32_t,
                        void* param) {
    switch (message) {
        case DialogMessage::Init:
            FillProperties(dialog, *static_cast<const PropertiesView*>(param));
            dialog.CenterOnParent();
            return 1;  // the focus goes to the first control, OK
        case DialogMessage::Shown:
            return 0;
        case DialogMessage::Command:
            if (id == kIdOk || id == kIdCancel) {
                dialog.End(1);
                return 1;
            }
            return 0;
    }
    return 0;
}

}  // namespace

void FormatPropertySize(int64_t size, char16_t* out, size_t capacity) {
    if (capacity == 0)
        return;
    // Sizes go beyond what FormatWide's 32-bit numbers hold.
    const size_t limit = capacity - 1;
    out[0] = 0;
    AppendDecimal(out, size, limit);
    AppendBoundedW(out, u" b", limit);
    int64_t kib = size / 1024;
    if (kib > 0) {
        AppendBoundedW(out, u" (", limit);
        AppendDecimal(out, kib > 1024 ? kib / 1024 : kib, limit);
        AppendBoundedW(out, kib > 1024 ? u" M)" : u" k)", limit);
    }
}

void FormatPropertyDate(uint64_t filetime, char16_t* out, size_t capacity) {
    CalendarTime time;
    FileTimeToLocalCalendar(filetime, time);
    char16_t local[32];
    LoadStringW(kStringLocalTime, local, 32);
    FormatWide(out, capacity, u"%d-%02d-%02d %02d:%02d:%02d %s",
               {time.year, time.month, time.day, time.hour, time.minute, time.second, local});
}

int32_t ShowProperties(const FsFindData& record, const ListingCursor& cursor,
                       const FolderQuota& quota) {
    PropertiesView view{&record, &cursor, &quota};
    return RunModalDialog(kDialogProperties, &PropertiesProc, &view);
}

}  // namespace vodarezazuv
