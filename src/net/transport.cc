/*
 * Opens a TCP connection, puts TLS on it on request, and gives blocking reads and writes over a
 * non-blocking socket. start_tls(), read() and write() share one pattern: try the operation, hand
 * the wanted direction to wait_socket() when it would block, then try again. wait_socket() is
 * where the deadline, read limit, stall notice and cancel descriptor meet. Once ssl_ is set,
 * read() and write() go through OpenSSL instead of the plain socket, so the handshake has to come
 * before any bytes that need protection.
 */
#include "net/transport.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "net/cancel.h"
#include "net/server_name.h"

namespace tovrel::net {
namespace {

using namespace std::chrono;

// ---- name resolution ----------------------------------------------------------------------

// getaddrinfo cannot be bounded in time, so it runs on a thread of its own; a caller whose
// deadline passes leaves, and the thread frees the answer when it ends.
struct Lookup {
  std::mutex mu;
  std::condition_variable cv;
  bool done = false;         // guarded by mu
  int rc = 0;                // guarded by mu
  addrinfo* list = nullptr;  // guarded by mu; freed with the last owner
  ~Lookup() {
    if (list != nullptr) freeaddrinfo(list);
  }
};

struct Resolved {
  std::shared_ptr<Lookup> lookup;  // keeps `list` alive
  int rc = 0;
  // Comes with a null `lookup`, so it has to be checked before the list is used.
  bool timed_out = false;
};

Resolved resolve(const std::string& host, std::uint16_t port, std::optional<Clock::time_point> deadline) {
  auto lookup = std::make_shared<Lookup>();
  // The thread holds its own copies of the host, the port text and a share in the Lookup, since
  // resolve() may return while getaddrinfo is still running.
  std::thread([lookup, host, service = std::to_string(port)] {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    const int rc = getaddrinfo(host.c_str(), service.c_str(), &hints, &list);
    std::lock_guard lock(lookup->mu);
    lookup->rc = rc;
    lookup->list = list;
    lookup->done = true;
    lookup->cv.notify_all();
  }).detach();

  std::unique_lock lock(lookup->mu);
  if (deadline) {
    if (!lookup->cv.wait_until(lock, *deadline, [&] { return lookup->done; })) return {nullptr, 0, true};
  } else {
    lookup->cv.wait(lock, [&] { return lookup->done; });
  }
  return {lookup, lookup->rc, false};
}

// Milliseconds for poll() until `until`, at least 0; -1 (forever) without a limit.
int poll_timeout(std::optional<Clock::time_point> until) {
  if (!until) return -1;
  // The cast drops fractions: 2.4 ms left gives 2, and the added 1 makes it 3. An instant 5 ms
  // past gives -5, then -4, which is clamped to 0 so that poll() returns at once.
  const auto left = duration_cast<milliseconds>(*until - Clock::now()).count();
  // Round up so that a wait never ends just before its instant and spins.
  return static_cast<int>(std::clamp<long long>(left + 1, 0, 1 << 30));
}

// Connects one non-blocking socket; the errno of the failure, ETIMEDOUT at the deadline.
int connect_one(const addrinfo& ai, std::optional<Clock::time_point> deadline, int& out_fd) {
  // The descriptor belongs to this function until `out_fd` is set, so each failure after this
  // closes it. The error is saved before close(), which may change errno.
  const int fd = ::socket(ai.ai_family, ai.ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, ai.ai_protocol);
  if (fd < 0) return errno;
  if (::connect(fd, ai.ai_addr, ai.ai_addrlen) != 0) {
    if (errno != EINPROGRESS) {
      const int err = errno;
      ::close(fd);
      return err;
    }
    // A connect in progress has ended once the socket turns writable. Without a cancel descriptor
    // the second entry is left out of the poll.
    pollfd p[2] = {{fd, POLLOUT, 0}, {cancel_fd(), POLLIN, 0}};
    while (true) {
      const int r = ::poll(p, p[1].fd >= 0 ? 2 : 1, poll_timeout(deadline));
      // Looked at first, so a stop wins even when the connect ended at the same moment.
      if (r > 0 && p[1].revents != 0) {
        ::close(fd);
        return ECANCELED;
      }
      if (r > 0) break;
      // After EINTR the loop polls again with a timeout worked out afresh from the deadline, so
      // signals do not lengthen the wait.
      if (r == 0 || errno != EINTR) {
        const int err = r == 0 ? ETIMEDOUT : errno;
        ::close(fd);
        return err;
      }
    }
    // Writable says only that the attempt is over; SO_ERROR says how, with 0 for success or, for
    // example, ECONNREFUSED.
    int err = 0;
    socklen_t len = sizeof err;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0) err = errno;
    if (err != 0) {
      ::close(fd);
      return err;
    }
  }
  // Commands are small and wait for their answer: send each at once.
  const int one = 1;
  (void)::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  out_fd = fd;
  return 0;
}

// ---- a socket BIO that never raises SIGPIPE -----------------------------------------------

// OpenSSL's own socket BIO writes with write(2), which kills the process with SIGPIPE when the
// server has gone; this one sends with MSG_NOSIGNAL. The BIO's data is the descriptor.
int bio_write(BIO* b, const char* data, size_t len, size_t* written) {
  // A retry flag left from an earlier call would make a hard failure look like a socket that is
  // merely not ready.
  BIO_clear_retry_flags(b);
  const int fd = static_cast<int>(reinterpret_cast<std::intptr_t>(BIO_get_data(b)));
  const ssize_t r = ::send(fd, data, len, MSG_NOSIGNAL);
  if (r >= 0) {
    *written = static_cast<size_t>(r);
    return 1;
  }
  // The flag makes SSL_get_error() answer SSL_ERROR_WANT_WRITE, which sends the caller to
  // wait_socket().
  if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) BIO_set_retry_write(b);
  return 0;
}

int bio_read(BIO* b, char* data, size_t len, size_t* got) {
  BIO_clear_retry_flags(b);
  const int fd = static_cast<int>(reinterpret_cast<std::intptr_t>(BIO_get_data(b)));
  const ssize_t r = ::recv(fd, data, len, 0);
  if (r > 0) {
    *got = static_cast<size_t>(r);
    return 1;
  }
  if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) BIO_set_retry_read(b);
  return 0;  // 0 bytes without a retry flag: the peer closed the connection
}

// OpenSSL flushes the BIO during the handshake and takes 0 for a failure, so a flush answers 1
// although nothing is buffered here.
long bio_ctrl(BIO*, int cmd, long, void*) { return cmd == BIO_CTRL_FLUSH ? 1 : 0; }

int bio_create(BIO* b) {
  // OpenSSL refuses to read or write through a BIO that is not marked as initialised.
  BIO_set_init(b, 1);
  return 1;
}

BIO_METHOD* socket_bio_method() {
  // Built once and shared by all transports; it is not freed, as live BIOs point to it.
  static BIO_METHOD* method = [] {
    BIO_METHOD* m = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "tovrel socket");
    BIO_meth_set_write_ex(m, bio_write);
    BIO_meth_set_read_ex(m, bio_read);
    BIO_meth_set_ctrl(m, bio_ctrl);
    BIO_meth_set_create(m, bio_create);
    return m;
  }();
  return method;
}

// The first error of OpenSSL's queue as text, or `otherwise`.
std::string openssl_error(const char* otherwise) {
  const unsigned long e = ERR_get_error();
  // Empties the rest of this thread's queue, so that old entries are not taken for the cause of a
  // later failure.
  ERR_clear_error();
  if (e == 0) return otherwise;
  if (const char* reason = ERR_reason_error_string(e)) return reason;
  char buf[256];
  ERR_error_string_n(e, buf, sizeof buf);
  return buf;
}

// OpenSSL reports a peer that ends the TCP stream without a TLS close message as this error; the
// callers treat it as a close, not as a protocol failure.
bool is_unexpected_eof(unsigned long e) {
  return ERR_GET_LIB(e) == ERR_LIB_SSL && ERR_GET_REASON(e) == SSL_R_UNEXPECTED_EOF_WHILE_READING;
}

Error connection_lost() { return Error::connection("connection lost"); }

}  // namespace

Result<std::unique_ptr<Transport>> Transport::connect(const std::string& host, std::uint16_t port,
                                                      std::optional<Clock::time_point> deadline) {
  const std::string where = fmt::format("Cannot reach {}:{}", host, port);
  const Resolved resolved = resolve(host, port, deadline);
  if (resolved.timed_out) return fail(kTimedOut);
  if (resolved.rc != 0) {
    const std::string cause =
        resolved.rc == EAI_SYSTEM ? Error::from_errno(errno).message() : gai_strerror(resolved.rc);
    return std::unexpected(Error::make(cause).context(where));
  }
  // Stays the answer only for an empty list; otherwise the latest failed address replaces it.
  Error last = Error::make("could not resolve to any address");
  for (const addrinfo* ai = resolved.lookup->list; ai != nullptr; ai = ai->ai_next) {
    int fd = -1;
    // All addresses share the one deadline, so a silent first address can use up the time of those
    // after it.
    const int err = connect_one(*ai, deadline, fd);
    if (err == 0) return std::unique_ptr<Transport>(new Transport(fd));
    if (deadline && Clock::now() >= *deadline) return fail(kTimedOut);
    last = Error::from_errno(err);
  }
  return std::unexpected(std::move(last).context(where));
}

// SSL_free() also releases the BIO, but that has no destroy callback, so the descriptor is closed
// by close() alone.
Transport::~Transport() {
  close();
  if (ssl_ != nullptr) SSL_free(ssl_);
  if (ctx_ != nullptr) SSL_CTX_free(ctx_);
}

void Transport::close() {
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
}

void Transport::bytes_came() {
  if (!stalled_) return;
  // Cleared before the call, so the end of a stall is told once.
  stalled_ = false;
  if (stall_notice_) stall_notice_(false);
}

ssize_t Transport::fail_with(Error e) {
  last_error_ = std::move(e);
  return -1;
}

bool Transport::wait_socket(short events) {
  // The earlier limit wins: a deadline 5 s away beats a read limit of 30 s. The read limit starts
  // anew with each call, so it bounds one silence, whereas the deadline bounds the operation
  // across many waits.
  std::optional<Clock::time_point> until = deadline_;
  if (read_limit_.count() > 0) {
    const auto limit = Clock::now() + read_limit_;
    if (!until || limit < *until) until = limit;
  }
  pollfd p[2] = {{fd_, events, 0}, {cancel_fd(), POLLIN, 0}};
  const auto stall_at = Clock::now() + stall_after_;
  while (true) {
    // Until a stall is told, the wait also ends when it is due, and then goes on.
    const bool tell = stall_notice_ && !stalled_ && (!until || stall_at < *until);
    // With a stall time of 10 s and a limit of 60 s, the first poll ends after about 10 s, the
    // notice is given, and the next poll waits out the remaining 50 s.
    const int r = ::poll(p, p[1].fd >= 0 ? 2 : 1, poll_timeout(tell ? std::optional(stall_at) : until));
    if (r > 0 && p[1].revents != 0) {
      last_error_ = Error::connection(kStopped);
      return false;
    }
    if (r > 0) return true;
    if (r == 0 && tell) {
      if (Clock::now() < stall_at) continue;
      stalled_ = true;
      stall_notice_(true);
      continue;
    }
    if (r == 0) {
      // Both limits give the same error text; this flag is what tells the deadline from the read
      // limit.
      if (deadline_ && Clock::now() >= *deadline_) deadline_passed_ = true;
      last_error_ = Error::make(kTimedOut);
      return false;
    }
    if (errno != EINTR) {
      last_error_ = Error::connection(Error::from_errno(errno).message());
      return false;
    }
  }
}

// To be called once per transport, as ctx_ and ssl_ are simply assigned. After a failure they stay
// set until the destructor frees them.
Result<void> Transport::start_tls(const std::string& host) {
  const ServerName name = TOVREL_TRY(parse_server_name(host));
  ERR_clear_error();
  ctx_ = SSL_CTX_new(TLS_client_method());
  if (ctx_ == nullptr) return fail(openssl_error("could not set up TLS"));
  SSL_CTX_set_min_proto_version(ctx_, TLS1_2_VERSION);
  SSL_CTX_set_verify(ctx_, SSL_VERIFY_PEER, nullptr);
  if (SSL_CTX_set_default_verify_paths(ctx_) != 1)
    return fail(openssl_error("could not load the trusted certificates"));
  ssl_ = SSL_new(ctx_);
  if (ssl_ == nullptr) return fail(openssl_error("could not set up TLS"));

  X509_VERIFY_PARAM* param = SSL_get0_param(ssl_);
  // An IP literal is matched against the certificate's IP entries and sends no SNI; a DNS name is
  // set both as the name to match and as the SNI.
  if (name.is_ip) {
    if (X509_VERIFY_PARAM_set1_ip_asc(param, name.text.c_str()) != 1) return fail(openssl_error("invalid IP address"));
  } else {
    X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    if (SSL_set1_host(ssl_, name.text.c_str()) != 1 || SSL_set_tlsext_host_name(ssl_, name.text.c_str()) != 1)
      return fail(openssl_error("invalid server name"));
  }
  BIO* bio = BIO_new(socket_bio_method());
  if (bio == nullptr) return fail(openssl_error("could not set up TLS"));
  BIO_set_data(bio, reinterpret_cast<void*>(static_cast<std::intptr_t>(fd_)));
  // Giving the same BIO for both directions hands over its single reference, so it must not be
  // freed separately.
  SSL_set_bio(ssl_, bio, bio);

  while (true) {
    // SSL_get_error() also looks at this thread's error queue, and errno is read after it, so
    // leftovers in either would misname the failure.
    ERR_clear_error();
    errno = 0;
    const int r = SSL_connect(ssl_);
    if (r == 1) return {};
    const int e = SSL_get_error(ssl_, r);
    if (e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE) {
      if (!wait_socket(e == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT)) return std::unexpected(*last_error_);
      continue;
    }
    const long verify = SSL_get_verify_result(ssl_);
    // Asked before the general errors, so that a refused certificate is reported with its own
    // reason.
    if (verify != X509_V_OK) {
      ERR_clear_error();
      return fail(fmt::format("invalid peer certificate: {}", X509_verify_cert_error_string(verify)));
    }
    if (e == SSL_ERROR_SYSCALL && errno != 0) return fail(Error::from_errno(errno).message());
    // The server's close can show up in two ways: as OpenSSL's unexpected-EOF error, or as a
    // system error with neither errno nor a queued error set.
    if (is_unexpected_eof(ERR_peek_error()) || (e == SSL_ERROR_SYSCALL && ERR_peek_error() == 0)) {
      ERR_clear_error();
      return fail("the server closed the connection during the TLS handshake");
    }
    return fail(openssl_error("the TLS handshake failed"));
  }
}

ssize_t Transport::read(void* buf, std::size_t n) {
  // Checked before OpenSSL is used, because the BIO holds its own copy of the descriptor number
  // and does not notice close().
  if (fd_ < 0) return fail_with(connection_lost());
  while (true) {
    if (ssl_ != nullptr) {
      ERR_clear_error();
      errno = 0;
      std::size_t got = 0;
      const int r = SSL_read_ex(ssl_, buf, n, &got);
      if (r == 1) {
        bytes_came();
        return static_cast<ssize_t>(got);
      }
      const int e = SSL_get_error(ssl_, r);
      // A TLS read may need to send and a TLS write to receive, so the direction to wait for comes
      // from OpenSSL and not from the method.
      if (e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE) {
        if (!wait_socket(e == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT)) return -1;
        continue;
      }
      // A proper TLS close, a bare TCP close and an EOF without any error all count as the peer
      // closing: the result is 0, with last_error_ set as well.
      if (e == SSL_ERROR_ZERO_RETURN || is_unexpected_eof(ERR_peek_error()) ||
          (e == SSL_ERROR_SYSCALL && errno == 0 && ERR_peek_error() == 0)) {
        ERR_clear_error();
        peer_closed_ = true;
        last_error_ = connection_lost();
        return 0;
      }
      if (e == SSL_ERROR_SYSCALL && errno != 0) return fail_with(Error::connection(Error::from_errno(errno).message()));
      return fail_with(Error::connection(openssl_error("TLS error")));
    }
    const ssize_t r = ::recv(fd_, buf, n, 0);
    if (r > 0) {
      bytes_came();
      return r;
    }
    if (r == 0) {
      peer_closed_ = true;
      last_error_ = connection_lost();
      return 0;
    }
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK)
      return fail_with(Error::connection(Error::from_errno(errno).message()));
    if (!wait_socket(POLLIN)) return -1;
  }
}

ssize_t Transport::write(const void* buf, std::size_t n) {
  if (fd_ < 0) return fail_with(connection_lost());
  const char* p = static_cast<const char*>(buf);
  std::size_t left = n;
  while (left > 0) {
    if (ssl_ != nullptr) {
      ERR_clear_error();
      errno = 0;
      std::size_t put = 0;
      const int r = SSL_write_ex(ssl_, p, left, &put);
      if (r == 1) {
        p += put;
        left -= put;
        continue;
      }
      const int e = SSL_get_error(ssl_, r);
      if (e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE) {
        // `p` and `left` stay as they are, since OpenSSL expects a write that could not finish to
        // be repeated with the same buffer and length.
        if (!wait_socket(e == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT)) return -1;
        continue;
      }
      if (e == SSL_ERROR_SYSCALL && errno != 0) return fail_with(Error::connection(Error::from_errno(errno).message()));
      return fail_with(Error::connection(openssl_error("connection lost")));
    }
    const ssize_t r = ::send(fd_, p, left, MSG_NOSIGNAL);
    // The kernel may take only part: of 1000 bytes with 600 taken, the next round sends the last
    // 400.
    if (r >= 0) {
      p += r;
      left -= static_cast<std::size_t>(r);
      continue;
    }
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK)
      return fail_with(Error::connection(Error::from_errno(errno).message()));
    if (!wait_socket(POLLOUT)) return -1;
  }
  // Reached only when everything was handed over, so callers never see a partial count; `n` of 0
  // returns at once.
  return static_cast<ssize_t>(n);
}

std::string Transport::tls_version() const { return ssl_ != nullptr ? SSL_get_version(ssl_) : ""; }

bool Transport::has_pending() const { return ssl_ != nullptr && SSL_pending(ssl_) > 0; }

Transport::Ready Transport::wait_readable(int wake_fd, Clock::time_point until) {
  // Bytes OpenSSL has already decrypted no longer make the socket readable, so poll() could sleep
  // while data is at hand.
  if (has_pending()) return Ready::kData;
  pollfd p[3] = {{fd_, POLLIN, 0}, {wake_fd, POLLIN, 0}, {cancel_fd(), POLLIN, 0}};
  while (true) {
    const int r = ::poll(p, 3, poll_timeout(until));  // negative descriptors are passed over
    if (r == 0) return Ready::kTimedOut;
    if (r < 0) {
      if (errno == EINTR) continue;
      return Ready::kFailed;
    }
    // The order sets the priority: a stop, then data, then the wake descriptor. A wake-up that
    // coincides with data is not consumed and stays readable for the next call.
    if (p[2].revents != 0) return Ready::kFailed;
    // A closed or failed socket also counts as data: the next read tells what happened.
    if (p[0].revents != 0) return Ready::kData;
    return Ready::kWoken;
  }
}

}  // namespace tovrel::net
