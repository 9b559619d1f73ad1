#include "lib/log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <system_error>

namespace tovrel::log {
namespace {

constexpr std::uintmax_t kRotateAbove = 2'000'000;

// Off until the logger is installed, as for a facade without a logger.
std::atomic<int> g_max_level{0};

std::mutex g_file_mu;
std::FILE* g_file = nullptr;  // guarded by g_file_mu

const char* level_text(Level level) {
  switch (level) {
    case Level::kError:
      return "ERROR";
    case Level::kWarn:
      return "WARN";
    case Level::kInfo:
      return "INFO";
    case Level::kDebug:
      return "DEBUG";
    case Level::kTrace:
      return "TRACE";
  }
  return "INFO";
}

}  // namespace

bool install_logger() {
  set_max_level(Level::kInfo);
  return true;
}

void set_max_level(Level level) { g_max_level.store(static_cast<int>(level)); }

bool enabled(Level level) {
  if (level == Level::kDebug || level == Level::kTrace) return false;
  return static_cast<int>(level) <= g_max_level.load(std::memory_order_relaxed);
}

std::string format_local_time(std::chrono::system_clock::time_point t) {
  using namespace std::chrono;
  auto since = t.time_since_epoch();
  std::time_t secs = duration_cast<seconds>(since).count();
  auto ms = duration_cast<milliseconds>(since).count() % 1000;
  if (ms < 0) {
    ms += 1000;
    --secs;
  }
  std::tm tm{};
  // Without time-zone information localtime_r falls back to UTC, which still gives a line.
  if (localtime_r(&secs, &tm) == nullptr) gmtime_r(&secs, &tm);
  return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}.{:03}", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                     tm.tm_hour, tm.tm_min, tm.tm_sec, ms);
}

void write_log_line(Level level, std::string_view /*target*/, std::string_view message) {
  if (level == Level::kDebug || level == Level::kTrace) return;
  const char* lv = level_text(level);
  std::string err_line = fmt::format("[{}] {}\n", lv, message);
  std::fwrite(err_line.data(), 1, err_line.size(), stderr);

  std::lock_guard lock(g_file_mu);
  if (g_file == nullptr) return;
  std::string line = fmt::format("{} [{}] {}\n", format_local_time(std::chrono::system_clock::now()), lv, message);
  // The file is unbuffered and in append mode, so each line lands whole at the end.
  std::fwrite(line.data(), 1, line.size(), g_file);
}

void install_file(std::FILE* file) {
  if (file != nullptr) std::setvbuf(file, nullptr, _IONBF, 0);
  std::lock_guard lock(g_file_mu);
  if (g_file != nullptr) std::fclose(g_file);
  g_file = file;
}

void open_log_file(const std::filesystem::path& dir) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path current = dir / "tovrel.log";
  auto size = fs::file_size(current, ec);
  if (!ec && size > kRotateAbove) fs::rename(current, dir / "tovrel.old.log", ec);
  // The log names accounts, folders and servers: it is the user's alone, also when an earlier
  // version left it readable to others.
  const int fd = ::open(current.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return install_file(nullptr);
  struct stat st {};
  if (::fstat(fd, &st) == 0 && (st.st_mode & 077) != 0) (void)::fchmod(fd, st.st_mode & 0700);
  std::FILE* file = ::fdopen(fd, "a");
  if (file == nullptr) ::close(fd);
  install_file(file);
}

}  // namespace tovrel::log
