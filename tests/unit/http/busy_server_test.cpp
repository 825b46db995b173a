// What a client does after a busy server's answer: the wait Retry-After names (seconds or a
// date) or a doubling one, and when it gives up.
#include "http/busy_server.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace vodarezazuv {
namespace {

// 2015-10-21 07:28:00 UTC as a FILETIME value.
constexpr uint64_t kNow = 130898860800000000ULL;
constexpr uint64_t kSecond = 10000000ULL;

TEST(BusyServer, ThePlanFollowsRetryAfterWithinTheRetriesAndTheMinute) {
    struct Case {
        const char* retryAfter;
        int32_t retries;
        uint32_t waited;
        BusyVerdict verdict;
        uint32_t wait;
    };
    const Case cases[] = {
        {"3", 0, 0, BusyVerdict::Retry, 3},    // seconds
        {" 0", 2, 10, BusyVerdict::Retry, 0},  // no wait, blanks before it
        {"Wed, 21 Oct 2015 07:28:10 GMT", 0, 0, BusyVerdict::Retry, 10},  // a date ahead
        {"Wed, 21 Oct 2015 07:27:00 GMT", 0, 0, BusyVerdict::Retry, 0},   // a date passed
        {nullptr, 0, 0, BusyVerdict::Retry, 1},       // none: 1, 2, 4, ... seconds
        {"", 3, 7, BusyVerdict::Retry, 8},            //
        {"soon", 1, 1, BusyVerdict::Retry, 2},        // neither form counts as none
        {"61", 0, 0, BusyVerdict::WaitTooLong, 61},   // past the minute at once
        {"30", 1, 31, BusyVerdict::WaitTooLong, 30},  // past it with what was waited
        {"30", 1, 30, BusyVerdict::Retry, 30},        // exactly the minute
        {"99999999999999999999", 0, 0, BusyVerdict::WaitTooLong, INT32_MAX},  // no overflow
        {"0", kBusyRetries, 0, BusyVerdict::GiveUp, 0},  // the retries are spent
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.retryAfter != nullptr ? c.retryAfter : "(none)");
        BusyPlan plan = PlanBusyRetry(c.retryAfter, c.retries, c.waited, kNow);
        EXPECT_EQ(plan.verdict, c.verdict);
        if (plan.verdict != BusyVerdict::GiveUp) {
            EXPECT_EQ(plan.waitSeconds, c.wait);
        }
    }
    // A part of a second left counts as a whole one.
    EXPECT_EQ(PlanBusyRetry("Wed, 21 Oct 2015 07:28:10 GMT", 0, 0, kNow + kSecond / 2).waitSeconds,
              10u);
}

TEST(BusyServer, OnlyLockedTooManyAndUnavailableAskToRetry) {
    for (int32_t status : {423, 429, 503})
        EXPECT_TRUE(StatusAsksToRetry(status)) << status;
    for (int32_t status : {200, 207, 404, 409, 500, 502, 504})
        EXPECT_FALSE(StatusAsksToRetry(status)) << status;
}

}  // namespace
}  // namespace vodarezazuv
