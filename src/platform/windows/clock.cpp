#include "platform/clock.h"

#include "platform/portable/system_parts.h"
#include "platform/windows/win32.h"

namespace vodarezazuv {

uint32_t SystemTickCount() {
    return GetTickCount();
}

bool FileTimeToLocalCalendar(uint64_t filetime, CalendarTime& out) {
    // The system refuses values with the top bit set itself; said here, as the header does.
    if ((filetime >> 63) != 0)
        return false;
    FILETIME time = FiletimeOf(filetime);
    SYSTEMTIME utc{}, local{};
    if (!FileTimeToSystemTime(&time, &utc) ||
        !SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local))
        return false;
    out.year = local.wYear;
    out.month = local.wMonth;
    out.day = local.wDay;
    out.hour = local.wHour;
    out.minute = local.wMinute;
    out.second = local.wSecond;
    return true;
}

}  // namespace vodarezazuv
