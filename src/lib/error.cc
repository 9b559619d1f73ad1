#include "lib/error.h"

#include <cstring>

namespace tovrel {

Error Error::from_errno(int err) {
  char buf[256];
  // The GNU strerror_r returns the text, which may or may not be in buf.
  const char* text = strerror_r(err, buf, sizeof buf);
  return make(text);
}

Error Error::context(std::string outer) && {
  Error e(kind_, std::move(outer));
  e.cause_ = std::make_shared<const Error>(std::move(*this));
  return e;
}

Error Error::context(std::string outer) const& { return Error(*this).context(std::move(outer)); }

std::string error_text(const Error& error) {
  std::string text = error.message();
  for (const Error* c = error.cause(); c != nullptr; c = c->cause()) {
    text += ": ";
    text += c->message();
  }
  return text;
}

}  // namespace tovrel
