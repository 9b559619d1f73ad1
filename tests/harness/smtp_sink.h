// An SMTP server for one test (tests/harness/smtp-sink, aiosmtpd) on 127.0.0.1: STARTTLS or TLS
// from the first byte with a test CA's server certificate, AUTH PLAIN and LOGIN for one user
// (or XOAUTH2 with one good token), saving every accepted message with its envelope.
//
//   testing::SmtpSink sink(ca, testing::SmtpSink::Mode::kStartTls);
//   ... deliver to 127.0.0.1:sink.port() as alice / secret ...
//   sink.wait_messages(1); sink.messages()[0].bytes
//
// set_behaviour() makes it refuse ("auth535", "auth535-139", "rcpt550", "noop500") or hang up
// after the data ("drop") from the next command on; "noauth" and "login-only" need a fresh sink
// (Options::behaviour).
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "harness/child_process.h"
#include "harness/temp_dir.h"

namespace tovrel::testing {

class SmtpSink {
 public:
  enum class Mode { kStartTls, kTls };
  struct Options {
    std::string user = "alice";
    std::string password = "secret";
    std::string token;      // the one XOAUTH2 token taken; empty: XOAUTH2 refuses all
    std::string behaviour;  // in force from the start
  };
  struct Message {
    std::string bytes;  // as received, CR LF line ends
    std::string from;
    std::vector<std::string> to;
  };

  SmtpSink(const std::filesystem::path& cert, const std::filesystem::path& key, Mode mode, Options options);
  SmtpSink(const std::filesystem::path& cert, const std::filesystem::path& key, Mode mode)
      : SmtpSink(cert, key, mode, Options{}) {}
  ~SmtpSink();

  std::uint16_t port() const { return port_; }
  void set_behaviour(const std::string& behaviour);
  // The messages saved so far, in arrival order.
  std::vector<Message> messages() const;
  // Waits until at least `n` messages were saved; false on timeout.
  bool wait_messages(std::size_t n, std::chrono::milliseconds timeout = std::chrono::seconds(20)) const;
  // The sink's own log lines ("auth PLAIN ok", "dropped", ...).
  std::string log() const;

 private:
  TempDir dir_;
  std::unique_ptr<ChildProcess> process_;
  std::uint16_t port_ = 0;
};

}  // namespace tovrel::testing
