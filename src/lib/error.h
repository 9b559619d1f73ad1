// The one error type of Tovrel: a human-readable message over an optional chain of causes,
// and a kind that tells the failures callers act on (a refused sign-in, a broken connection)
// from all others.
//
//   Error e = Error::from_errno(ECONNREFUSED).context("Cannot reach imap.example.org:993");
//   error_text(e) == "Cannot reach imap.example.org:993: Connection refused"
//
// Every fallible call returns Result<T>; no exception crosses a module, thread or command.
#pragma once

#include <expected>
#include <memory>
#include <string>
#include <utility>

namespace tovrel {

class Error {
 public:
  enum class Kind {
    kOther,  // any failure that is not a sign-in problem
    kAuth,   // the server or provider refused the credentials: a new sign-in is needed
    // The connection to a server broke under the caller: a read or write failed or the peer
    // closed it. A time limit of our own that passed is not one (it is kOther).
    kConnection,
  };

  static Error make(std::string message) { return Error(Kind::kOther, std::move(message)); }
  // A sign-in error; it displays as its text alone.
  static Error auth(std::string message) { return Error(Kind::kAuth, std::move(message)); }
  // A broken connection; callers that reconnect tell it by is_connection().
  static Error connection(std::string message) { return Error(Kind::kConnection, std::move(message)); }
  // The OS error text of errno value `err`, as strerror gives it.
  static Error from_errno(int err);

  // Wraps this error under a new outer message, which keeps the wrapped error's kind: a
  // sign-in or connection error stays one under any context, so callers that ask only the
  // outermost kind (reconnect, new sign-in) see what happened at the root.
  Error context(std::string outer) &&;
  Error context(std::string outer) const&;

  Kind kind() const { return kind_; }
  bool is_auth() const { return kind_ == Kind::kAuth; }
  bool is_connection() const { return kind_ == Kind::kConnection; }
  const std::string& message() const { return message_; }
  const Error* cause() const { return cause_.get(); }

 private:
  Error(Kind kind, std::string message) : kind_(kind), message_(std::move(message)) {}

  Kind kind_;
  std::string message_;
  std::shared_ptr<const Error> cause_;  // nullptr at the root of the chain
};

// The message followed, for each cause from the outermost inwards, by ": " and its message.
std::string error_text(const Error& error);

template <class T>
using Result = std::expected<T, Error>;

inline std::unexpected<Error> fail(std::string message) { return std::unexpected(Error::make(std::move(message))); }

// `r` as it is, or its error put under the context that `what()` forms (only on an error):
//   TOVREL_TRY(in_context(sync_folder(...), [&] { return fmt::format("sync {}", name); }));
template <class T, class F>
Result<T> in_context(Result<T>&& r, F&& what) {
  if (!r) return std::unexpected(std::move(r).error().context(what()));
  return std::move(r);
}

namespace detail {
template <class T>
T unwrap(std::expected<T, Error>&& r) {
  return std::move(*r);
}
inline void unwrap(std::expected<void, Error>&&) {}
}  // namespace detail

}  // namespace tovrel

// TOVREL_TRY(expr): evaluates a Result; on error returns it from the enclosing function,
// otherwise yields the value (nothing for Result<void>).
#define TOVREL_TRY(expr)                                                                    \
  ({                                                                                        \
    auto tovrel_try_result_ = (expr);                                                       \
    if (!tovrel_try_result_) return std::unexpected(std::move(tovrel_try_result_).error()); \
    ::tovrel::detail::unwrap(std::move(tovrel_try_result_));                                \
  })
