// IMAP body download figures, run on demand: UID FETCH (BODY.PEEK[]) of a 20,000-message
// inbox (about 300 MB of varied mail from a seeded filler) from a private Dovecot over TLS,
// through the IMAP session in batches with its streaming body handler, against the same
// messages read by `openssl s_client` from the same server in the same run. Prints MB/s of
// each, their ratio, and the peak memory of the session's passes and of s_client.
//
//   build/bench/imap_bench [messages]     (default 20000)
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "harness/dovecot.h"
#include "imap/session/connect.h"
#include "measure.h"

using namespace tovrel;
using Clock = std::chrono::steady_clock;

namespace {

// Fills a private Dovecot inbox with generated mail and times two readers of it in one process. A
// forked child writes the mail and reports its total size over a pipe, and main keeps that total
// as the yardstick for everything after it. An untimed-in-the-results warm-up pass comes first,
// then rounds in which s_client and the session take turns, each answering a Pass. The byte and
// message counts in a Pass only prove that the pass was complete; the printed rates divide the
// filler's total by the best time of each reader.
constexpr std::uint32_t kBatch = 500;  // UIDs per UID FETCH
constexpr int kRounds = 3;             // each reader runs this often; the best run counts

[[noreturn]] void die(const std::string& what) {
  std::fprintf(stderr, "imap_bench: %s\n", what.c_str());
  std::exit(1);
}

// ---- a seeded filler of varied mail ----------------------------------------------------------

const char* const kWords[] = {"meeting", "report",   "Quartal", "budget",   "café",   "naïve",   "Grüße",
                              "project", "delivery", "invoice", "schedule", "review", "déjà",    "vu",
                              "Straße",  "offer",    "draft",   "notes",    "the",    "and",     "for",
                              "with",    "über",     "garçon",  "plan",     "data",   "release", "team"};

// Random words until at least `bytes` bytes are there, then a closing CRLF, so the result runs
// over by a few bytes and even a size of 0 yields a line end. Callers rely on that CRLF to start a
// MIME delimiter on its own line.
std::string words(std::mt19937& rng, std::size_t bytes) {
  std::string out;
  std::uniform_int_distribution<int> pick(0, std::size(kWords) - 1);
  std::size_t line = 0;
  while (out.size() < bytes) {
    const char* w = kWords[pick(rng)];
    out += w;
    // Counts bytes, not letters, with one for the space. The word that takes the count past 70
    // still goes on the line, so with words of up to 8 bytes a line holds at most 78.
    line += std::strlen(w) + 1;
    if (line > 70) {
      out += "\r\n";
      line = 0;
    } else {
      out += ' ';
    }
  }
  return out + "\r\n";
}

// `bytes` counts the base64 characters alone; line ends come on top. For 10,000 characters there
// are 131 breaks inside and one at the end, 10,264 bytes in all.
std::string base64_blob(std::mt19937& rng, std::size_t bytes) {
  static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve(bytes + bytes / 76 * 2);
  std::uniform_int_distribution<int> pick(0, 63);
  for (std::size_t i = 0; i < bytes; ++i) {
    out += kAlphabet[pick(rng)];
    // Breaks after the 76th character of a line (i = 75, 151, ...), the longest line MIME allows
    // for base64.
    if (i % 76 == 75) out += "\r\n";
  }
  return out + "\r\n";
}

// Builds message number `n`. Headers follow mostly from `n`, while the kind, the sizes and the
// text come from `rng`, so the messages must be made in order from one generator to come out the
// same again. About 75 % are plain text, 22 % carry a small attachment and 3 % a large one, which
// averages near 15 kB a message.
std::string message(std::mt19937& rng, int n) {
  std::uniform_int_distribution<int> kind(0, 99);
  std::uniform_int_distribution<int> thread(0, n / 4 + 1);
  const int k = kind(rng);
  std::string subject = fmt::format("Re: {} {}", kWords[n % std::size(kWords)], thread(rng));
  // Encoded words give the header decoder work in two charsets. A number divisible by both 7 and
  // 11, such as 77, gets both, the ISO-8859-1 one in front.
  if (n % 7 == 0) subject = "=?UTF-8?B?R3LDvMOfZSBhdXMgS8O2bG4=?= " + subject;
  if (n % 11 == 0) subject = "=?ISO-8859-1?Q?Caf=E9_cr=E8me?= " + subject;
  std::string h = fmt::format(
      "From: Sender {} <sender{}@example.org>\r\nTo: alice@example.org\r\nSubject: {}\r\n"
      "Date: Mon, {} Jan 2024 {:02}:{:02}:00 +0100\r\nMessage-ID: <bench{}@example.org>\r\n",
      n % 300, n % 300, subject, 1 + n % 28, n % 24, n % 60, n);
  // Makes reply chains of three: 4 answers 3 and 5 answers 4, while 6 starts anew. The parent is
  // the message before, so it is always in the mailbox already.
  if (n > 0 && n % 3 != 0)
    h += fmt::format("In-Reply-To: <bench{}@example.org>\r\nReferences: <bench{}@example.org>\r\n", n - 1, n - 1);
  h += "MIME-Version: 1.0\r\n";
  if (k < 75) {
    std::uniform_int_distribution<std::size_t> size(800, 14000);
    const bool latin1 = n % 5 == 0;
    return h +
           fmt::format("Content-Type: text/plain; charset={}\r\nContent-Transfer-Encoding: 8bit\r\n\r\n",
                       latin1 ? "iso-8859-1" : "utf-8") +
           words(rng, size(rng));
  }
  // Here k is 75 to 99: 75 to 96 draw 10,000 to 40,000 characters, 97 to 99 draw 60,000 to
  // 180,000.
  std::uniform_int_distribution<std::size_t> attachment(k < 97 ? 10000 : 60000, k < 97 ? 40000 : 180000);
  // Neither the words nor the base64 alphabet contain "=" or "_", so the boundary cannot turn up
  // inside a part.
  const std::string boundary = fmt::format("=_bench_{}", n);
  return h + "Content-Type: multipart/mixed; boundary=\"" + boundary + "\"\r\n\r\n--" + boundary +
         "\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n" + words(rng, 2000) + "--" + boundary +
         "\r\nContent-Type: application/pdf; name=\"report.pdf\"\r\nContent-Transfer-Encoding: base64\r\n\r\n" +
         base64_blob(rng, attachment(rng)) + "--" + boundary + "--\r\n";
}

// ---- readers ---------------------------------------------------------------------------------

struct Pass {
  double seconds = 0;
  // From s_client this includes the IMAP framing, so the two readers' counts are not equal.
  std::uint64_t bytes = 0;  // message bytes received
  // Counted by the session reader only; s_client's output is not parsed and leaves it 0.
  std::size_t messages = 0;
};

// Connecting, signing in and selecting are inside the time, as they are for s_client. Any failure
// ends the process, so a returned Pass went through every batch.
Pass read_through_session(const imap::ImapAccount& account, std::uint32_t count) {
  const auto start = Clock::now();
  auto session = imap::connect_imap(account, "secret");
  if (!session) die("sign-in: " + error_text(session.error()));
  if (auto s = (*session)->select("INBOX", false); !s) die("select: " + error_text(s.error()));
  Pass p;
  // Relies on the fresh inbox numbering its messages from UID 1 without gaps. The last range may
  // reach past the end (700 messages give 1-500 and 501-1000); IMAP ignores UIDs that do not
  // exist.
  for (std::uint32_t first = 1; first <= count; first += kBatch) {
    auto r = (*session)->uid_fetch_bodies(imap::SequenceSet::range(first, first + kBatch - 1),
                                          [&](imap::FetchedMessage&& m) -> Result<void> {
                                            // A message without a body section adds no bytes but
                                            // still counts, so it shows up as a byte mismatch in
                                            // main.
                                            p.bytes += m.section ? m.section->size() : 0;
                                            ++p.messages;
                                            return {};
                                          });
    if (!r) die("fetch: " + error_text(r.error()));
  }
  p.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  return p;
}

// `openssl s_client` with the commands on its standard input; answers the wall time until it
// ends and the bytes it printed (the whole IMAP answer, framing included).
Pass read_through_s_client(const testing::Dovecot& dovecot) {
  // Close-on-exec keeps the original pipe ends out of openssl; the copies dup2 makes on 0, 1 and 2
  // do not inherit the flag.
  int in[2], out[2];
  if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) die("pipe");
  const std::string port = std::to_string(dovecot.tls_port());
  const std::string ca = dovecot.ca_file().string();
  // Taken before the fork, so starting the openssl program is part of its time.
  const auto start = Clock::now();
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(in[0], 0);
    ::dup2(out[1], 1);
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 2);
    ::execlp("openssl", "openssl", "s_client", "-quiet", "-connect", ("127.0.0.1:" + port).c_str(), "-CAfile",
             ca.c_str(), "-verify_return_error", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(in[0]);
  ::close(out[1]);
  // All commands go out at once, without waiting for answers. PEEK leaves the \Seen flags alone,
  // so each round finds the same mailbox, and LOGOUT makes the server close the connection, which
  // ends the read loop below.
  const std::string commands =
      "a LOGIN alice secret\r\nb SELECT INBOX\r\nc UID FETCH 1:* (BODY.PEEK[])\r\nd LOGOUT\r\n";
  if (::write(in[1], commands.data(), commands.size()) != static_cast<ssize_t>(commands.size())) die("write");
  Pass p;
  std::vector<char> buf(1 << 16);
  while (true) {
    const ssize_t n = ::read(out[0], buf.data(), buf.size());
    // End of file arrives only because the parent closed its own copy of the write end above.
    if (n <= 0) break;
    p.bytes += static_cast<std::uint64_t>(n);
  }
  ::close(in[1]);
  ::close(out[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  p.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  return p;
}

}  // namespace

int main(int argc, char** argv) {
  const std::uint32_t count = argc > 1 ? static_cast<std::uint32_t>(std::atoi(argv[1])) : 20000;
  testing::Dovecot dovecot;
  dovecot.add_user("alice", "secret");
  testing::TrustFile trust(dovecot.ca_file());

  // The filler runs in a child process, so that its memory stays out of the figures below.
  const auto fill_start = Clock::now();
  // The child's memory is a copy, so its sum has to come back through the pipe.
  std::uint64_t total = 0;
  int sizes[2];
  if (::pipe(sizes) != 0) die("pipe");
  if (const pid_t filler = ::fork(); filler == 0) {
    // A fixed seed: a run with fewer messages gets the first ones of a longer run.
    std::mt19937 rng(20240101);
    std::uint64_t bytes = 0;
    for (std::uint32_t done = 0; done < count;) {
      std::vector<std::string> chunk;
      // Writing in chunks of 1,000 keeps the child from holding the whole mailbox in memory.
      for (; done < count && chunk.size() < 1000; ++done) {
        chunk.push_back(message(rng, static_cast<int>(done)));
        bytes += chunk.back().size();
      }
      // `done` is already past the chunk here, so whole chunks get the flag: those ending at 3000,
      // 6000 and so on, six of the twenty in a default run.
      dovecot.write_maildir("alice", "INBOX", chunk, done % 3 == 0 ? "S" : "");
    }
    ::_exit(::write(sizes[1], &bytes, sizeof bytes) == sizeof bytes ? 0 : 1);
  } else {
    int status = 0;
    ::waitpid(filler, &status, 0);
    // Waiting before reading cannot block the child, as its 8 bytes fit in the pipe's buffer.
    if (status != 0 || ::read(sizes[0], &total, sizeof total) != sizeof total) die("the filler failed");
  }
  fmt::print("filled INBOX with {} messages, {:.1f} MB, in {:.1f} s\n", count, total / 1e6,
             std::chrono::duration<double>(Clock::now() - fill_start).count());

  imap::ImapAccount account;
  account.id = 1;
  account.username = "alice";
  account.host = "localhost";
  account.port = dovecot.tls_port();
  account.security = "ssl";
  account.auth = "password";

  // Dovecot indexes the new files on the first pass, which also warms the page cache.
  const Pass warm = read_through_session(account, count);
  if (warm.messages != count) die(fmt::format("the warm-up pass read {} of {} messages", warm.messages, count));
  fmt::print("warm-up pass (Dovecot indexes the folder): {:.2f} s\n", warm.seconds);

  // After the warm-up, so that the first pass does not count towards the peak.
  bench::reset_peak_rss();
  const long rss_before = bench::peak_rss_kb();
  Pass best_session, best_client;
  // The readers alternate, so a change in the machine's load tends to touch both.
  for (int round = 0; round < kRounds; ++round) {
    const Pass c = read_through_s_client(dovecot);
    // Only a lower bound is possible, since framing comes on top of the messages.
    if (c.bytes < total) die(fmt::format("s_client read only {} bytes", c.bytes));
    const Pass s = read_through_session(account, count);
    // The session hands over bare message bytes, so its count must match the filler's exactly.
    if (s.bytes != total || s.messages != count) die(fmt::format("the session read {} bytes of {}", s.bytes, total));
    fmt::print("round {}: session {:.2f} s, s_client {:.2f} s\n", round + 1, s.seconds, c.seconds);
    // Zero seconds marks that no round has been kept yet.
    if (best_session.seconds == 0 || s.seconds < best_session.seconds) best_session = s;
    if (best_client.seconds == 0 || c.seconds < best_client.seconds) best_client = c;
  }
  rusage children{};
  ::getrusage(RUSAGE_CHILDREN, &children);

  // Both rates share the same total, so the ratio is really client time over session time: 300 MB
  // in 3.0 s against 2.4 s gives 100 and 125 MB/s, ratio 0.80.
  const double session_rate = total / 1e6 / best_session.seconds;
  const double client_rate = total / 1e6 / best_client.seconds;
  fmt::print("message bytes per pass: {:.1f} MB ({} messages, UID FETCH in batches of {})\n", total / 1e6, count,
             kBatch);
  fmt::print("session:  {:7.1f} MB/s (best of {})\n", session_rate, kRounds);
  fmt::print("s_client: {:7.1f} MB/s (best of {}; {:.1f} MB on the wire)\n", client_rate, kRounds,
             best_client.bytes / 1e6);
  fmt::print("ratio session / s_client: {:.2f}\n", session_rate / client_rate);
  fmt::print("peak RSS of this process during the passes: {:.1f} MB (at their start {:.1f} MB)\n",
             bench::peak_rss_kb() / 1024.0, rss_before / 1024.0);
  fmt::print("peak RSS of openssl s_client: {:.1f} MB\n", children.ru_maxrss / 1024.0);
  return 0;
}
