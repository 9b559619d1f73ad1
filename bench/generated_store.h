// The read-side benchmarks' store: about 1,000,000 stored messages in about 30 % as many
// conversations over kStoreAccounts accounts, generated through the program's own storage
// (db::store_message: threading, search rows, compressed bodies, the summary triggers).
// Conversations are in the inbox (15 %), archived (55 %), sent only, in junk, in the trash or
// in a label, with Gmail-style label copies of 8 % of the messages, starred and unread ones,
// running snoozes and wake-ups, twenty 50-message conversations (message id
// "c<n>m0@bench.example" for n below 20), drafts and outbox rows. Bodies draw words from a
// Zipf vocabulary, so a word's rank sets how many messages hold it. The same seed and count
// give the same store.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace tovrel::bench {

inline constexpr int kStoreAccounts = 3;

// The vocabulary's word of a rank (0 is the commonest), the same for every run.
std::string store_word(int rank);

// The store's command-line options: --store DIR (kept there and reused), --messages N and
// --seed S.
struct StoreOptions {
  std::optional<std::filesystem::path> dir;
  int messages = 1'000'000;
  unsigned seed = 1;
};

// Takes argv[i] with its value (moving i past it) when it is one of the store's options and
// answers true; false for any other argument. A missing value ends the process with a message.
bool take_store_option(StoreOptions& options, int argc, char** argv, int& i);

// Generates the store at `db_path` when there is no file there yet (in a child process, so
// that its memory is its own, printing its progress), or says that it reuses the one there.
// Ends the process with a message when the generation fails.
void ensure_generated_store(const std::filesystem::path& db_path, int messages, unsigned seed);

}  // namespace tovrel::bench
