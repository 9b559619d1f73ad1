/*
 * Sends mail and checks accounts over SMTP with libcurl. open_session prepares a handle with TLS,
 * sign-in and timeouts; deliver runs a whole transfer on it, while check_connection stops after
 * sign-in and talks on line by line through RawLine. During libcurl's part the server's replies
 * are read from the debug stream into Exchange. That shared state decides whether the message may
 * be handed over, when it counts as accepted, and how error_of words a failure.
 */
#include "smtp/smtp_client.h"

#include <curl/curl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>

#include <fmt/format.h>

#include "lib/deleter.h"
#include "net/server_name.h"

namespace tovrel::smtp {
namespace {

using CurlPtr = std::unique_ptr<CURL, Deleter<curl_easy_cleanup>>;
using SlistPtr = std::unique_ptr<curl_slist, Deleter<curl_slist_free_all>>;
using Clock = std::chrono::steady_clock;

constexpr const char* kNoMechanism = "No compatible authentication mechanism was found";

struct Reply {
  int code = 0;
  std::string text;  // the lines' texts joined by one blank
};

// What the server said during one exchange, read from libcurl's debug stream (the server's
// lines arrive as CURLINFO_HEADER_IN). What we send is never looked at: it holds the secret.
struct Exchange {
  std::string partial;           // an unfinished line
  Reply current;                 // the reply being read (continuation lines so far)
  std::optional<Reply> refusal;  // the latest 4xx or 5xx reply
  // Opens the gate in on_read and is what check_connection tests after connecting.
  bool authenticated = false;    // the server answered 235 to AUTH
  // Set by on_read when it refuses to hand over the message, so that error_of can tell this abort
  // from other failures.
  bool aborted_unauthenticated = false;
  const std::string* body = nullptr;  // the message for the read callback
  std::size_t sent = 0;
  bool body_done = false;  // the read callback has handed over all
  const std::function<void()>* accepted = nullptr;
  bool accepted_called = false;

  // Adds one line to the current reply and acts once the reply is complete. "250-SIZE" followed by
  // "250 HELP" gives code 250 with the text "SIZE HELP". Lines that do not start with three digits
  // are ignored.
  void take_line(std::string_view line) {
    if (line.size() < 3) return;
    int code = 0;
    for (int i = 0; i < 3; ++i) {
      if (line[i] < '0' || line[i] > '9') return;
      code = code * 10 + (line[i] - '0');
    }
    std::string_view text = line.size() > 4 ? line.substr(4) : std::string_view{};
    if (!current.text.empty() && !text.empty()) current.text += ' ';
    current.text += text;
    current.code = code;
    if (line.size() > 3 && line[3] == '-') return;  // more lines of this reply follow
    if (code == 235) authenticated = true;
    // Later successes do not clear it, so the reason is still there when libcurl ends with a
    // general error code.
    if (code >= 400) refusal = current;
    // The 354 that asks for the message comes before the body is read and is outside 200..299, so
    // it does not count. A 250 after the last byte does, and the flag keeps the reply to QUIT from
    // calling `accepted` a second time.
    if (body_done && !accepted_called && code >= 200 && code < 300) {
      accepted_called = true;
      if (accepted != nullptr && *accepted) (*accepted)();
    }
    current = {};
  }

  // Data may arrive cut anywhere: "250 O" waits in `partial` until "K\r\n" completes the line.
  void take(std::string_view data) {
    partial.append(data);
    std::size_t pos;
    while ((pos = partial.find('\n')) != std::string::npos) {
      std::string_view line(partial.data(), pos);
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      take_line(line);
      // Erased after take_line, because `line` points into this buffer.
      partial.erase(0, pos + 1);
    }
  }
};

int on_debug(CURL*, curl_infotype type, char* data, size_t size, void* user) {
  // Other kinds of data are dropped here, among them what we send.
  if (type == CURLINFO_HEADER_IN) static_cast<Exchange*>(user)->take(std::string_view(data, size));
  return 0;
}

size_t on_read(char* buffer, size_t size, size_t count, void* user) {
  auto* ex = static_cast<Exchange*>(user);
  // The message is only handed over on a signed-in connection: a server that offers no AUTH
  // at all would otherwise take it unauthenticated.
  if (!ex->authenticated) {
    ex->aborted_unauthenticated = true;
    return CURL_READFUNC_ABORT;
  }
  // A 100000-byte message read through a 65536-byte buffer goes over as 65536 and then 34464
  // bytes; a further call returns 0, which means the end to libcurl.
  const std::size_t n = std::min(size * count, ex->body->size() - ex->sent);
  std::copy_n(ex->body->data() + ex->sent, n, buffer);
  ex->sent += n;
  // Set along with the last bytes and not on a later empty read: libcurl is told the size
  // beforehand and need not ask again.
  if (ex->sent == ex->body->size()) ex->body_done = true;
  return n;
}

void init_curl_once() {
  static std::once_flag once;
  // Global set-up must happen once before handles are used, even if a delivery and a check start
  // on different threads.
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Puts `kind` on the outside and the detail beneath it; an empty detail gives `kind` alone.
Error with_detail(const char* kind, std::string detail) {
  if (detail.empty()) return Error::make(kind);
  return Error::make(std::move(detail)).context(kind);
}

// The error of a failed exchange, in the words of the header.
Error error_of(CURLcode code, const char* errbuf, const Exchange& ex) {
  std::string detail = errbuf[0] != '\0' ? std::string(errbuf) : std::string(curl_easy_strerror(code));
  // Comes before the other cases because this abort is our own doing, and libcurl's code would
  // describe just a stopped read.
  if (ex.aborted_unauthenticated) return Error::make(kNoMechanism);
  // The server's own words tell more than libcurl's code. 451 gives "transient error (451): ..."
  // and 535 "permanent error (535): ...", a form the outbox sender searches for.
  if (ex.refusal) {
    return Error::make(fmt::format("{} ({}): {}", ex.refusal->code >= 500 ? "permanent error" : "transient error",
                                   ex.refusal->code, ex.refusal->text));
  }
  switch (code) {
    case CURLE_LOGIN_DENIED:
      // With no 4xx or 5xx reply seen, the denial did not come from the server refusing the
      // credentials.
      return Error::make(kNoMechanism);
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
      return with_detail("Connection error", std::move(detail));
    case CURLE_USE_SSL_FAILED:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_SHUTDOWN_FAILED:
      return with_detail("tls error", std::move(detail));
    case CURLE_OPERATION_TIMEDOUT:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_GOT_NOTHING:
      return with_detail("network error", std::move(detail));
    case CURLE_WEIRD_SERVER_REPLY:
      return with_detail("response error", std::move(detail));
    default:
      return with_detail("internal client error", std::move(detail));
  }
}

// The state of one connection. libcurl is given the addresses of `errbuf` and `ex`, so the object
// lives on the heap and is passed on by pointer, without moving.
struct Session {
  CurlPtr curl;
  SlistPtr recipients;
  std::string url;
  std::string login_options;
  char errbuf[CURL_ERROR_SIZE] = {};
  Exchange ex;
};

// A handle set up for the account's server; nothing is connected yet.
Result<std::unique_ptr<Session>> open_session(const SmtpSettings& s) {
  const auto name = TOVREL_TRY(net::parse_server_name(s.host));
  init_curl_once();
  auto session = std::make_unique<Session>();
  session->curl.reset(curl_easy_init());
  if (!session->curl) return fail("internal client error: the SMTP client could not be created");
  CURL* c = session->curl.get();

  std::string greeting = s.greeting_name;
  // libcurl takes the EHLO name from the URL's path, so characters special to a URL must be
  // escaped: "my pc" becomes "my%20pc". If escaping fails, the name is used as it is.
  if (char* escaped = curl_easy_escape(c, greeting.data(), static_cast<int>(greeting.size()))) {
    greeting = escaped;
    curl_free(escaped);
  }
  // An IPv6 literal needs brackets in a URL, or its colons would run into the port.
  const std::string host = name.is_ip && name.text.find(':') != std::string::npos ? "[" + name.text + "]" : name.text;
  session->url = fmt::format("{}://{}:{}/{}", s.starttls ? "smtp" : "smtps", host, s.port, greeting);
  session->login_options = s.mechanisms == Mechanisms::kXoauth2 ? "AUTH=XOAUTH2" : "AUTH=PLAIN;AUTH=LOGIN";

  curl_easy_setopt(c, CURLOPT_URL, session->url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "smtp,smtps");
  // With the "smtp" scheme this makes STARTTLS compulsory: a server that does not offer it causes
  // an error, not a sign-in in clear text.
  curl_easy_setopt(c, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_ALL));
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  // 2 demands that the certificate matches the host name; the line above checks its chain.
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  // Sets the lowest accepted version; newer ones remain possible.
  curl_easy_setopt(c, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
  // A non-empty variable replaces libcurl's default CA file, for systems that keep their
  // certificates elsewhere.
  if (const char* ca = std::getenv("SSL_CERT_FILE"); ca != nullptr && *ca != '\0') {
    curl_easy_setopt(c, CURLOPT_CAINFO, ca);
  }
  curl_easy_setopt(c, CURLOPT_USERNAME, s.user.c_str());
  if (s.mechanisms == Mechanisms::kXoauth2) {
    curl_easy_setopt(c, CURLOPT_XOAUTH2_BEARER, s.secret.c_str());
  } else {
    curl_easy_setopt(c, CURLOPT_PASSWORD, s.secret.c_str());
  }
  curl_easy_setopt(c, CURLOPT_LOGIN_OPTIONS, session->login_options.c_str());
  const long limit_ms = static_cast<long>(s.timeout.count());
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, limit_ms);
  // These options take whole seconds: 60000 ms gives 60, and 500 ms would give 0, which does not
  // mean "at once" to libcurl, hence the minimum of 1.
  curl_easy_setopt(c, CURLOPT_SERVER_RESPONSE_TIMEOUT, std::max(1L, limit_ms / 1000));
  // Ends a stalled transfer, one below 1 byte per second for the time set next. deliver sets no
  // limit on the total time, so a large message on a slow line can finish.
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, std::max(1L, limit_ms / 1000));
  // Keeps libcurl from using signals for timeouts, which does not go well with several threads.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_FORBID_REUSE, 1L);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, session->errbuf);
  curl_easy_setopt(c, CURLOPT_VERBOSE, 1L);  // the debug callback only; nothing is printed
  curl_easy_setopt(c, CURLOPT_DEBUGFUNCTION, on_debug);
  curl_easy_setopt(c, CURLOPT_DEBUGDATA, &session->ex);
  return session;
}

// Line-wise talk on a connection that libcurl opened and signed in (CONNECT_ONLY).
class RawLine {
 public:
  // The socket is fetched for poll and shutdown; the data itself goes through libcurl, which
  // handles the TLS layer.
  RawLine(CURL* curl, Clock::time_point deadline) : curl_(curl), deadline_(deadline) {
    curl_socket_t fd = CURL_SOCKET_BAD;
    curl_easy_getinfo(curl, CURLINFO_ACTIVESOCKET, &fd);
    fd_ = fd;
  }

  Result<void> send(std::string_view line) {
    std::size_t done = 0;
    // One call may take part of the line, so `done` moves on by what was accepted; CURLE_AGAIN
    // means waiting until the socket can be written to.
    while (done < line.size()) {
      std::size_t n = 0;
      CURLcode rc = curl_easy_send(curl_, line.data() + done, line.size() - done, &n);
      if (rc == CURLE_AGAIN) {
        TOVREL_TRY(wait(POLLOUT));
        continue;
      }
      if (rc != CURLE_OK) return std::unexpected(with_detail("network error", curl_easy_strerror(rc)));
      done += n;
    }
    return {};
  }

  // One whole reply (continuation lines included).
  Result<Reply> reply() {
    Reply r;
    for (;;) {
      std::size_t pos;
      // Uses up complete lines before reading more; what follows the reply's last line stays in
      // `pending_` for the next call.
      while ((pos = pending_.find('\n')) != std::string::npos) {
        std::string line = pending_.substr(0, pos);
        pending_.erase(0, pos + 1);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.size() < 3 || !std::isdigit(static_cast<unsigned char>(line[0])) ||
            !std::isdigit(static_cast<unsigned char>(line[1])) || !std::isdigit(static_cast<unsigned char>(line[2]))) {
          return std::unexpected(with_detail("response error", "the server's reply has no code"));
        }
        r.code = std::stoi(line.substr(0, 3));
        if (line.size() > 4) {
          if (!r.text.empty()) r.text += ' ';
          r.text += line.substr(4);
        }
        // A hyphen after the code announces another line; a bare three-digit line also ends the
        // reply.
        if (line.size() < 4 || line[3] != '-') return r;
      }
      char buf[1024];
      std::size_t n = 0;
      CURLcode rc = curl_easy_recv(curl_, buf, sizeof buf, &n);
      // Reading is tried before polling, because TLS may already hold decrypted bytes that poll on
      // the socket would not show.
      if (rc == CURLE_AGAIN) {
        TOVREL_TRY(wait(POLLIN));
        continue;
      }
      if (rc != CURLE_OK) return std::unexpected(with_detail("network error", curl_easy_strerror(rc)));
      if (n == 0) return std::unexpected(with_detail("network error", "the server closed the connection"));
      pending_.append(buf, n);
    }
  }

  // Ends the connection under libcurl, so that its own goodbye at clean-up cannot wait.
  void shut() {
    if (fd_ != CURL_SOCKET_BAD) ::shutdown(static_cast<int>(fd_), SHUT_RDWR);
  }

 private:
  Result<void> wait(short events) {
    // The deadline is shared by all sends and replies on this object, so a server that answers in
    // small pieces cannot extend it.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - Clock::now());
    if (left.count() <= 0 || fd_ == CURL_SOCKET_BAD) {
      return std::unexpected(with_detail("network error", "Connection timed out"));
    }
    pollfd p{static_cast<int>(fd_), events, 0};
    int rc = ::poll(&p, 1, static_cast<int>(left.count()));
    if (rc == 0) return std::unexpected(with_detail("network error", "Connection timed out"));
    if (rc < 0) return std::unexpected(Error::from_errno(errno).context("network error"));
    return {};
  }

  CURL* curl_;
  Clock::time_point deadline_;
  curl_socket_t fd_ = CURL_SOCKET_BAD;
  std::string pending_;
};

}  // namespace

std::string default_greeting_name() {
  char name[256] = {};
  // One byte less than the buffer is offered, so a name cut short still ends in a null byte.
  // Without a usable name an address literal stands in, a form that EHLO allows.
  if (::gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') return "[127.0.0.1]";
  return name;
}

Result<void> deliver(const SmtpSettings& settings, const std::string& sender,
                     const std::vector<std::string>& recipients, const std::string& bytes,
                     const std::function<void()>& accepted) {
  auto session = TOVREL_TRY(open_session(settings));
  CURL* c = session->curl.get();
  // An empty sender gives "<>", SMTP's null return path.
  const std::string from = "<" + sender + ">";
  for (const auto& r : recipients) {
    // curl_slist_append returns the list's head, so the pointer gives up ownership for the call
    // and takes the result back.
    session->recipients.reset(curl_slist_append(session->recipients.release(), ("<" + r + ">").c_str()));
  }
  session->ex.body = &bytes;
  session->ex.accepted = &accepted;
  curl_easy_setopt(c, CURLOPT_MAIL_FROM, from.c_str());
  curl_easy_setopt(c, CURLOPT_MAIL_RCPT, session->recipients.get());
  curl_easy_setopt(c, CURLOPT_UPLOAD, 1L);
  // Tells libcurl where the body ends and lets it announce the size to servers that support this.
  curl_easy_setopt(c, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(bytes.size()));
  curl_easy_setopt(c, CURLOPT_READFUNCTION, on_read);
  curl_easy_setopt(c, CURLOPT_READDATA, &session->ex);
  const CURLcode rc = curl_easy_perform(c);
  // A connection that broke after the server took the message still delivered it.
  if (rc != CURLE_OK && !session->ex.accepted_called)
    return std::unexpected(error_of(rc, session->errbuf, session->ex));
  return {};
}

Result<CheckOutcome> check_connection(const SmtpSettings& settings) {
  // Taken before connecting, so sign-in and the lines after it share one allowance: with 60 s, a
  // sign-in of 45 s leaves 15 s for NOOP and QUIT.
  const auto deadline = Clock::now() + settings.timeout;
  auto session = TOVREL_TRY(open_session(settings));
  CURL* c = session->curl.get();
  // libcurl connects, sets up TLS, signs in and then returns without sending mail.
  curl_easy_setopt(c, CURLOPT_CONNECT_ONLY, 1L);
  // The connection must outlive the connect step; the handle's clean-up closes it.
  curl_easy_setopt(c, CURLOPT_FORBID_REUSE, 0L);
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(settings.timeout.count()));
  const CURLcode rc = curl_easy_perform(c);
  if (rc != CURLE_OK) return std::unexpected(error_of(rc, session->errbuf, session->ex));
  // A server that offers no AUTH can pass the connect step, so success there does not prove a
  // sign-in.
  if (!session->ex.authenticated) return std::unexpected(Error::make(kNoMechanism));

  RawLine line(c, deadline);
  bool noop_ok = false;
  // A failed NOOP does not end the check: QUIT is still tried, and its result decides between an
  // error and kNoopRefused.
  if (line.send("NOOP\r\n")) {
    if (auto r = line.reply()) noop_ok = r->code == 250;
  }
  auto quit_sent = line.send("QUIT\r\n");
  auto quit_reply = quit_sent ? line.reply() : Result<Reply>(std::unexpected(quit_sent.error()));
  // Comes before the next line, which may return early with the error of QUIT.
  line.shut();
  const Reply quit = TOVREL_TRY(std::move(quit_reply));
  if (quit.code >= 400) {
    return std::unexpected(Error::make(
        fmt::format("{} ({}): {}", quit.code >= 500 ? "permanent error" : "transient error", quit.code, quit.text)));
  }
  // Reached when sign-in and QUIT went well, so the two outcomes differ just in whether NOOP got a
  // 250.
  return noop_ok ? CheckOutcome::kOk : CheckOutcome::kNoopRefused;
}

}  // namespace tovrel::smtp
