// The native open and save dialogs: a GtkFileChooserNative (which goes through the desktop
// portal when there is one) shown on the GTK main thread, modal for the active window.
//
// ask_file_path is called from a worker thread, never the main one: it hands the dialog to the
// main loop and waits for the user's choice, so other commands keep running meanwhile. When
// the application shuts down while a dialog is open, the wait ends as a cancel.
//
// Test hook: use_file_dialog_stand_in installs a function that answers every request on the
// calling thread instead, and no dialog is shown. Tests record the request it receives (kind,
// suggested name, filters) and answer a path, a cancel or an error. Only tests install one.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "lib/error.h"

namespace tovrel::platform {

struct FileFilter {
  std::string name;                     // as the dialog shows it, e.g. "Mail settings"
  std::vector<std::string> extensions;  // without the dot, e.g. "mcfg"
};

struct FileDialogRequest {
  enum class Kind { kOpen, kSave };
  Kind kind = Kind::kOpen;
  std::string suggested_name;  // save dialogs: the file name offered; empty for none
  std::vector<FileFilter> filters;
  std::filesystem::path start_folder;
  bool multiple = false;  // open dialogs: several files may be chosen (ask_file_paths)  // the folder shown first;
                          // empty for the dialog's default
};

// The chosen file's path, none when the user cancelled, or an error when the chosen location
// is not a local file ("{uri} is not a local file").
using FileDialogAnswer = Result<std::optional<std::filesystem::path>>;

// Shows the dialog for one file (no title; the request's start folder, else the dialog's
// default) and waits.
// Called on the main thread it fails at once, since the dialog could never answer.
FileDialogAnswer ask_file_path(const FileDialogRequest& request);

// The open dialog for several files; the chosen local files in the dialog's order (entries
// that name no local file are left out), empty when the user cancelled. A test stand-in
// answers one path or none.
Result<std::vector<std::filesystem::path>> ask_file_paths(const FileDialogRequest& request);

// Tests only: answers every later request through `stand_in`; an empty function brings the
// real dialog back.
using FileDialogStandIn = std::function<FileDialogAnswer(const FileDialogRequest&)>;
void use_file_dialog_stand_in(FileDialogStandIn stand_in);

}  // namespace tovrel::platform
