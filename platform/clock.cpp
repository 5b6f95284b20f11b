/*
 * Puts the steady clock and the thread's sleep behind two replaceable functions.
 */
#include "platform/clock.h"

#include <thread>

namespace veltrix::platform {

Clock::time_point Now() { return Clock::now(); }

void SleepFor(std::chrono::milliseconds pause) { std::this_thread::sleep_for(pause); }

}  // namespace veltrix::platform
