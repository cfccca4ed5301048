// The one place that formats times: UTC, from the system clock.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace quirel {

using SystemTime = std::chrono::system_clock::time_point;

// strftime-style pattern in UTC; "%.3f" is replaced by "." and three digits
// of milliseconds, "%.6f" by microseconds.
std::string format_utc(SystemTime time, const std::string& pattern);

// RFC 3339 in UTC with the offset written "+00:00" and the fewest fraction
// digits (none, 3, 6 or 9) that hold the time: 2026-03-01T08:15:02.481516+00:00.
std::string rfc3339_utc_offset(SystemTime time);

int64_t unix_seconds(SystemTime time);
inline SystemTime now() { return std::chrono::system_clock::now(); }

}  // namespace quirel
