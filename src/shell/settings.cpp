/*
 * Reads and rewrites settings.json as a whole. save_settings and update_settings take the writer
 * lock; write_settings does not, and relies on its caller holding it.
 */
#include "shell/settings.h"

#include <mutex>

#include "framework/credential_store.h"
#include "framework/files.h"
#include "shell/data_dir.h"
#include "shell/debug_log.h"

namespace quirel {

namespace {

std::mutex& writer_lock() {
  static std::mutex lock;
  return lock;
}

// Nothing when the file is missing; the parse error when it is damaged.
Result<Json> read_settings() {
  auto text = read_whole_file(settings_path());
  if (!text) return Json::object();
  return parse_json(*text);
}

Status write_settings(const Json& settings) {
  // The old file is read again before it is overwritten, so a damaged one can be set aside first.
  // Valid JSON that is not an object, such as [1], counts as damaged too.
  auto current = read_settings();
  if (current && !current->is_object()) current = fail("not a JSON object");
  if (!current) {
    auto kept = keep_aside(settings_path());
    debug_log().push("warn", "settings", "settings.json could not be read (" + current.error() + "); " +
                                             (kept ? "kept as " + kept->string() : "not kept aside: " + kept.error()));
  }
  // Owner-only: provider values stay in it when the credential store is away.
  auto written = write_secret_file(settings_path(), dump_pretty(settings));
  if (!written) return fail("Failed to save settings: " + written.error());
  return ok();
}

}  // namespace

std::filesystem::path settings_path() { return quirel_dir() / "settings.json"; }

Json load_settings() {
  auto value = read_settings();
  // Damaged text becomes an empty object, but valid JSON of another type is returned as it is.
  if (!value) return Json::object();
  return std::move(value).value();
}

Status save_settings(const Json& settings) {
  std::lock_guard lock(writer_lock());
  return write_settings(settings);
}

Status update_settings(const std::function<bool(Json& settings)>& change) {
  // Held from read to write, so no other change is lost in between. The mutex is not recursive:
  // `change` must not call save_settings or update_settings.
  std::lock_guard lock(writer_lock());
  Json settings = load_settings();
  if (!settings.is_object()) settings = Json::object();
  if (!change(settings)) return ok();
  return write_settings(settings);
}

}  // namespace quirel
