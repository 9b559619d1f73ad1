/*
 * Looks up the MX hosts of a name with c-ares, blocking the caller until there is an answer, an
 * error or the time limit is reached. Each lookup copies the shared settings, opens its own
 * channel and starts one query, then drives the channel's sockets with poll. The answer comes back
 * through a callback on the same thread, which fills the query record that the loop watches.
 * Lookups share just the settings, guarded by a mutex, and the one-time library set-up.
 */
#include "platform/dns.h"

#include <ares.h>
#include <arpa/inet.h>
#include <poll.h>

#include <fmt/format.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>

#include "lib/deleter.h"

namespace tovrel::platform {
namespace {

using Channel = std::unique_ptr<ares_channeldata, Deleter<ares_destroy>>;

constexpr int kClassIn = 1;  // C_IN
constexpr int kTypeMx = 15;  // T_MX

std::mutex g_settings_mu;
DnsSettings g_settings;  // guarded by g_settings_mu

void init_library() {
  // ares_library_init is not thread-safe, so concurrent first lookups wait here until one of them
  // has run it.
  static std::once_flag once;
  std::call_once(once, [] { ares_library_init(ARES_LIB_INIT_ALL); });
}

bool readable(const std::filesystem::path& path) {
  std::FILE* f = std::fopen(path.c_str(), "r");
  if (f == nullptr) return false;
  std::fclose(f);
  return true;
}

Error ares_error(int status) { return Error::make(ares_strerror(status)); }

// Replaces the channel's servers by `servers`.
Result<void> set_servers(ares_channel channel, const std::vector<DnsServer>& servers) {
  // Sized up front: the nodes link to each other by address, so the vector must not grow once the
  // loop has begun.
  std::vector<ares_addr_port_node> nodes(servers.size());
  for (std::size_t i = 0; i < servers.size(); ++i) {
    ares_addr_port_node& n = nodes[i];
    std::memset(&n, 0, sizeof n);
    if (inet_pton(AF_INET, servers[i].address.c_str(), &n.addr.addr4) == 1) {
      n.family = AF_INET;
    } else if (inet_pton(AF_INET6, servers[i].address.c_str(), &n.addr.addr6) == 1) {
      n.family = AF_INET6;
    } else {
      return fail(fmt::format("not an IP address: {}", servers[i].address));
    }
    n.udp_port = servers[i].port;
    n.tcp_port = servers[i].port;
    n.next = i + 1 < nodes.size() ? &nodes[i + 1] : nullptr;
  }
  const int rc = ares_set_servers_ports(channel, nodes.empty() ? nullptr : nodes.data());
  if (rc != ARES_SUCCESS) return std::unexpected(ares_error(rc));
  return {};
}

// A channel over the system's configuration, or over the fallback servers when the
// configuration file cannot be read (why it cannot is not reported).
Result<Channel> open_channel(const DnsSettings& s) {
  init_library();
  ares_options options{};
  options.resolvconf_path = const_cast<char*>(s.resolv_conf.c_str());
  // Tested here because c-ares does not fail on a missing file but quietly uses its own defaults,
  // which would bypass the fallback list.
  if (readable(s.resolv_conf)) {
    options.udp_port = s.resolv_conf_port;
    options.tcp_port = s.resolv_conf_port;
    ares_channel raw = nullptr;
    // A failure here is not returned; control falls through to the fallback servers.
    if (ares_init_options(&raw, &options, ARES_OPT_RESOLVCONF | ARES_OPT_UDP_PORT | ARES_OPT_TCP_PORT) ==
        ARES_SUCCESS) {
      return Channel(raw);
    }
  }
  // c-ares fills its defaults for what the unreadable file would have said; the servers are
  // then replaced by the fallback list.
  ares_channel raw = nullptr;
  // The port flags are left out, so ports set above are ignored and each fallback server brings
  // its own.
  const int rc = ares_init_options(&raw, &options, ARES_OPT_RESOLVCONF);
  if (rc != ARES_SUCCESS) return std::unexpected(ares_error(rc));
  Channel channel(raw);
  TOVREL_TRY(set_servers(channel.get(), s.fallback));
  return channel;
}

struct MxQuery {
  bool done = false;
  int status = ARES_SUCCESS;
  std::vector<std::string> hosts;
};

// Hosts keep the order of the parsed reply and lose their preference values. A reply that cannot
// be parsed replaces the success status with the parser's error.
void on_mx_answer(void* arg, int status, int /*timeouts*/, unsigned char* abuf, int alen) {
  auto* q = static_cast<MxQuery*>(arg);
  q->done = true;
  q->status = status;
  if (status != ARES_SUCCESS) return;
  ares_mx_reply* replies = nullptr;
  q->status = ares_parse_mx_reply(abuf, alen, &replies);
  for (ares_mx_reply* r = replies; r != nullptr; r = r->next) q->hosts.emplace_back(r->host != nullptr ? r->host : "");
  if (replies != nullptr) ares_free_data(replies);
}

}  // namespace

DnsSettings dns_settings() {
  std::lock_guard lock(g_settings_mu);
  return g_settings;
}

void use_dns_settings(DnsSettings settings) {
  std::lock_guard lock(g_settings_mu);
  g_settings = std::move(settings);
}

Result<std::vector<std::string>> lookup_mx(std::string_view name, std::chrono::milliseconds limit) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = Clock::now() + limit;
  MxQuery query;  // declared before the channel: destroying the channel may still call back
  Channel channel = TOVREL_TRY(open_channel(dns_settings()));
  const std::string text(name);
  // c-ares may call back before this returns, for example for a malformed name; the loop is then
  // skipped.
  ares_query(channel.get(), text.c_str(), kClassIn, kTypeMx, on_mx_answer, &query);

  while (!query.done) {
    const auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now());
    if (left.count() <= 0) return fail("the MX lookup timed out");
    timeval max_wait{static_cast<time_t>(left.count() / 1000000), static_cast<suseconds_t>(left.count() % 1000000)};
    timeval wait{};
    // Yields the shorter of the time left and c-ares's next retry, so neither is overslept.
    const timeval* next = ares_timeout(channel.get(), &max_wait, &wait);
    // Rounded up to whole milliseconds: 1500 µs gives (1500 + 999) / 1000 = 2. Rounding down would
    // turn the last fraction into a zero wait and spin.
    const int wait_ms = static_cast<int>(next->tv_sec * 1000 + (next->tv_usec + 999) / 1000);

    ares_socket_t sockets[ARES_GETSOCK_MAXNUM];
    const int bits = ares_getsock(channel.get(), sockets, ARES_GETSOCK_MAXNUM);
    pollfd fds[ARES_GETSOCK_MAXNUM];
    nfds_t count = 0;
    for (int i = 0; i < ARES_GETSOCK_MAXNUM; ++i) {
      const bool r = ARES_GETSOCK_READABLE(bits, i);
      const bool w = ARES_GETSOCK_WRITABLE(bits, i);
      if (!r && !w) continue;
      fds[count++] = pollfd{sockets[i], static_cast<short>((r ? POLLIN : 0) | (w ? POLLOUT : 0)), 0};
    }
    const int ready = poll(fds, count, wait_ms);
    // An interrupted poll leaves ready at -1, so the socket loop is skipped and the next round
    // recomputes the time left.
    if (ready < 0 && errno != EINTR) return std::unexpected(Error::from_errno(errno));
    for (nfds_t i = 0; i < count && ready > 0; ++i) {
      if (fds[i].revents == 0) continue;
      // Errors and hang-ups count as readable, so that c-ares reads the socket and notices the
      // failure itself.
      const bool r = (fds[i].revents & (POLLIN | POLLERR | POLLHUP)) != 0;
      const bool w = (fds[i].revents & POLLOUT) != 0;
      ares_process_fd(channel.get(), r ? fds[i].fd : ARES_SOCKET_BAD, w ? fds[i].fd : ARES_SOCKET_BAD);
    }
    // Lets c-ares act on its own time-outs (retries, the next server).
    ares_process_fd(channel.get(), ARES_SOCKET_BAD, ARES_SOCKET_BAD);
  }
  // A name that exists but has no MX records ends here too, as c-ares reports ARES_ENODATA, not an
  // empty list.
  if (query.status != ARES_SUCCESS) return std::unexpected(ares_error(query.status));
  return std::move(query.hosts);
}

}  // namespace tovrel::platform
