#include "imap/session/stream_driver.h"

#include <cstdlib>

namespace tovrel::imap {
namespace {

// libetpan reads into a buffer of this size; large enough that a body download costs few
// calls per megabyte.
constexpr std::size_t kStreamBuffer = 64 * 1024;

net::Transport& transport_of(mailstream_low* s) { return *static_cast<net::Transport*>(s->data); }

ssize_t driver_read(mailstream_low* s, void* buf, size_t n) { return transport_of(s).read(buf, n); }
ssize_t driver_write(mailstream_low* s, const void* buf, size_t n) { return transport_of(s).write(buf, n); }
int driver_close(mailstream_low* s) {
  transport_of(s).close();
  return 0;
}
int driver_get_fd(mailstream_low* s) { return transport_of(s).fd(); }
// mailstream_low_new allocated the struct with malloc; the transport is not ours to free.
void driver_free(mailstream_low* s) { std::free(s); }
void driver_cancel(mailstream_low*) {}
struct mailstream_cancel* driver_get_cancel(mailstream_low*) { return nullptr; }
carray* driver_certificate_chain(mailstream_low*) { return nullptr; }
// libetpan's own IDLE machinery is not used: the session polls the socket itself.
int driver_no_idle(mailstream_low*) { return -1; }

mailstream_low_driver kDriver = {
    driver_read,       driver_write,    driver_close,    driver_get_fd,
    driver_free,       driver_cancel,   driver_get_cancel, driver_certificate_chain,
    driver_no_idle,    driver_no_idle,  driver_no_idle,
};

}  // namespace

mailstream* open_mailstream(net::Transport& transport) {
  mailstream_low* low = mailstream_low_new(&transport, &kDriver);
  if (low == nullptr) return nullptr;
  mailstream* stream = mailstream_new(low, kStreamBuffer);
  if (stream == nullptr) mailstream_low_free(low);
  return stream;
}

}  // namespace tovrel::imap
