#include "shell/settings.h"

#include "framework/credential_store.h"
#include "framework/files.h"
#include "shell/data_dir.h"

namespace quirel {

std::filesystem::path settings_path() { return quirel_dir() / "settings.json"; }

Json load_settings() {
  auto text = read_whole_file(settings_path());
  if (!text) return Json::object();
  auto value = parse_json(*text);
  if (!value) return Json::object();
  return std::move(value).value();
}

Status save_settings(const Json& settings) {
  // Owner-only: provider values stay in it when the credential store is away.
  auto written = write_secret_file(settings_path(), dump_pretty(settings));
  if (!written) return fail("Failed to save settings: " + written.error());
  return ok();
}

}  // namespace quirel
