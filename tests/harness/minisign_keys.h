// A minisign key pair of the test's own, made and used by the minisign program (Debian's
// minisign), so that signatures are checked against another implementation than ours.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

#include "harness/temp_dir.h"

namespace tovrel::testing {

class MinisignKeys {
 public:
  MinisignKeys() {
    run("minisign -G -W -p '" + (dir_ / "key.pub").string() + "' -s '" + (dir_ / "key.sec").string() + "'");
  }

  // The public key file, and its key line ("RW…").
  std::string public_file() const { return read_file(dir_ / "key.pub"); }
  std::string key_line() const {
    const std::string file = public_file();
    const auto start = file.find('\n') + 1;
    return file.substr(start, file.find('\n', start) - start);
  }

  // The text of the .minisig file for `data`: prehashed, or in the legacy form.
  std::string sign(const std::string& data, bool legacy = false, const std::string& trusted = "tovrel test") const {
    write_file(dir_ / "data", data);
    std::remove((dir_ / "data.minisig").c_str());
    run("minisign -S -W " + std::string(legacy ? "-l " : "") + "-s '" + (dir_ / "key.sec").string() + "' -m '" +
        (dir_ / "data").string() + "' -t '" + trusted + "'");
    return read_file(dir_ / "data.minisig");
  }

  // The .minisig text of a release: `data` signed as the file tovrel-VERSION.zst with minisign's
  // own default trusted comment, as a release is signed.
  std::string sign_release(const std::string& data, const std::string& version, bool legacy = false) const {
    const auto file = dir_ / ("tovrel-" + version + ".zst");
    write_file(file, data);
    std::remove((file.string() + ".minisig").c_str());
    run("minisign -S -W " + std::string(legacy ? "-l " : "") + "-s '" + (dir_ / "key.sec").string() + "' -m '" +
        file.string() + "'");
    return read_file(file.string() + ".minisig");
  }

 private:
  static void run(const std::string& command) {
    if (std::system((command + " >/dev/null 2>&1 </dev/null").c_str()) != 0) {
      std::fprintf(stderr, "failed: %s\n", command.c_str());
      std::abort();
    }
  }
  TempDir dir_;
};

}  // namespace tovrel::testing
