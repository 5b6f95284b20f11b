#pragma once
// Time as the launcher waits on it: for another start to let go of a file or
// a lock. Every wait goes through here, so that a test can answer the clock.

#include <algorithm>
#include <chrono>

namespace veltrix::platform {

using Clock = std::chrono::steady_clock;

// Monotonic: a change of the wall clock never shortens or stretches a wait.
Clock::time_point Now();
void SleepFor(std::chrono::milliseconds pause);

// How long a start waits for another: far longer than any start holds a
// file or a lock for one pass over it, short enough that a user never waits
// long on one that is stuck (stopped in a debugger, another tool).
inline constexpr std::chrono::milliseconds kPatience{3000};
// A lock is let go of the moment a start is done: asked for often.
inline constexpr std::chrono::milliseconds kLockPoll{10};

// Calls `attempt` until it answers true or `limit` is spent, pausing between
// tries from `first` up, doubling to at most `most`. Whether it succeeded.
template <typename Attempt>
bool RetryWithin(std::chrono::milliseconds limit, Attempt attempt,
                 std::chrono::milliseconds first = std::chrono::milliseconds(5),
                 std::chrono::milliseconds most = std::chrono::milliseconds(200)) {
  const Clock::time_point giveUp = Now() + limit;
  for (std::chrono::milliseconds pause = first;; pause = std::min(pause * 2, most)) {
    if (attempt()) return true;
    const Clock::time_point now = Now();
    if (now >= giveUp) return false;
    SleepFor(std::min(pause, std::chrono::duration_cast<std::chrono::milliseconds>(giveUp - now) +
                                 std::chrono::milliseconds(1)));
  }
}

}  // namespace veltrix::platform
