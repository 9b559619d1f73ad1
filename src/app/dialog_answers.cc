/*
 * Replaces the file dialogs by a callback that reads the answers file afresh at each request and
 * remembers only how many lines it has used.
 */
#include "app/dialog_answers.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/file_dialog.h"

namespace tovrel::app {

void use_dialog_answers_from_environment(bool automation) {
  const char* file = std::getenv("TOVREL_TEST_DIALOG_ANSWERS");
  if (!automation || file == nullptr || *file == '\0') return;
  struct Answers {
    std::mutex mutex;
    std::size_t used = 0;  // Guarded by mutex
  };
  auto answers = std::make_shared<Answers>();
  const std::string path = file;
  platform::use_file_dialog_stand_in([answers, path](const platform::FileDialogRequest&) -> platform::FileDialogAnswer {
    std::scoped_lock lock(answers->mutex);
    std::ifstream in(path);
    std::string line;
    for (std::size_t i = 0; std::getline(in, line); ++i) {
      if (i < answers->used) continue;
      ++answers->used;
      if (line.empty()) return std::optional<std::filesystem::path>();
      return std::optional<std::filesystem::path>(line);
    }
    return std::optional<std::filesystem::path>();
  });
}

}  // namespace tovrel::app
