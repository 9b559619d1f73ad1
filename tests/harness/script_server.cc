/*
 * Plays a scripted conversation over a loopback socket on a thread of its own. The constructor
 * listens and, given a CA, prepares the TLS context before it starts that thread; play accepts
 * clients and play_one runs the steps for each, stopping at the first that fails. While the thread
 * runs, the TLS session and the pending bytes are its own, whereas the recorded lines, the counts
 * and the flags guarded by mu_ are shared with the test, with cv_ announcing changes. The
 * destructor wakes the thread, joins it and only then frees what it used.
 */
#include "harness/script_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace tovrel::testing {
namespace {

[[noreturn]] void die(const char* what) {
  std::fprintf(stderr, "script server: %s\n", what);
  std::abort();
}

// The search resumes behind the inserted tag, so inserted text is never expanded again. With tag
// "a1", "{tag} OK" becomes "a1 OK"; until a line with a space has been read, the tag is empty.
std::string replace_tag(std::string text, const std::string& tag) {
  for (std::size_t at = text.find("{tag}"); at != std::string::npos; at = text.find("{tag}", at + tag.size())) {
    text.replace(at, 5, tag);
  }
  return text;
}

}  // namespace

ScriptServer::ScriptServer(std::vector<Step> script, const TestCa* ca, int max_tls_version, bool every_client)
    : script_(std::move(script)), ca_(ca), every_client_(every_client) {
  listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (listen_fd_ < 0 || ::bind(listen_fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      ::listen(listen_fd_, 4) != 0)
    die("listen");
  // The address was bound with port 0, so the kernel picked a free port; it is read back here.
  socklen_t len = sizeof a;
  ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&a), &len);
  port_ = ntohs(a.sin_port);
  if (ca_ != nullptr) {
    ctx_ = SSL_CTX_new(TLS_server_method());
    if (ctx_ == nullptr || SSL_CTX_use_certificate_file(ctx_, ca_->cert_file().c_str(), SSL_FILETYPE_PEM) != 1 ||
        SSL_CTX_use_PrivateKey_file(ctx_, ca_->key_file().c_str(), SSL_FILETYPE_PEM) != 1)
      die("TLS set-up");
    if (max_tls_version != 0) SSL_CTX_set_max_proto_version(ctx_, max_tls_version);
  }
  // Started last, because play uses the socket and the context set up above.
  thread_ = std::thread([this] { play(); });
}

ScriptServer::~ScriptServer() {
  {
    // Set under the lock, so that a kWaitGo step cannot check the flag and then miss the
    // notification.
    std::lock_guard lock(mu_);
    stopping_ = true;
    cv_.notify_all();
  }
  // shutdown() ends a blocked accept, recv or TLS handshake at once.
  ::shutdown(listen_fd_, SHUT_RDWR);
  if (const int fd = client_fd_.load(); fd >= 0) ::shutdown(fd, SHUT_RDWR);
  thread_.join();
  if (ssl_ != nullptr) SSL_free(ssl_);
  if (ctx_ != nullptr) SSL_CTX_free(ctx_);
  if (const int fd = client_fd_.load(); fd >= 0) ::close(fd);
  ::close(listen_fd_);
}

std::string ScriptServer::sni() const {
  std::lock_guard lock(mu_);
  return sni_;
}

std::vector<std::string> ScriptServer::lines() const {
  std::lock_guard lock(mu_);
  return lines_;
}

bool ScriptServer::wait_done(int timeout_ms) {
  std::unique_lock lock(mu_);
  return cv_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] { return done_; });
}

// The call is remembered: made before the script reaches its kWaitGo step, it lets that step pass
// at once. Two calls before then count as one.
void ScriptServer::go() {
  std::lock_guard lock(mu_);
  go_ = true;
  cv_.notify_all();
}

int ScriptServer::clients() const {
  std::lock_guard lock(mu_);
  return clients_;
}

bool ScriptServer::wait_connected(int timeout_ms) {
  std::unique_lock lock(mu_);
  return cv_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] { return connected_; });
}

bool ScriptServer::send_bytes(const std::string& bytes) {
  if (ssl_ != nullptr) return SSL_write(ssl_, bytes.data(), static_cast<int>(bytes.size())) > 0;
  return ::send(client_fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
}

// Reads from the socket only when pending_ holds no LF, so lines arriving together come back one
// per call: "a1 NOOP\r\na2" yields "a1 NOOP" and leaves "a2" waiting for its end.
bool ScriptServer::read_line(std::string& line) {
  while (true) {
    if (const auto lf = pending_.find('\n'); lf != std::string::npos) {
      line = pending_.substr(0, lf);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      pending_.erase(0, lf + 1);
      return true;
    }
    char buf[4096];
    const int n =
        ssl_ != nullptr ? SSL_read(ssl_, buf, sizeof buf) : static_cast<int>(::recv(client_fd_, buf, sizeof buf, 0));
    if (n <= 0) return false;
    pending_.append(buf, static_cast<std::size_t>(n));
  }
}

// Shares pending_ with read_line: bytes that arrived along with the command line count towards n,
// and those beyond n stay for the next read.
bool ScriptServer::read_bytes(std::size_t n, std::string& out) {
  while (pending_.size() < n) {
    char buf[4096];
    const int got =
        ssl_ != nullptr ? SSL_read(ssl_, buf, sizeof buf) : static_cast<int>(::recv(client_fd_, buf, sizeof buf, 0));
    if (got <= 0) return false;
    pending_.append(buf, static_cast<std::size_t>(got));
  }
  out = pending_.substr(0, n);
  pending_.erase(0, n);
  return true;
}

void ScriptServer::play() {
  // The server's OpenSSL writes with write(2): an alert sent after the client has gone would
  // raise SIGPIPE. Blocked on this thread alone it only fails that write; the client under test
  // runs on other threads and must never raise it.
  sigset_t pipe;
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe, nullptr);

  while (true) {
    const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    // The destructor's shutdown of the listening socket makes accept fail, which ends the wait for
    // a client.
    if (fd < 0) break;
    play_one(fd);
    // When the loop ends here, the connection stays open after the last step until the destructor
    // closes it.
    if (!every_client_ || stopping_) break;
    // The next client starts afresh.
    client_fd_ = -1;
    ::close(fd);
    if (ssl_ != nullptr) SSL_free(ssl_);
    ssl_ = nullptr;
    // Bytes the last client sent unread must not become the next one's first line.
    pending_.clear();
  }
  // With every_client_ this is reached only once accept fails or the server is stopping, not after
  // each client.
  std::lock_guard lock(mu_);
  done_ = true;
  cv_.notify_all();
}

void ScriptServer::play_one(int fd) {
  client_fd_ = fd;
  // client_fd_ is stored before stopping_ is checked, while the destructor sets stopping_ before
  // it reads client_fd_, so at least one side shuts down a client accepted during the stop.
  if (stopping_) ::shutdown(fd, SHUT_RDWR);
  {
    std::lock_guard lock(mu_);
    connected_ = true;
    ++clients_;
    cv_.notify_all();
  }
  std::string last, tag;
  for (const Step& step : script_) {
    bool ok = true;
    switch (step.kind) {
      case Step::Kind::kSend:
        ok = send_bytes(replace_tag(step.text, tag));
        break;
      case Step::Kind::kExpectLine:
        ok = read_line(last);
        if (ok) {
          // Continuation answers (base64, empty lines) have no space: the tag stays.
          if (const auto space = last.find(' '); space != std::string::npos) tag = last.substr(0, space);
          std::lock_guard lock(mu_);
          lines_.push_back(last);
        }
        break;
      case Step::Kind::kExpectLiteral: {
        std::string bytes, rest;
        ok = read_line(last) && last.ends_with("}") && last.rfind('{') != std::string::npos;
        if (ok) {
          if (const auto space = last.find(' '); space != std::string::npos) tag = last.substr(0, space);
          // For "a1 APPEND x {5}" the number after the last brace gives n = 5; the rest of the
          // command after those bytes is read but not recorded.
          const std::size_t n = std::stoul(last.substr(last.rfind('{') + 1));
          ok = send_bytes("+ go\r\n") && read_bytes(n, bytes) && read_line(rest);
        }
        if (ok) {
          std::lock_guard lock(mu_);
          lines_.push_back(last);
          lines_.push_back(bytes);
        }
        break;
      }
      case Step::Kind::kTls:
        ssl_ = SSL_new(ctx_);
        SSL_set_fd(ssl_, fd);
        ok = SSL_accept(ssl_) == 1;
        // Asked for even when the handshake failed, so the name is not lost with it.
        if (const char* name = SSL_get_servername(ssl_, TLSEXT_NAMETYPE_host_name)) {
          std::lock_guard lock(mu_);
          sni_ = name;
        }
        break;
      case Step::Kind::kClose:
        ::shutdown(fd, SHUT_RDWR);
        // Ends the script, so steps behind a close are not played.
        ok = false;
        break;
      case Step::Kind::kWaitGo: {
        std::unique_lock lock(mu_);
        cv_.wait(lock, [&] { return go_ || stopping_; });
        // Used up here: the next kWaitGo step needs a go() of its own.
        go_ = false;
        ok = !stopping_;
        break;
      }
      case Step::Kind::kHold: {
        char buf[256];
        // What arrives is dropped, neither recorded nor kept in pending_.
        while (ssl_ != nullptr ? SSL_read(ssl_, buf, sizeof buf) > 0 : ::recv(fd, buf, sizeof buf, 0) > 0) {
        }
        ok = false;
        break;
      }
    }
    if (!ok) break;
  }
}

}  // namespace tovrel::testing
