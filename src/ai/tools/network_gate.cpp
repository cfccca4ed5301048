/*
 * Runs an HTTP proxy on a Unix socket in a fresh folder, so that a program can reach the network
 * only as far as gate_allows lets it. NetworkGate::open starts one accepting thread, which hands
 * each connection to a detached thread running serve. There the request head is read and parsed,
 * the host resolved and checked, and the server connected, before relay copies bytes both ways.
 * The script at the end is the other half: it bridges a local TCP port to the socket and starts a
 * command with its proxy variables set.
 */
#include "ai/tools/network_gate.h"

#include <fcntl.h>
#include <ifaddrs.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>

#include "framework/files.h"

namespace quirel {

namespace fs = std::filesystem;
using fetch::IpAddress;

namespace {

constexpr size_t kMaxHead = 16 * 1024;
// Applies to each wait for more bytes, not to the head as a whole.
constexpr int kHeadWaitMs = 30'000;
// Applies to each address tried, so three silent addresses take up to 45 seconds.
constexpr int kConnectWaitMs = 15'000;

// Owns one descriptor and closes it on destruction; -1 means none. It can be moved but not copied,
// so a descriptor has one owner.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&& other) noexcept {
    // The swap leaves the old descriptor with the other object, whose destructor closes it.
    std::swap(fd_, other.fd_);
    return *this;
  }
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

bool send_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    // The kernel may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a write to a
    // closed peer into an error return; otherwise SIGPIPE could end the whole process.
    ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(sent));
  }
  return true;
}

// For refusals made before any tunnel exists. Whether the text arrives is not checked, as the
// connection ends anyway.
void answer(int fd, std::string_view status, std::string_view why) {
  send_all(fd, "HTTP/1.1 " + std::string(status) + "\r\nContent-Type: text/plain\r\nContent-Length: " +
                   std::to_string(why.size()) + "\r\nConnection: close\r\n\r\n" + std::string(why));
}

// The head up to and including the blank line, and whatever followed it.
std::optional<std::pair<std::string, std::string>> read_head(int fd) {
  std::string bytes;
  char buffer[4096];
  // The limit is tested before a read, so the last one may carry the buffer past it, to 20,479
  // bytes at most.
  while (bytes.size() < kMaxHead) {
    pollfd ready{fd, POLLIN, 0};
    if (::poll(&ready, 1, kHeadWaitMs) <= 0) return std::nullopt;
    ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return std::nullopt;
    bytes.append(buffer, static_cast<size_t>(got));
    // Searches the whole buffer again because the blank line may be split between two reads.
    if (auto end = bytes.find("\r\n\r\n"); end != std::string::npos) {
      return std::make_pair(bytes.substr(0, end + 4), bytes.substr(end + 4));
    }
  }
  return std::nullopt;
}

// Interface lists also hold entries of other families, such as link-layer ones; those give
// nothing.
std::optional<IpAddress> address_of(const sockaddr* address) {
  IpAddress ip;
  if (address->sa_family == AF_INET) {
    std::memcpy(ip.bytes.data(), &reinterpret_cast<const sockaddr_in*>(address)->sin_addr, 4);
  } else if (address->sa_family == AF_INET6) {
    ip.v6 = true;
    std::memcpy(ip.bytes.data(), &reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr, 16);
  } else {
    return std::nullopt;
  }
  return ip;
}

// A connected socket to the first address that answers, or nothing.
Fd connect_to(const std::vector<IpAddress>& addresses, uint16_t port) {
  for (const auto& ip : addresses) {
    sockaddr_storage storage{};
    socklen_t length = 0;
    if (ip.v6) {
      auto* in6 = reinterpret_cast<sockaddr_in6*>(&storage);
      in6->sin6_family = AF_INET6;
      in6->sin6_port = htons(port);
      std::memcpy(&in6->sin6_addr, ip.bytes.data(), 16);
      length = sizeof *in6;
    } else {
      auto* in4 = reinterpret_cast<sockaddr_in*>(&storage);
      in4->sin_family = AF_INET;
      in4->sin_port = htons(port);
      std::memcpy(&in4->sin_addr, ip.bytes.data(), 4);
      length = sizeof *in4;
    }
    // Non-blocking, so that the wait for the connection is bounded by the poll below and not by
    // the system's own timeout.
    Fd fd(::socket(storage.ss_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (fd.get() < 0) continue;
    // EINPROGRESS is the normal answer of a non-blocking connect. On any other error `fd` is
    // closed by leaving the loop body, and the next address gets its turn.
    if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&storage), length) != 0 && errno != EINPROGRESS) continue;
    pollfd ready{fd.get(), POLLOUT, 0};
    int error = 0;
    socklen_t size = sizeof error;
    // A socket also becomes writable when its connect has failed, so SO_ERROR has to tell the two
    // apart.
    if (::poll(&ready, 1, kConnectWaitMs) != 1 || ::getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &error, &size) != 0 ||
        error != 0) {
      continue;
    }
    ::fcntl(fd.get(), F_SETFL, ::fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK);
    // Handed over in blocking mode again, because send_all and relay would take EAGAIN for a
    // failure.
    return fd;
  }
  return Fd();
}

// Copies both ways until both sides have finished.
void relay(int a, int b) {
  // Each direction ends on its own. When `a` stops sending, `b` is told by a shutdown of its write
  // side, but what `b` still has to say goes on reaching `a`.
  bool open_a = true, open_b = true;
  char buffer[65536];
  while (open_a || open_b) {
    pollfd fds[2] = {{a, static_cast<short>(open_a ? POLLIN : 0), 0}, {b, static_cast<short>(open_b ? POLLIN : 0), 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    for (int side = 0; side < 2; ++side) {
      if (!(fds[side].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      int from = side == 0 ? a : b, to = side == 0 ? b : a;
      ssize_t got = ::recv(from, buffer, sizeof buffer, 0);
      if (got < 0 && errno == EINTR) continue;
      if (got > 0 && send_all(to, std::string_view(buffer, static_cast<size_t>(got)))) continue;
      // Bytes in hand at this point mean that sending them failed; only a count of 0, the orderly
      // end, goes on to the half-close.
      if (got < 0 || got > 0) return;  // a side failed: end both
      (side == 0 ? open_a : open_b) = false;
      ::shutdown(to, SHUT_WR);
    }
  }
}

}  // namespace

// Shared by the gate and its accepting thread. It lives on the heap, so its address stays the same
// for the thread's whole life.
struct NetworkGate::State {
  fs::path folder;
  Fd listener;
  fetch::HostResolver resolver;
  std::thread acceptor;
};

namespace {

// Takes ownership of the descriptor at once, so each early return closes the connection.
void serve(int client_fd, const fetch::HostResolver& resolver) {
  Fd client(client_fd);
  auto head = read_head(client.get());
  if (!head) return;
  // Always found, since read_head returns only heads that end in a blank line.
  auto line_end = head->first.find("\r\n");
  auto target = parse_gate_request(std::string_view(head->first).substr(0, line_end));
  if (!target) return answer(client.get(), "400 Bad Request", target.error());
  std::vector<IpAddress> addresses;
  if (auto numeric = IpAddress::parse(target->host)) {
    addresses.push_back(*numeric);
  } else {
    auto resolved = resolver(target->host);
    if (!resolved) return answer(client.get(), "502 Bad Gateway", resolved.error());
    addresses = std::move(resolved).value();
  }
  // The list checked here is the very one connect_to uses; a second lookup could give other
  // addresses than those approved. The machine's own addresses are read anew for each request, so
  // later interface changes count.
  if (!gate_allows(addresses, local_addresses())) {
    return answer(client.get(), "403 Forbidden",
                  "Access to local/private network addresses is not allowed: " + target->host);
  }
  uint16_t port = 0;
  // Cannot overflow, because parse_gate_request admits only digits and values from 1 to 65535.
  for (char c : target->port) port = static_cast<uint16_t>(port * 10 + (c - '0'));
  Fd server = connect_to(addresses, port);
  if (server.get() < 0) return answer(client.get(), "502 Bad Gateway", "Could not connect to " + target->host);
  // An empty origin_line marks CONNECT: the client waits for this reply before it sends its own
  // data.
  if (target->origin_line.empty()) {
    if (!send_all(client.get(), "HTTP/1.1 200 Connection established\r\n\r\n")) return;
  } else {
    std::string forwarded = target->origin_line + head->first.substr(line_end);
    if (!send_all(server.get(), forwarded)) return;
  }
  // Bytes read together with the head must go first; relay sees only what is still in the socket.
  if (!head->second.empty() && !send_all(server.get(), head->second)) return;
  relay(client.get(), server.get());
}

}  // namespace

std::vector<IpAddress> local_addresses() {
  std::vector<IpAddress> found;
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return found;
  for (const ifaddrs* entry = list; entry; entry = entry->ifa_next) {
    // getifaddrs may list an interface without an address.
    if (!entry->ifa_addr) continue;
    if (auto ip = address_of(entry->ifa_addr)) found.push_back(*ip);
  }
  ::freeifaddrs(list);
  return found;
}

// One refused address rejects the whole list, as connect_to might pick any of them. An empty list
// is rejected too. The comparison with `local` also catches the machine's own public addresses.
bool gate_allows(const std::vector<IpAddress>& addresses, const std::vector<IpAddress>& local) {
  if (addresses.empty()) return false;
  return std::none_of(addresses.begin(), addresses.end(), [&](const IpAddress& ip) {
    if (fetch::is_refused(ip)) return true;
    return std::find(local.begin(), local.end(), ip) != local.end();
  });
}

Result<GateTarget> parse_gate_request(std::string_view line) {
  auto first_space = line.find(' ');
  auto last_space = line.rfind(' ');
  // With no space both searches give npos, and with a single one they meet, so fewer than three
  // parts are rejected here.
  if (first_space == std::string_view::npos || last_space == first_space) return fail("malformed request line");
  std::string_view method = line.substr(0, first_space);
  std::string_view target = line.substr(first_space + 1, last_space - first_space - 1);
  std::string_view version = line.substr(last_space + 1);
  if (!version.starts_with("HTTP/1.")) return fail("unsupported protocol");
  GateTarget out;
  if (method == "CONNECT") {
    // The last colon is the one before the port: "[2001:db8::1]:443" gives host 2001:db8::1 and
    // port 443.
    auto colon = target.rfind(':');
    if (colon == std::string_view::npos) return fail("CONNECT needs host:port");
    std::string_view host = target.substr(0, colon);
    if (host.starts_with('[') && host.ends_with(']')) host = host.substr(1, host.size() - 2);
    out.host = std::string(host);
    out.port = std::string(target.substr(colon + 1));
  } else {
    if (!target.starts_with("http://")) return fail("only absolute http:// requests and CONNECT are proxied");
    auto host = url_host(target);
    if (!host) return fail(host.error());
    out.host = host->host;
    if (out.host.starts_with('[') && out.host.ends_with(']')) out.host = out.host.substr(1, out.host.size() - 2);
    out.port = std::to_string(host->port == 0 ? 80 : host->port);
    // The search starts behind the scheme, whose own slashes would match otherwise. Without a path
    // "/" is used.
    auto path_start = target.find('/', std::string_view("http://").size());
    std::string_view path = path_start == std::string_view::npos ? "/" : target.substr(path_start);
    out.origin_line = std::string(method) + " " + std::string(path) + " " + std::string(version);
  }
  // The order matters: the length and digit tests come first, so std::stoi cannot throw. 99999
  // passes those and fails the range.
  bool numeric_port = !out.port.empty() && out.port.size() <= 5 &&
                      std::all_of(out.port.begin(), out.port.end(), [](char c) { return c >= '0' && c <= '9'; }) &&
                      std::stoi(out.port) > 0 && std::stoi(out.port) <= 65535;
  if (out.host.empty() || !numeric_port) return fail("malformed target");
  return out;
}

Result<std::unique_ptr<NetworkGate>> NetworkGate::open(const fs::path& parent, fetch::HostResolver resolver) {
  std::string pattern = (parent / "quirel-net-XXXXXX").native();
  // mkdtemp writes the chosen name into the pattern and creates the folder for its owner alone.
  if (!::mkdtemp(pattern.data())) return fail("cannot make the network gate's folder: " + os_error_text(errno));
  auto state = std::make_shared<State>();
  state->folder = pattern;
  state->resolver = std::move(resolver);
  fs::path socket_path = state->folder / kGateSocketName;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // An equal length is too long as well, since the copy below also writes a closing zero.
  if (socket_path.native().size() >= sizeof address.sun_path) {
    fs::remove_all(state->folder);
    return fail("the network gate's socket path is too long: " + socket_path.native());
  }
  std::strcpy(address.sun_path, socket_path.c_str());
  state->listener = Fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (state->listener.get() < 0 ||
      ::bind(state->listener.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(state->listener.get(), 64) != 0) {
    // Saved first, because removing the folder may change errno.
    int error = errno;
    std::error_code ignored;
    fs::remove_all(state->folder, ignored);
    return fail("cannot listen for the network gate: " + os_error_text(error));
  }
  // The raw pointer stays valid because the destructor joins this thread before the state is
  // released.
  state->acceptor = std::thread([raw = state.get()] {
    for (;;) {
      int client = ::accept4(raw->listener.get(), nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) {
        // Neither error concerns the listener itself, so accepting goes on.
        if (errno == EINTR || errno == ECONNABORTED) continue;
        return;  // the listener was shut down
      }
      // std::thread copies the resolver, so a connection does not need the gate's state and may
      // outlast it.
      std::thread(serve, client, raw->resolver).detach();
    }
  });
  return std::unique_ptr<NetworkGate>(new NetworkGate(std::move(state)));
}

// The shutdown must precede the join: it wakes the thread out of accept4, which would otherwise
// wait on. Connections already being served are not waited for.
NetworkGate::~NetworkGate() {
  ::shutdown(state_->listener.get(), SHUT_RDWR);
  if (state_->acceptor.joinable()) state_->acceptor.join();
  std::error_code ignored;
  fs::remove_all(state_->folder, ignored);
}

// Holds the socket, so the folder has to appear at kGateMount wherever the forwarder script runs.
const fs::path& NetworkGate::folder() const { return state_->folder; }

// The script listens before it forks, so the command can connect from its first moment. The child
// forwards connections, with its standard streams on the null device so that it does not hold the
// command's output open. The parent sets the proxy variables, drops those that would bypass them,
// and becomes the command. Its first argument must be a path, as execv does not search PATH.
std::string gate_forwarder_script() {
  return std::string(R"PY(import os, socket, sys, threading
gate = ")PY") + std::string(kGateMount) + "/" + std::string(kGateSocketName) + R"PY("
listener = socket.socket()
listener.bind(("127.0.0.1", 0))
listener.listen(64)
proxy = "http://127.0.0.1:%d" % listener.getsockname()[1]
if os.fork() == 0:
    null = os.open(os.devnull, os.O_RDWR)
    for fd in (0, 1, 2):
        os.dup2(null, fd)
    def pump(source, sink):
        try:
            while True:
                data = source.recv(65536)
                if not data:
                    break
                sink.sendall(data)
        except OSError:
            pass
        try:
            sink.shutdown(socket.SHUT_WR)
        except OSError:
            pass
    def serve(client):
        upstream = socket.socket(socket.AF_UNIX)
        try:
            upstream.connect(gate)
        except OSError:
            client.close()
            return
        threading.Thread(target=pump, args=(upstream, client), daemon=True).start()
        pump(client, upstream)
    while True:
        client, _ = listener.accept()
        threading.Thread(target=serve, args=(client,), daemon=True).start()
listener.close()
for name in ("http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY"):
    os.environ[name] = proxy
for name in ("no_proxy", "NO_PROXY", "all_proxy", "ALL_PROXY"):
    os.environ.pop(name, None)
os.execv(sys.argv[1], sys.argv[1:])
)PY";
}

}  // namespace quirel
