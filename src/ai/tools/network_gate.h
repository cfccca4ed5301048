// The only way out of a Python sandbox's own network namespace: a proxy on
// a Unix socket (bound into the sandbox) that takes HTTP CONNECT and plain
// HTTP requests in absolute form, and reaches a host only when none of the
// addresses its name has is refused by fetch_url's policy or belongs to
// this machine. Inside the sandbox a small forwarder on its own loopback
// hands every connection to the socket; HTTP(S)_PROXY point at it.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "ai/tools/address_policy.h"
#include "framework/result.h"

namespace quirel {

// Where the gate's folder appears inside the sandbox, and its socket.
inline constexpr std::string_view kGateMount = "/run/.quirel-net";
inline constexpr std::string_view kGateSocketName = "socket";

// The addresses of this machine's interfaces.
std::vector<fetch::IpAddress> local_addresses();

// Whether the gate lets a connection reach `addresses` (all of one name).
bool gate_allows(const std::vector<fetch::IpAddress>& addresses, const std::vector<fetch::IpAddress>& local);

// The request head's target: "CONNECT host:port" or "GET http://host[:port]/path".
struct GateTarget {
  std::string host;  // without brackets
  std::string port;
  std::string origin_line;  // plain HTTP: the request line in origin form; CONNECT: empty
};
Result<GateTarget> parse_gate_request(std::string_view request_line);

class NetworkGate {
 public:
  // Listens in a new private folder below `parent`. The error says why.
  static Result<std::unique_ptr<NetworkGate>> open(const std::filesystem::path& parent,
                                                   fetch::HostResolver resolver = fetch::system_resolve);
  ~NetworkGate();
  NetworkGate(const NetworkGate&) = delete;
  NetworkGate& operator=(const NetworkGate&) = delete;

  // The folder to bind at kGateMount.
  const std::filesystem::path& folder() const;

  struct State;

 private:
  explicit NetworkGate(std::shared_ptr<State> state) : state_(std::move(state)) {}
  std::shared_ptr<State> state_;
};

// The program that runs first inside the sandbox: it listens on the
// sandbox's loopback, forwards each connection to the gate's socket, sets
// the proxy variables and then becomes argv[1:].
std::string gate_forwarder_script();

}  // namespace quirel
