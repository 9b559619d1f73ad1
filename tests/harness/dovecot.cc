/*
 * Runs a real Dovecot as a child process out of a temporary folder. Construction picks the mail
 * owner, lays out the folders, then draws two ports, writes the configuration and starts the
 * server, again with new ports when that fails. Mail gets in through doveadm, or as files put into
 * the Maildir tree and then handed to the mail owner. The raw logs under rawlog let a test wait
 * for what the server sent. stop() and restart() leave folders, ports and configuration as they
 * are.
 */
#include "harness/dovecot.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

namespace tovrel::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

[[noreturn]] void die(const std::string& what) {
  std::fprintf(stderr, "dovecot harness: %s\n", what.c_str());
  std::abort();
}

void chown_tree(const fs::path& p, unsigned uid, unsigned gid) {
  if (::chown(p.c_str(), uid, gid) != 0) die("chown " + p.string());
  if (!fs::is_directory(p)) return;
  for (const auto& e : fs::recursive_directory_iterator(p)) {
    if (::chown(e.path().c_str(), uid, gid) != 0) die("chown " + e.path().string());
  }
}

// Connects to 127.0.0.1:port and reads until Dovecot's real greeting (its "... ready." line;
// while the auth process starts it first says "Waiting for authentication process").
bool greets(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool ok = false;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
    std::string seen;
    const auto until = std::chrono::steady_clock::now() + 5s;
    while (std::chrono::steady_clock::now() < until && seen.find("ready.") == std::string::npos) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 200) <= 0) continue;
      char buf[512];
      const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
      if (n <= 0) break;
      // Reads are gathered because the greeting may come in pieces or after the waiting line; both
      // lines start with "* OK", so "ready." is what tells them apart.
      seen.append(buf, static_cast<std::size_t>(n));
    }
    ok = seen.starts_with("* OK") && seen.find("ready.") != std::string::npos;
  }
  ::close(fd);
  return ok;
}

// Runs argv with `input` on its standard input; its exit code.
int run_with_input(const std::vector<std::string>& argv, const std::string& input, const fs::path& output) {
  int in[2];
  // Close-on-exec drops the child's own copy of the write end at execv; with it open the program
  // would never see the end of its input. dup2 clears the flag on descriptors 0 to 2, so those
  // survive.
  if (::pipe2(in, O_CLOEXEC) != 0) die("pipe");
  std::vector<std::string> args = argv;
  std::vector<char*> cargs;
  for (auto& s : args) cargs.push_back(s.data());
  cargs.push_back(nullptr);
  const int out = ::open(output.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(in[0], 0);
    if (out >= 0) {
      ::dup2(out, 1);
      ::dup2(out, 2);
    }
    ::execv(cargs[0], cargs.data());
    ::_exit(127);
  }
  ::close(in[0]);
  if (out >= 0) ::close(out);
  std::size_t done = 0;
  while (done < input.size()) {
    const ssize_t n = ::write(in[1], input.data() + done, input.size() - done);
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  ::close(in[1]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  // A normal exit gives its own code (127 also when execv failed), a death by signal 128 plus its
  // number: SIGKILL, 9, gives 137.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// A unique file name inside a Maildir (the part before the flags).
std::string maildir_name() {
  // The counter tells apart names made within one second, the process id those of test programs
  // running side by side: the first name of process 4242 might be 1704103200.M0P4242.tovrel-test.
  static std::atomic<unsigned> counter{0};
  return std::to_string(::time(nullptr)) + ".M" + std::to_string(counter++) + "P" + std::to_string(::getpid()) +
         ".tovrel-test";
}

}  // namespace

// Binds to port 0, which lets the kernel choose, and reads the choice back. The socket is closed
// before returning, so nothing holds the port and another process may take it; callers must be
// ready to try again.
std::uint16_t free_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) die("bind");
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  ::close(fd);
  return ntohs(a.sin_port);
}

Dovecot::Dovecot() : Dovecot(Options{}) {}

// options_ is declared before ca_, so it is filled by the time the certificate is made from its
// san.
Dovecot::Dovecot(Options options) : options_(std::move(options)), ca_(options_.san.c_str()) {
  if (::geteuid() == 0) {
    const passwd* pw = ::getpwnam("dovecot");
    if (pw == nullptr) die("no dovecot user");
    mail_uid_ = pw->pw_uid;
    mail_gid_ = pw->pw_gid;
  } else {
    mail_uid_ = ::geteuid();
    mail_gid_ = ::getegid();
  }
  fs::create_directories(dir_ / "mail");
  fs::create_directories(dir_ / "run");
  fs::create_directories(dir_ / "state");
  fs::create_directories(dir_ / "rawlog");
  chown_tree(dir_ / "rawlog", mail_uid_, mail_gid_);
  write_file(dir_ / "users", "");
  chown_tree(dir_ / "mail", mail_uid_, mail_gid_);
  // A port can be taken between free_port() and the server's bind, so each of the five tries draws
  // a new pair and writes it into the configuration first.
  for (int attempt = 0; attempt < 5; ++attempt) {
    starttls_port_ = free_port();
    tls_port_ = free_port();
    write_config();
    if (start()) return;
  }
  die("the server did not start; its log:\n" + read_file(dir_ / "dovecot.log"));
}

Dovecot::~Dovecot() {
  // Runs before the members are destroyed, so the server is told to stop while its folder still
  // exists.
  if (server_) server_->terminate(10s);
}

void Dovecot::write_config() {
  const bool root = ::geteuid() == 0;
  const std::string login_user = root ? "dovenull" : ::getpwuid(::geteuid())->pw_name;
  const std::string internal_user = root ? "dovecot" : login_user;
  std::ostringstream c;
  // Process id and port make the instance name unique even among servers of one test program.
  // first_valid_uid becomes 1 for an ordinary uid such as 1000 and 0 for uid 0, as Dovecot's
  // default limit would turn away the low uids of system users. A "<" before a path makes Dovecot
  // read the value from that file.
  c << "instance_name = tovrel-test-" << ::getpid() << "-" << starttls_port_ << "\n"
    << "base_dir = " << (dir_ / "run").string() << "\n"
    << "state_dir = " << (dir_ / "state").string() << "\n"
    << "log_path = " << (dir_ / "dovecot.log").string() << "\n"
    << "listen = 127.0.0.1\n"
    << "protocols = imap\n"
    << "ssl = yes\n"
    << "ssl_cert = <" << ca_.cert_file().string() << "\n"
    << "ssl_key = <" << ca_.key_file().string() << "\n"
    << "disable_plaintext_auth = no\n"
    << "auth_failure_delay = 0\n"
    << "default_login_user = " << login_user << "\n"
    << "default_internal_user = " << internal_user << "\n"
    << "first_valid_uid = " << std::min(mail_uid_, 1u) << "\n"
    << "mail_uid = " << mail_uid_ << "\n"
    << "mail_gid = " << mail_gid_ << "\n"
    << "mail_location = maildir:~/Maildir\n"
    << "rawlog_dir = " << (dir_ / "rawlog").string() << "\n"
    << "auth_mechanisms = plain login" << (options_.introspection_url ? " xoauth2 oauthbearer" : "") << "\n"
    << "passdb {\n  driver = passwd-file\n  mechanisms = plain login\n  args = " << (dir_ / "users").string()
    << "\n}\n";
  if (options_.introspection_url) {
    write_file(dir_ / "oauth2.conf",
               "introspection_mode = post\n"
               "introspection_url = " +
                   *options_.introspection_url +
                   "\n"
                   "force_introspection = yes\n"
                   "username_attribute = username\n"
                   "active_attribute = active\n"
                   "active_value = true\n");
    c << "passdb {\n  driver = oauth2\n  mechanisms = xoauth2 oauthbearer\n  args = " << (dir_ / "oauth2.conf").string()
      << "\n}\n";
  }
  // The home here and the Maildir below it give mail/alice/Maildir, the path maildir() builds by
  // hand, so the two must change together. allow_all_users lets doveadm act for a name that is not
  // in the users file.
  c << "userdb {\n  driver = static\n  args = allow_all_users=yes uid=" << mail_uid_ << " gid=" << mail_gid_
    << " home=" << (dir_ / "mail").string() << "/%u\n}\n"
    << "service imap-login {\n"
    << "  inet_listener imap {\n    address = 127.0.0.1\n    port = " << starttls_port_ << "\n  }\n"
    << "  inet_listener imaps {\n    address = 127.0.0.1\n    port = " << tls_port_ << "\n    ssl = yes\n  }\n"
    << "}\n"
    << "service imap {\n  process_limit = 64\n}\n";
  if (options_.capabilities) c << "protocol imap {\n  imap_capability = " << *options_.capabilities << "\n}\n";
  c << "namespace inbox {\n  inbox = yes\n  separator = " << options_.separator << "\n";
  if (!options_.prefix.empty()) c << "  prefix = " << options_.prefix << "\n";
  for (const auto& [name, use] : options_.special_folders) {
    c << "  mailbox \"" << name << "\" {\n    special_use = " << use << "\n    auto = subscribe\n  }\n";
  }
  c << "}\n";
  write_file(dir_ / "dovecot.conf", c.str());
}

bool Dovecot::start() {
  // setpriv makes the server go with the test program even when that dies without cleaning
  // up (a crash, a killed test), so that no server outlives its test.
  server_ = std::make_unique<ChildProcess>(
      std::vector<std::string>{"/usr/bin/setpriv", "--pdeathsig", "TERM", "/usr/sbin/dovecot", "-F", "-c",
                               (dir_ / "dovecot.conf").string()},
      std::map<std::string, std::string>{}, dir_ / "dovecot.out");
  // Both listeners belong to one login service: when the plain one greets, both are up.
  const bool up = wait_until([&] { return !server_->running() || greets(starttls_port_); }, 20s);
  // The wait also ends when the process exits, for instance on a taken port, so `up` alone does
  // not mean the server is there.
  if (up && server_->running()) return true;
  server_->terminate(5s);
  server_.reset();
  return false;
}

void Dovecot::add_user(const std::string& user, const std::string& password) {
  std::ofstream out(dir_ / "users", std::ios::app);
  // The empty passwd-file fields leave uid, gid and home to the static userdb. A colon separates
  // fields, so neither value may contain one.
  out << user << ":{PLAIN}" << password << "::::::\n";
}

std::string Dovecot::doveadm(const std::vector<std::string>& args, const std::string& input) {
  std::vector<std::string> argv{"/usr/bin/doveadm", "-c", (dir_ / "dovecot.conf").string()};
  argv.insert(argv.end(), args.begin(), args.end());
  std::error_code ignored;
  fs::remove(dir_ / "doveadm.out", ignored);  // this run's output alone
  // Standard output and standard error both land in this file, so the answer can hold warnings
  // too. The file is shared by all calls on this server, which therefore must not overlap.
  const int code = run_with_input(argv, input, dir_ / "doveadm.out");
  if (code != 0) {
    std::string cmd;
    for (const auto& a : args) cmd += " " + a;
    die("doveadm" + cmd + " failed (" + std::to_string(code) + "):\n" + read_file(dir_ / "doveadm.out"));
  }
  return read_file(dir_ / "doveadm.out");
}

bool Dovecot::wait_sent(const std::string& text, std::chrono::milliseconds timeout) {
  return wait_until(
      [&] {
        // The ".out" logs hold the server's side of the traffic. They are read whole on each look,
        // so text sent before this call counts as well.
        for (const auto& entry : fs::directory_iterator(dir_ / "rawlog")) {
          if (entry.path().extension() == ".out" && read_file(entry.path()).find(text) != std::string::npos)
            return true;
        }
        return false;
      },
      timeout);
}

void Dovecot::deliver(const std::string& user, const std::string& folder, const std::string& message) {
  doveadm({"save", "-u", user, "-m", folder}, message);
}

fs::path Dovecot::maildir(const std::string& user, const std::string& folder) const {
  fs::path base = dir_ / "mail" / user / "Maildir";
  if (folder == "INBOX") return base;
  // Maildir++ keeps every folder at the top, its hierarchy joined with "."; the namespace's
  // prefix is not part of it.
  std::string name = folder.starts_with(options_.prefix) ? folder.substr(options_.prefix.size()) : folder;
  // With separator '/' and no prefix, "Work/2024" becomes ".Work.2024"; with '.' and the prefix
  // "INBOX.", "INBOX.Sent" becomes ".Sent".
  for (char& ch : name) {
    if (ch == options_.separator) ch = '.';
  }
  return base / ("." + name);
}

void Dovecot::write_maildir(const std::string& user, const std::string& folder,
                            const std::vector<std::string>& messages, const std::string& flags) {
  const fs::path home = dir_ / "mail" / user;
  const fs::path box = maildir(user, folder);
  for (const char* sub : {"cur", "new", "tmp"}) fs::create_directories(box / sub);
  for (const std::string& m : messages) {
    const std::string name = maildir_name();
    const fs::path tmp = box / "tmp" / name;
    // The unnamed stream closes at the end of this statement, so the message is written out before
    // the rename makes it appear in cur.
    std::ofstream(tmp, std::ios::binary) << m;
    fs::rename(tmp, box / "cur" / (name + ":2," + flags));
  }
  // From the home down, not just the folder: create_directories may have made the parents too, and
  // Dovecot needs to write its indexes there.
  chown_tree(home, mail_uid_, mail_gid_);
}

void Dovecot::import_maildir(const std::string& user, const std::string& folder, const fs::path& source) {
  const fs::path home = dir_ / "mail" / user;
  const fs::path box = maildir(user, folder);
  for (const char* sub : {"cur", "new", "tmp"}) fs::create_directories(box / sub);
  for (const char* sub : {"cur", "new"}) {
    if (!fs::is_directory(source / sub)) continue;
    for (const auto& entry : fs::directory_iterator(source / sub)) {
      if (entry.is_regular_file()) fs::copy_file(entry.path(), box / sub / entry.path().filename());
    }
  }
  chown_tree(home, mail_uid_, mail_gid_);
}

void Dovecot::stop() {
  if (server_) server_->terminate(10s);
  server_.reset();
}

bool Dovecot::restart() {
  stop();
  for (int attempt = 0; attempt < 50; ++attempt) {
    // write_config() is not called, so the ports stay and clients can reconnect to the address
    // they know.
    if (start()) return true;
    std::this_thread::sleep_for(100ms);  // the old listeners may take a moment to go
  }
  return false;
}

}  // namespace tovrel::testing
