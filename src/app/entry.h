// The process entry: the argument scan, the maintenance mode --forget-secrets, and the normal
// way that builds the shell and runs its event loop.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>

namespace tovrel {

// True when some argument (the program path included) is exactly "--forget-secrets".
bool wants_forget_secrets(std::span<const char* const> args);

// The highest account number whose secrets the forget mode removes: the highest account id
// in `db_path` plus 50, or 50 when the store cannot be read, holds no account, or the sum
// would overflow. The store is opened read-only and never created.
std::int64_t forget_upper_bound(const std::filesystem::path& db_path);

// Runs the program and answers the process's exit code.
int run_entry(int argc, char** argv);

}  // namespace tovrel
