/*
 * Answers the folder for the application's files from three sources in turn: an override held in
 * one process-wide slot, the environment's data folder, then HOME. The slot has no lock, so it
 * must be set before other threads ask.
 */
#include "framework/app_data_dir.h"

#include <cstdlib>

#include "framework/home.h"
#include "framework/utf8.h"

namespace quirel {

namespace {

std::optional<std::filesystem::path>& chosen_folder() {
  // Never destroyed: threads still at work while the process exits read it.
  static auto* folder = new std::optional<std::filesystem::path>;
  return *folder;
}

std::optional<std::filesystem::path> home_joined(const char* relative) {
  auto home = home_from_environment();
  if (!home) return std::nullopt;
  return std::filesystem::path(*home) / relative;
}

}  // namespace

std::filesystem::path app_data_dir() {
  if (chosen_folder()) return *chosen_folder();
  const char* data_home = std::getenv("XDG_DATA_HOME");
  // A relative path is passed over: XDG_DATA_HOME=data falls through to HOME.
  if (data_home && data_home[0] == '/' && is_valid_utf8(data_home)) return data_home;
  return home_joined(".local/share").value_or(".");
}

std::optional<std::filesystem::path> legacy_app_data_dir() { return home_joined("Library/Application Support"); }

void use_app_data_dir(std::optional<std::filesystem::path> folder) { chosen_folder() = std::move(folder); }

}  // namespace quirel
