/*
 * Runs the Python SMTP server as a child process and talks to it through files in one temporary
 * folder. The constructor starts it and blocks until its ready file exists, whose text is the
 * port. After that set_behaviour() puts orders into the folder, while messages() and log() read
 * back what the server left there. Nothing is cached, so a query shows the folder as it is at that
 * moment.
 */
#include "harness/smtp_sink.h"

#include <cstdlib>
#include <fstream>

#include <nlohmann/json.hpp>

namespace tovrel::testing {

SmtpSink::SmtpSink(const std::filesystem::path& cert, const std::filesystem::path& key, Mode mode, Options options) {
  // Done before the process starts, so the order is already in the folder when the server comes
  // up.
  if (!options.behaviour.empty()) set_behaviour(options.behaviour);
  const auto ready = dir_ / "ready";
  std::vector<std::string> argv{"/usr/bin/python3",
                                TOVREL_HARNESS_DIR "/smtp-sink",
                                "--dir",
                                dir_.path().string(),
                                "--cert",
                                cert.string(),
                                "--key",
                                key.string(),
                                "--mode",
                                mode == Mode::kStartTls ? "starttls" : "tls",
                                "--user",
                                options.user,
                                "--password",
                                options.password,
                                "--ready",
                                ready.string()};
  if (!options.token.empty()) {
    argv.push_back("--token");
    argv.push_back(options.token);
  }
  process_ = std::make_unique<ChildProcess>(argv, std::map<std::string, std::string>{}, dir_ / "output");
  if (!wait_until([&] { return std::filesystem::exists(ready); }, std::chrono::seconds(30))) {
    std::fprintf(stderr, "the SMTP sink did not start: %s\n", read_file(dir_ / "output").c_str());
    std::abort();
  }
  port_ = static_cast<std::uint16_t>(std::stoi(read_file(ready)));
}

SmtpSink::~SmtpSink() { process_->terminate(); }

void SmtpSink::set_behaviour(const std::string& behaviour) {
  // The temporary stream closes the file at the end of its statement, and the rename then swaps it
  // in whole, so a reader meets either the old order or the new one, not half of one.
  const auto tmp = dir_ / "behaviour.tmp";
  std::ofstream(tmp) << behaviour;
  std::filesystem::rename(tmp, dir_ / "behaviour");
}

std::vector<SmtpSink::Message> SmtpSink::messages() const {
  std::vector<Message> out;
  // Numbers run from 1, and the first missing .eml ends the list. The .json has to be there once
  // its .eml is, or the parse throws.
  for (int n = 1;; ++n) {
    const auto eml = dir_ / ("msg-" + std::to_string(n) + ".eml");
    if (!std::filesystem::exists(eml)) break;
    Message m;
    m.bytes = read_file(eml);
    auto envelope = nlohmann::json::parse(read_file(dir_ / ("msg-" + std::to_string(n) + ".json")));
    m.from = envelope["from"].get<std::string>();
    m.to = envelope["to"].get<std::vector<std::string>>();
    out.push_back(std::move(m));
  }
  return out;
}

bool SmtpSink::wait_messages(std::size_t n, std::chrono::milliseconds timeout) const {
  return wait_until([&] { return messages().size() >= n; }, timeout);
}

std::string SmtpSink::log() const { return read_file(dir_ / "log"); }

}  // namespace tovrel::testing
