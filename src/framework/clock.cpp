/*
 * Formats a time point as UTC text through strftime, which knows nothing below a second. The
 * fraction is therefore worked out separately and put into the pattern, or appended, as plain
 * digits. Times before 1970 count negatively, so seconds and fraction are both shifted to run
 * forward from the second below.
 */
#include "framework/clock.h"

#include <ctime>
#include <fmt/format.h>

namespace quirel {

namespace {
std::string fraction(SystemTime time, int digits) {
  auto micros = std::chrono::duration_cast<std::chrono::microseconds>(time.time_since_epoch()).count() % 1000000;
  // A quarter second before 1970 is -250000, which becomes .750000.
  if (micros < 0) micros += 1000000;
  if (digits == 3) return fmt::format(".{:03}", micros / 1000);
  return fmt::format(".{:06}", micros);
}
}  // namespace

std::string format_utc(SystemTime time, const std::string& pattern) {
  std::string expanded;
  for (size_t i = 0; i < pattern.size(); ++i) {
    if (pattern.compare(i, 4, "%.3f") == 0 || pattern.compare(i, 4, "%.6f") == 0) {
      expanded += fraction(time, pattern[i + 2] - '0');
      // With the loop's own step this passes all four characters.
      i += 3;
    } else {
      expanded.push_back(pattern[i]);
    }
  }
  std::time_t seconds = std::chrono::system_clock::to_time_t(time);
  // Needed where the conversion cut towards zero: half a second before 1970 gives 0 and must be
  // -1, which is 23:59:59 of the day before.
  if (time < std::chrono::system_clock::from_time_t(seconds)) --seconds;
  std::tm parts{};
  gmtime_r(&seconds, &parts);
  char buffer[256];
  size_t length = std::strftime(buffer, sizeof buffer, expanded.c_str(), &parts);
  return std::string(buffer, length);
}

std::string rfc3339_utc_offset(SystemTime time) {
  auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(time.time_since_epoch()).count() % 1000000000;
  if (nanos < 0) nanos += 1000000000;
  std::string fraction;
  // 481516000 ns is no whole number of milliseconds but is one of microseconds, so it becomes
  // .481516.
  if (nanos % 1000000 == 0 && nanos != 0) fraction = fmt::format(".{:03}", nanos / 1000000);
  else if (nanos % 1000 == 0 && nanos != 0) fraction = fmt::format(".{:06}", nanos / 1000);
  else if (nanos != 0) fraction = fmt::format(".{:09}", nanos);
  return format_utc(time, "%Y-%m-%dT%H:%M:%S") + fraction + "+00:00";
}

int64_t unix_seconds(SystemTime time) {
  return std::chrono::duration_cast<std::chrono::seconds>(time.time_since_epoch()).count();
}

}  // namespace quirel
