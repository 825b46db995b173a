// The tick count behind a source that tests may replace.
#include "platform/clock.h"
#include "platform/portable/system_parts.h"

namespace vodarezazuv {

namespace {

TickSource g_tickSource = SystemTickCount;

}  // namespace

uint32_t TickCount() {
    return g_tickSource();
}

void SetTickSource(TickSource source) {
    g_tickSource = source != nullptr ? source : SystemTickCount;
}

}  // namespace vodarezazuv
