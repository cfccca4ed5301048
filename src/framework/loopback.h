// Whether an address's host is this machine, for the one rule that lets a
// secret travel over plain http only there.
#pragma once

#include <string_view>

namespace quirel {

// True for an IPv4 address in 127.0.0.0/8, the IPv6 address ::1 (in a URL's
// brackets or bare), or exactly "localhost" (letters in any case). Parsed as
// addresses, never compared as text: "127.attacker.example" is not loopback.
bool is_loopback_host(std::string_view host);

}  // namespace quirel
