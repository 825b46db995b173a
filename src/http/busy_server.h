// Answers by which a server asks the client to come back later: 423 Locked (a lock that is
// about to go, as Nextcloud's file locking holds one during another client's upload), 429
// Too Many Requests and 503 Service Unavailable. The request goes again after the wait the
// server names in Retry-After (RFC 9110 10.2.3: seconds or an HTTP date), or after a wait
// that doubles from one second; a few times, and never longer than a minute in all, since
// the host's thread waits meanwhile.
#pragma once

#include <cstdint>

namespace vodarezazuv {

// A request goes at most this many times more after a busy answer.
inline constexpr int32_t kBusyRetries = 5;
// The waits of one request together stay within this.
inline constexpr uint32_t kBusyWaitBudgetSeconds = 60;

inline bool StatusAsksToRetry(int32_t status) {
    return status == 423 || status == 429 || status == 503;
}

enum class BusyVerdict { Retry, GiveUp, WaitTooLong };

struct BusyPlan {
    BusyVerdict verdict = BusyVerdict::GiveUp;
    uint32_t waitSeconds = 0;
};

// What to do after a busy answer. retryAfter is the header's value (UTF-8, nullptr or ""
// when the answer had none), retries how often the request went again already, waited the
// seconds waited so far, now the current time as a FILETIME value (for a date in
// Retry-After). A value that is neither a number nor a date counts as none. GiveUp once the
// retries are spent; WaitTooLong when the server's wait would pass the budget.
[[nodiscard]] BusyPlan PlanBusyRetry(const char* retryAfter, int32_t retries, uint32_t waited,
                                     uint64_t now);

enum class BusyWait { Over, Aborted };

// Waits seconds in short slices, asking the host's progress callback in each, which can end
// the wait at once (Aborted).
[[nodiscard]] BusyWait WaitForBusyServer(uint32_t seconds);

// The current time as a FILETIME value (100 ns steps since 1601, UTC).
uint64_t CurrentFileTime();

}  // namespace vodarezazuv
