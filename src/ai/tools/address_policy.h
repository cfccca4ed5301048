// Which addresses a fetched page may come from: none of the local machine,
// of private, shared or benchmark networks, link-local, multicast or
// broadcast, judged on the address text itself and on every address its
// host resolves to (an IPv4-mapped or NAT64 IPv6 address by its IPv4 part).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/http_client.h"
#include "framework/result.h"

namespace quirel::fetch {

struct IpAddress {
  bool v6 = false;
  std::array<uint8_t, 16> bytes{};  // IPv4: the first four

  static std::optional<IpAddress> parse(std::string_view numeric);
  std::string text() const;  // as inet_ntop writes it
  bool operator==(const IpAddress&) const = default;
};

// Whether the lower-cased address contains one of the texts that name a
// local or private host ("://localhost", "://127.", "://10.", "://[fc" …),
// anywhere, path and query included.
bool has_private_pattern(std::string_view url);

bool is_refused(const IpAddress& address);

// What the address says before any name lookup.
struct UrlVetting {
  enum class Outcome { Refused, Numeric, Name, Unparsable };
  Outcome outcome = Outcome::Unparsable;
  UrlHost target;                    // Numeric, Name
  std::optional<IpAddress> address;  // Numeric
  std::string error;                 // Unparsable: the URL parser's text
};
UrlVetting vet_url(std::string_view url);

// Every address of a host name; nothing found is an error.
using HostResolver = std::function<Result<std::vector<IpAddress>>(const std::string& host)>;
Result<std::vector<IpAddress>> system_resolve(const std::string& host);

}  // namespace quirel::fetch
