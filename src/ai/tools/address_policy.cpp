/*
 * Judges a URL in two stages: vet_url first searches its text for local spellings, then takes out
 * the host and, when that is a numeric address, tests the bytes against the refused ranges. Any
 * other host comes back as Name with no address judged yet; system_resolve turns it into
 * addresses, and is_refused has to be asked about each of them.
 */
#include "ai/tools/address_policy.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "framework/utf8.h"

namespace quirel::fetch {
namespace {

const std::vector<std::string>& private_patterns() {
  // Never destroyed: threads still at work while the process exits read it.
  static const auto* patterns = new std::vector<std::string>([] {
    std::vector<std::string> list = {"://localhost", "://127.", "://0.0.0.0",  "://0/",
                                     "://0.",        "://10.",  "://192.168.", "://169.254."};
    // Gives "://172.16." to "://172.31."; the closing dot keeps 172.160.x.x from matching
    // "://172.16.".
    for (int second = 16; second <= 31; ++second) list.push_back("://172." + std::to_string(second) + ".");
    for (const char* v6 : {"://[::1]", "://[fc", "://[fd", "://[fe80"}) list.push_back(v6);
    return list;
  }());
  return *patterns;
}

// `b` points at four bytes in network order. The masks compare only the leading bits of a range:
// for 100.127.x.x, 127 & 0xC0 is 64 and the address is refused, while 128 & 0xC0 is 128 and
// 100.128.x.x passes.
bool refused_v4(const uint8_t* b) {
  return b[0] == 0 ||                                                 // this network
         b[0] == 10 ||                                                // private
         (b[0] == 100 && (b[1] & 0xC0) == 64) ||                      // shared address space
         b[0] == 127 ||                                               // loopback
         (b[0] == 169 && b[1] == 254) ||                              // link-local
         (b[0] == 172 && (b[1] & 0xF0) == 16) ||                      // private
         (b[0] == 192 && b[1] == 168) ||                              // private
         (b[0] == 198 && (b[1] & 0xFE) == 18) ||                      // benchmarking
         (b[0] >= 224 && b[0] <= 239) ||                              // multicast
         (b[0] == 255 && b[1] == 255 && b[2] == 255 && b[3] == 255);  // broadcast
}

// The prefix may be at most 16 bytes long, since std::equal does not check the end of `bytes`.
bool has_prefix(const std::array<uint8_t, 16>& bytes, std::initializer_list<uint8_t> prefix) {
  return std::equal(prefix.begin(), prefix.end(), bytes.begin());
}

}  // namespace

std::optional<IpAddress> IpAddress::parse(std::string_view numeric) {
  // inet_pton reads up to a NUL, which a string_view need not have.
  std::string text(numeric);
  IpAddress address;
  if (inet_pton(AF_INET, text.c_str(), address.bytes.data()) == 1) return address;
  address.v6 = true;
  if (inet_pton(AF_INET6, text.c_str(), address.bytes.data()) == 1) return address;
  return std::nullopt;
}

std::string IpAddress::text() const {
  // Sized for the longer family, so an IPv4 text fits as well.
  char out[INET6_ADDRSTRLEN] = {};
  inet_ntop(v6 ? AF_INET6 : AF_INET, bytes.data(), out, sizeof out);
  return out;
}

bool has_private_pattern(std::string_view url) {
  std::string lowered = lower_case(url);
  return std::any_of(private_patterns().begin(), private_patterns().end(),
                     [&](const std::string& pattern) { return lowered.find(pattern) != std::string::npos; });
}

bool is_refused(const IpAddress& address) {
  const auto& b = address.bytes;
  if (!address.v6) return refused_v4(b.data());
  static const std::array<uint8_t, 16> kUnspecified{};
  std::array<uint8_t, 16> loopback{};
  loopback[15] = 1;
  if (b == kUnspecified || b == loopback) return true;
  if (b[0] == 0xFE && (b[1] & 0xC0) == 0x80) return true;  // link-local
  if ((b[0] & 0xFE) == 0xFC) return true;                  // unique-local
  if (b[0] == 0xFF) return true;                           // multicast
  bool mapped = has_prefix(b, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF});
  bool nat64 = has_prefix(b, {0, 0x64, 0xFF, 0x9B, 0, 0, 0, 0, 0, 0, 0, 0});
  // Both prefixes are 12 bytes long, so the IPv4 part starts at byte 12: 64:ff9b::a00:1 is judged
  // as 10.0.0.1.
  return (mapped || nat64) && refused_v4(b.data() + 12);
}

UrlVetting vet_url(std::string_view url) {
  UrlVetting vetting;
  // Comes before parsing, so a text that holds a pattern is Refused even if the URL parser would
  // reject it.
  if (has_private_pattern(url)) {
    vetting.outcome = UrlVetting::Outcome::Refused;
    return vetting;
  }
  auto target = url_host(url);
  if (!target) {
    // The outcome keeps its default, Unparsable.
    vetting.error = target.error();
    return vetting;
  }
  vetting.target = std::move(target).value();
  vetting.address = IpAddress::parse(vetting.target.host);
  if (!vetting.address) {
    vetting.outcome = UrlVetting::Outcome::Name;
  } else {
    vetting.outcome = is_refused(*vetting.address) ? UrlVetting::Outcome::Refused : UrlVetting::Outcome::Numeric;
  }
  return vetting;
}

Result<std::vector<IpAddress>> system_resolve(const std::string& host) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  // Without one socket type getaddrinfo would list an address once for each type.
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  int code = getaddrinfo(host.c_str(), nullptr, &hints, &found);
  if (code != 0) return fail("Could not resolve host: " + host + " (" + gai_strerror(code) + ")");
  std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> owner(found, &freeaddrinfo);
  std::vector<IpAddress> addresses;
  for (const addrinfo* entry = found; entry; entry = entry->ai_next) {
    // Fresh for each entry: the twelve bytes that IPv4 leaves unused stay zero, so == finds
    // duplicates.
    IpAddress address;
    if (entry->ai_family == AF_INET) {
      std::memcpy(address.bytes.data(), &reinterpret_cast<const sockaddr_in*>(entry->ai_addr)->sin_addr, 4);
    } else if (entry->ai_family == AF_INET6) {
      address.v6 = true;
      std::memcpy(address.bytes.data(), &reinterpret_cast<const sockaddr_in6*>(entry->ai_addr)->sin6_addr, 16);
    } else {
      continue;
    }
    if (std::find(addresses.begin(), addresses.end(), address) == addresses.end()) addresses.push_back(address);
  }
  // Reached when the list held other families only; a success thus carries at least one address.
  if (addresses.empty()) return fail("Could not resolve host: " + host);
  return addresses;
}

}  // namespace quirel::fetch
