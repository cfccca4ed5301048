// settings.json: one free-form JSON value owned by the interface. The host
// never interprets it; it reads it whole and writes it whole.
#pragma once

#include <filesystem>

#include "framework/json.h"

namespace quirel {

std::filesystem::path settings_path();

// A missing, unreadable or damaged file reads as an empty object.
Json load_settings();

// Pretty-printed, keys sorted, no final newline, owner-only (it may hold
// secrets in clear when the credential store is away), written atomically so a
// failed save leaves the previous file intact.
// Error: "Failed to save settings: {os error}".
Status save_settings(const Json& settings);

}  // namespace quirel
