#pragma once

#include <QtGlobal>

// The test process's own resident memory, for tests that bound what a flood costs.
namespace ProcessMemory {

// Whether resident memory tells what the program holds: the address sanitizer keeps
// freed memory in quarantine and adds its shadow, so under it the numbers say little.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool meaningful = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool meaningful = false;
#else
inline constexpr bool meaningful = true;
#endif
#else
inline constexpr bool meaningful = true;
#endif

// Resident bytes now; -1 when /proc cannot be read.
qint64 resident();
// The peak of resident bytes since the last resetPeak() (or the start); -1 when unknown.
qint64 peak();
// Starts a new peak at the present size; false when the kernel refuses.
bool resetPeak();

} // namespace ProcessMemory
