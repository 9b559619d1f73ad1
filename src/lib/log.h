// The process log. Every module logs through here with a level, a target (a module path such
// as "tovrel_lib::db", kept for the caller's benefit and written nowhere) and a message.
//
// A written record goes to standard error as "[LEVEL] message" and, once the start-up sequence
// has installed tovrel.log, to that file as "YYYY-MM-DD HH:MM:SS.mmm [LEVEL] message" in local
// time. Debug and Trace are never written. Logging never fails its caller.
#pragma once

#include <fmt/format.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

namespace tovrel::log {

enum class Level { kError = 1, kWarn, kInfo, kDebug, kTrace };

inline constexpr std::string_view kLib = "tovrel_lib";
inline constexpr std::string_view kDb = "tovrel_lib::db";
inline constexpr std::string_view kNotify = "tovrel_lib::notify";
inline constexpr std::string_view kEngine = "tovrel_lib::engine";
inline constexpr std::string_view kImap = "tovrel_lib::imap";

// Installs the logger and sets the maximum level to Info. Until then nothing is logged.
bool install_logger();
// The facade's maximum level; records above it cost only this test.
void set_max_level(Level level);
// Whether a record of this level would be written.
bool enabled(Level level);

// Writes one record (the logger's write operation). Debug and Trace return at once.
void write_log_line(Level level, std::string_view target, std::string_view message);

// Makes `file` (opened for appending) the log file, closing the one installed before.
// nullptr leaves standard error as the only destination.
void install_file(std::FILE* file);

// Rotates tovrel.log in `dir` to tovrel.old.log when it is larger than 2,000,000 bytes, then
// opens tovrel.log for appending (mode 0600, an existing file is made so too) and installs it.
// Failures are silent: without a file, lines go to standard error only.
void open_log_file(const std::filesystem::path& dir);

// "YYYY-MM-DD HH:MM:SS.mmm" in the machine's local time for the given wall-clock time.
std::string format_local_time(std::chrono::system_clock::time_point t);

template <class... A>
void log(Level level, std::string_view target, fmt::format_string<A...> f, A&&... args) {
  if (!enabled(level)) return;
  write_log_line(level, target, fmt::format(f, std::forward<A>(args)...));
}
template <class... A>
void error(std::string_view target, fmt::format_string<A...> f, A&&... args) {
  log(Level::kError, target, f, std::forward<A>(args)...);
}
template <class... A>
void warn(std::string_view target, fmt::format_string<A...> f, A&&... args) {
  log(Level::kWarn, target, f, std::forward<A>(args)...);
}
template <class... A>
void info(std::string_view target, fmt::format_string<A...> f, A&&... args) {
  log(Level::kInfo, target, f, std::forward<A>(args)...);
}
template <class... A>
void debug(std::string_view target, fmt::format_string<A...> f, A&&... args) {
  log(Level::kDebug, target, f, std::forward<A>(args)...);
}

}  // namespace tovrel::log
