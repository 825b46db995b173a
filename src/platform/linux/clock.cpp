#include "platform/clock.h"

#include <time.h>

#include "platform/portable/system_parts.h"

namespace vodarezazuv {

uint32_t SystemTickCount() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    uint64_t ms =
        static_cast<uint64_t>(now.tv_sec) * 1000u + static_cast<uint64_t>(now.tv_nsec) / 1000000u;
    return static_cast<uint32_t>(ms);
}

bool FileTimeToLocalCalendar(uint64_t filetime, CalendarTime& out) {
    constexpr uint64_t kTopBit = 1ull << 63;
    constexpr int64_t kTicksPerSecond = 10000000;
    constexpr int64_t kSecondsFrom1601To1970 = 11644473600;
    if ((filetime & kTopBit) != 0)
        return false;
    time_t seconds = static_cast<time_t>(static_cast<int64_t>(filetime) / kTicksPerSecond -
                                         kSecondsFrom1601To1970);
    tm local{};
    if (localtime_r(&seconds, &local) == nullptr)
        return false;
    out.year = local.tm_year + 1900;
    out.month = local.tm_mon + 1;
    out.day = local.tm_mday;
    out.hour = local.tm_hour;
    out.minute = local.tm_min;
    out.second = local.tm_sec;
    return true;
}

}  // namespace vodarezazuv
