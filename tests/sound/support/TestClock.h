#pragma once

#include <chrono>
#include <thread>

using Clock = std::chrono::steady_clock;

// The longest a call that only hands work over may take. Under ThreadSanitizer starting a thread
// alone takes milliseconds; there the bound still tells a call that waits on the server (seconds,
// or for ever) from one that does not.
#if defined(__SANITIZE_THREAD__)
constexpr double kPromptCallMs = 50;
#else
constexpr double kPromptCallMs = 5;
#endif

inline double msBetween(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double, std::milli>(to - from).count();
}

inline void waitUntil(Clock::time_point when)
{
    std::this_thread::sleep_until(when);
}
