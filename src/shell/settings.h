// settings.json: one free-form JSON value owned by the interface. The host
// never interprets it but for the terminal providers; it reads it whole and
// writes it whole, and every write goes through one lock, so that the
// page's changes and the providers' save never drop each other's keys.
#pragma once

#include <filesystem>
#include <functional>

#include "framework/json.h"

namespace quirel {

std::filesystem::path settings_path();

// A missing, unreadable or damaged file reads as an empty object.
Json load_settings();

// Pretty-printed, keys sorted, no final newline, owner-only (it may hold
// secrets in clear when the credential store is away), written atomically so a
// failed save leaves the previous file intact. A file there that cannot be
// read is kept aside first ("settings.json.bak", ".bak.2", ...).
// Error: "Failed to save settings: {os error}".
Status save_settings(const Json& settings);

// The one read-change-write: `change` gets the settings as they are on disk
// (an object, empty when the file is missing or damaged) and what it leaves
// is saved, unless it answers false. Changes run one at a time.
Status update_settings(const std::function<bool(Json& settings)>& change);

}  // namespace quirel
