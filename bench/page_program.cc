/*
 * Rewrites a store's account rows and starts the program on that store through a link in its home
 * folder. The two functions share only the database path, so the rows must be changed first for
 * the program to find them at launch.
 */
#include "page_program.h"

#include "db/accounts.h"
#include "db/handle.h"
#include "db/migrations.h"
#include "fail.h"
#include "harness/temp_dir.h"

namespace tovrel::bench {

namespace fs = std::filesystem;

void point_accounts_at_closed_port(const fs::path& db_path) {
  auto writer = check(db::open_writer(db_path), "open the store");
  auto guard = db::lock_db(*writer);
  check(db::prepare_schema(guard.conn()), "schema");
  for (db::Account a : check(db::list_accounts(guard.conn()), "accounts")) {
    if (a.imap_host == "127.0.0.1" && a.imap_port == 1) continue;
    a.provider = "imap";
    a.imap_host = a.smtp_host = "127.0.0.1";
    a.imap_port = a.smtp_port = 1;
    a.imap_security = a.smtp_security = "tls";
    a.auth = "password";
    check(db::save_account_row(guard.conn(), a), "account");
  }
}

std::unique_ptr<testing::WebDriver> start_program(const std::string& binary, const fs::path& home,
                                                  const fs::path& db_path) {
  const fs::path data = home / "data/com.tovrel.app";
  fs::create_directories(data);
  // An existing link is kept, whatever db_path says. A relative db_path would resolve from the
  // data folder, not the working directory.
  if (!fs::exists(data / "mail.db")) fs::create_symlink(db_path, data / "mail.db");
  testing::WebDriverOptions options;
  options.binary = binary;
  options.env = testing::program_environment(home);
  options.log = home / "output.txt";
  auto wd = testing::WebDriver::start(options);
  if (!wd)
    die("could not start the program: " + testing::describe(wd.error()) + "\n" +
        testing::read_file(home / "output.txt"));
  if (!(*wd)->wait_for_page()) die("the page did not load\n" + testing::read_file(home / "output.txt"));
  return std::move(*wd);
}

}  // namespace tovrel::bench
