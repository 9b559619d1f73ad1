// The real program on the read-side store for the benchmarks that drive its page: the store's
// accounts pointed at a closed port, and the program started through WebKitWebDriver with a
// home of its own whose data folder links to the store.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "harness/webdriver.h"

namespace tovrel::bench {

// The accounts' servers become a closed port on this machine: their engines fail to connect
// and never reach out.
void point_accounts_at_closed_port(const std::filesystem::path& db_path);

// Starts `binary` for `home` (its data folder links to `db_path`) and waits for the page;
// ends the process with the program's output when it does not come up.
std::unique_ptr<testing::WebDriver> start_program(const std::string& binary, const std::filesystem::path& home,
                                                  const std::filesystem::path& db_path);

}  // namespace tovrel::bench
