#include "imap/session/stream_driver.h"

#include <cstdlib>
#include <new>

namespace tovrel::imap {
namespace {

// libetpan reads into a buffer of this size; large enough that a body download costs few
// calls per megabyte.
constexpr std::size_t kStreamBuffer = 64 * 1024;

// What the driver's data points at; both are borrowed.
struct Link {
  net::Transport* transport;
  AnswerGuard* guard;
};

Link& link_of(mailstream_low* s) { return *static_cast<Link*>(s->data); }
net::Transport& transport_of(mailstream_low* s) { return *link_of(s).transport; }

// Every byte passes the guard before libetpan sees it. libetpan reads a 0 as "try again": at
// the end of the stream its literal reader would spin for ever, so the end is an error too.
ssize_t driver_read(mailstream_low* s, void* buf, size_t n) {
  net::Transport& t = transport_of(s);
  AnswerGuard& guard = *link_of(s).guard;
  if (guard.error()) return -1;
  // The answer's deadline bounds this wait as well as the transport's own limits.
  const std::optional<net::Clock::time_point> own = t.deadline();
  const std::optional<net::Clock::time_point> answer = guard.deadline();
  if (answer && (!own || *answer < *own)) t.set_deadline(answer);
  const ssize_t r = t.read(buf, n);
  t.set_deadline(own);
  if (r > 0) {
    if (!guard.feed(static_cast<const char*>(buf), static_cast<std::size_t>(r))) return -1;
    return r;
  }
  if (answer && net::Clock::now() >= *answer) {
    guard.fail(guard.deadline_error());
  } else if (r == 0) {
    guard.fail(t.last_error() ? *t.last_error() : Error::connection("connection lost"));
  }
  return -1;
}
ssize_t driver_write(mailstream_low* s, const void* buf, size_t n) { return transport_of(s).write(buf, n); }
int driver_close(mailstream_low* s) {
  transport_of(s).close();
  return 0;
}
int driver_get_fd(mailstream_low* s) { return transport_of(s).fd(); }
// mailstream_low_new allocated the struct with malloc; the transport and guard are not ours.
void driver_free(mailstream_low* s) {
  delete &link_of(s);
  std::free(s);
}
void driver_cancel(mailstream_low*) {}
struct mailstream_cancel* driver_get_cancel(mailstream_low*) {
  return nullptr;
}
carray* driver_certificate_chain(mailstream_low*) { return nullptr; }
// libetpan's own IDLE machinery is not used: the session polls the socket itself.
int driver_no_idle(mailstream_low*) { return -1; }

mailstream_low_driver kDriver = {
    driver_read,    driver_write,   driver_close,      driver_get_fd,
    driver_free,    driver_cancel,  driver_get_cancel, driver_certificate_chain,
    driver_no_idle, driver_no_idle, driver_no_idle,
};

}  // namespace

mailstream* open_mailstream(net::Transport& transport, AnswerGuard& guard) {
  Link* link = new (std::nothrow) Link{&transport, &guard};
  if (link == nullptr) return nullptr;
  mailstream_low* low = mailstream_low_new(link, &kDriver);
  if (low == nullptr) {
    delete link;
    return nullptr;
  }
  mailstream* stream = mailstream_new(low, kStreamBuffer);
  if (stream == nullptr) mailstream_low_free(low);
  return stream;
}

}  // namespace tovrel::imap
