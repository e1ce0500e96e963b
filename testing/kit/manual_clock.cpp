#include "testkit/manual_clock.h"

namespace testkit {

void ManualClock::SetUnixSeconds(int64_t s) { unix_base_ = s - static_cast<int64_t>((ms_.load() - ms_base_) / 1000); }

}  // namespace testkit
