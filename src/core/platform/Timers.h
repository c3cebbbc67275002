#pragma once

#include <chrono>

// Every delay of the system, by name. Tests shorten all of them at once through
// setScale() (or the NORVI_TIMER_SCALE environment variable for child
// processes, e.g. "0.001"); the constants themselves never change.
namespace Timers {

using namespace std::chrono_literals;

inline constexpr std::chrono::milliseconds SchedulerStep = 60s;
inline constexpr std::chrono::milliseconds ReconnectionDelay = 60s;
inline constexpr std::chrono::milliseconds CachedListingDelay = 0ms;
inline constexpr std::chrono::milliseconds ForcedDisconnectDelay = 1s;
inline constexpr std::chrono::milliseconds StatusAnimationStep = 100ms;
inline constexpr std::chrono::milliseconds ShutdownCountdownTick = 1s;

// The delay to use for one of the constants above, after the test scale.
int interval(std::chrono::milliseconds delay);

void setScale(double scale);
double scale();

} // namespace Timers
