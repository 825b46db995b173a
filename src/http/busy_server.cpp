#include "http/busy_server.h"

#include <chrono>

#include "host/host_channel.h"
#include "http/request.h"
#include "platform/clock.h"
#include "platform/event.h"
#include "util/http_date.h"

namespace vodarezazuv {

namespace {

constexpr uint64_t kTicksPerSecond = 10'000'000;
// FILETIME of 1970-01-01 00:00:00 UTC.
constexpr uint64_t kUnixEpoch = 116'444'736'000'000'000;

// Retry-After as seconds from now; false when it holds neither form.
bool RetryAfterSeconds(const char* value, uint64_t now, uint64_t& seconds) {
    if (value == nullptr || *value == 0)
        return false;
    const char* p = value;
    while (*p == ' ' || *p == '\t')
        ++p;
    if (*p >= '0' && *p <= '9') {
        uint64_t number = 0;
        for (; *p >= '0' && *p <= '9'; ++p) {
            // Anything this long is far beyond the budget anyway.
            if (number < UINT64_C(1) << 40)
                number = number * 10 + static_cast<uint64_t>(*p - '0');
        }
        seconds = number;
        return true;
    }
    uint64_t date = ParseHttpDate(value);
    if (date == 0)
        return false;
    // A date already past asks for no wait; part of a second counts as a whole one.
    seconds = date <= now ? 0 : (date - now + kTicksPerSecond - 1) / kTicksPerSecond;
    return true;
}

}  // namespace

BusyPlan PlanBusyRetry(const char* retryAfter, int32_t retries, uint32_t waited, uint64_t now) {
    BusyPlan plan;
    uint64_t seconds = 0;
    if (!RetryAfterSeconds(retryAfter, now, seconds))
        seconds = uint64_t{1} << (retries < 0 ? 0 : retries > 30 ? 30 : retries);
    plan.waitSeconds = seconds > INT32_MAX ? INT32_MAX : static_cast<uint32_t>(seconds);
    if (retries >= kBusyRetries)
        plan.verdict = BusyVerdict::GiveUp;
    else if (uint64_t{waited} + plan.waitSeconds > kBusyWaitBudgetSeconds)
        plan.verdict = BusyVerdict::WaitTooLong;
    else
        plan.verdict = BusyVerdict::Retry;
    return plan;
}

BusyWait WaitForBusyServer(uint32_t seconds) {
    AutoResetEvent never;
    uint32_t start = TickCount();
    uint32_t length = seconds * 1000;
    while (TickCount() - start < length) {
        uint32_t left = length - (TickCount() - start);
        never.Wait(left < kWaitSlice ? left : kWaitSlice);
        // No quiet period here: the user who waits for a busy server may stop at once.
        if (ReportProgress(0) == ProgressAnswer::Abort)
            return BusyWait::Aborted;
    }
    return BusyWait::Over;
}

uint64_t CurrentFileTime() {
    auto since = std::chrono::system_clock::now().time_since_epoch();
    auto ticks =
        std::chrono::duration_cast<std::chrono::duration<int64_t, std::ratio<1, 10'000'000>>>(
            since);
    return kUnixEpoch + static_cast<uint64_t>(ticks.count());
}

}  // namespace vodarezazuv
