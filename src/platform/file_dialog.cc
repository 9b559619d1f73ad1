#include "platform/file_dialog.h"

#include <gtk/gtk.h>

#include <fmt/format.h>

#include <future>
#include <mutex>

#include "platform/glib_owners.h"

namespace tovrel::platform {
namespace {

// Held just while g_stand_in is copied or replaced, not while the function runs.
std::mutex g_stand_in_mu;
FileDialogStandIn g_stand_in;  // guarded by g_stand_in_mu

// One shown dialog. Created on the calling thread, then owned by the main thread, which
// answers the promise once (response or shutdown) and deletes it.
struct PendingDialog {
  FileDialogRequest request;
  std::promise<Result<std::vector<std::filesystem::path>>> promise;  // empty: cancelled
  // A promise throws when it is set twice, and both a response and the shutdown may try to answer.
  // The first one wins; a later answer is dropped.
  bool answered = false;
  GtkFileChooserNative* dialog = nullptr;
  GApplication* app = nullptr;  // borrowed; watched for its shutdown
  gulong shutdown_handler = 0;

  void answer(Result<std::vector<std::filesystem::path>> a) {
    if (answered) return;
    answered = true;
    promise.set_value(std::move(a));
  }
};

using Chosen = Result<std::vector<std::filesystem::path>>;

// No selection gives the same empty list as a cancel. A location without a local path becomes an
// error that quotes its URI, so the file's reference is dropped only after the URI has been read.
Chosen chosen_file(GtkFileChooser* chooser) {
  GFile* file = gtk_file_chooser_get_file(chooser);
  if (file == nullptr) return std::vector<std::filesystem::path>();
  GCharPtr path(g_file_get_path(file));
  if (path == nullptr) {
    GCharPtr uri(g_file_get_uri(file));
    g_object_unref(file);
    return fail(fmt::format("{} is not a local file", uri ? uri.get() : "the chosen location"));
  }
  g_object_unref(file);
  return std::vector<std::filesystem::path>{path.get()};
}

// Several files: entries that name no local file are left out.
Chosen chosen_files(GtkFileChooser* chooser) {
  std::vector<std::filesystem::path> out;
  GSList* files = gtk_file_chooser_get_files(chooser);
  for (GSList* it = files; it != nullptr; it = it->next) {
    GCharPtr path(g_file_get_path(G_FILE(it->data)));
    if (path != nullptr) out.emplace_back(path.get());
  }
  // The caller owns the list as well as a reference to each file in it, so both are released here.
  g_slist_free_full(files, g_object_unref);
  return out;
}

// Answering wakes the waiting thread, which touches only its future from then on, so p can live on
// until the idle callback deletes it. The shutdown handler has to be disconnected before that, or
// it could be called with a freed pointer.
void finish(PendingDialog* p, Chosen a) {
  p->answer(std::move(a));
  if (p->app != nullptr && p->shutdown_handler != 0) g_signal_handler_disconnect(p->app, p->shutdown_handler);
  p->shutdown_handler = 0;
  // The dialog is still inside its own response emission: it goes once that has unwound.
  g_idle_add(
      [](gpointer data) -> gboolean {
        auto* done = static_cast<PendingDialog*>(data);
        gtk_native_dialog_destroy(GTK_NATIVE_DIALOG(done->dialog));
        // Destroying the native dialog does not give up the reference received at its creation;
        // this does.
        g_object_unref(done->dialog);
        delete done;
        return G_SOURCE_REMOVE;
      },
      p);
}

void on_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  auto* p = static_cast<PendingDialog*>(data);
  if (response == GTK_RESPONSE_ACCEPT) {
    finish(p, p->request.multiple ? chosen_files(GTK_FILE_CHOOSER(dialog)) : chosen_file(GTK_FILE_CHOOSER(dialog)));
  } else {
    finish(p, std::vector<std::filesystem::path>());
  }
}

void on_shutdown(GApplication*, gpointer data) {
  // The main loop ends: nobody will answer the dialog any more.
  static_cast<PendingDialog*>(data)->answer(std::vector<std::filesystem::path>());
}

// Runs on the main thread.
gboolean show_dialog(gpointer data) {
  auto* p = static_cast<PendingDialog*>(data);
  const bool save = p->request.kind == FileDialogRequest::Kind::kSave;
  GtkWindow* parent = nullptr;
  p->app = g_application_get_default();
  // With no default application, or one without an active window, parent stays null and the dialog
  // is shown without being modal.
  if (p->app != nullptr && GTK_IS_APPLICATION(p->app))
    parent = gtk_application_get_active_window(GTK_APPLICATION(p->app));
  p->dialog = gtk_file_chooser_native_new(
      nullptr, parent, save ? GTK_FILE_CHOOSER_ACTION_SAVE : GTK_FILE_CHOOSER_ACTION_OPEN, nullptr, nullptr);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(p->dialog);
  // A save dialog names one file, so the request's multiple flag counts only for opening.
  gtk_file_chooser_set_select_multiple(chooser, !save && p->request.multiple);
  if (!p->request.start_folder.empty()) gtk_file_chooser_set_current_folder(chooser, p->request.start_folder.c_str());
  if (save) {
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    if (!p->request.suggested_name.empty())
      gtk_file_chooser_set_current_name(chooser, p->request.suggested_name.c_str());
  }
  for (const FileFilter& f : p->request.filters) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, f.name.c_str());
    // Extensions come without a dot: "mcfg" becomes the pattern "*.mcfg".
    for (const std::string& ext : f.extensions) gtk_file_filter_add_pattern(filter, ("*." + ext).c_str());
    gtk_file_chooser_add_filter(chooser, filter);  // takes the floating reference
  }
  if (p->app != nullptr) p->shutdown_handler = g_signal_connect(p->app, "shutdown", G_CALLBACK(on_shutdown), p);
  g_signal_connect(p->dialog, "response", G_CALLBACK(on_response), p);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(p->dialog), parent != nullptr);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(p->dialog));
  return G_SOURCE_REMOVE;
}

Chosen ask(const FileDialogRequest& request) {
  FileDialogStandIn stand_in;
  {
    std::lock_guard lock(g_stand_in_mu);
    stand_in = g_stand_in;
  }
  if (stand_in) {
    auto one = TOVREL_TRY(stand_in(request));
    if (!one) return std::vector<std::filesystem::path>();
    return std::vector<std::filesystem::path>{*one};
  }
  // The thread that owns the default context runs the loop that delivers the response; blocking it
  // on the future would wait forever.
  if (g_main_context_is_owner(g_main_context_default()))
    return fail("a file dialog cannot be awaited on the main thread");

  auto* pending = new PendingDialog{.request = request};
  // Taken before the hand-over, because the main thread may answer and delete pending at any
  // moment after it.
  std::future<Chosen> choice = pending->promise.get_future();
  g_main_context_invoke(nullptr, show_dialog, pending);
  return choice.get();
}

}  // namespace

FileDialogAnswer ask_file_path(const FileDialogRequest& request) {
  // The flag is forced on a copy, so whatever the caller set, the dialog returns at most one path
  // and front() is the whole answer.
  FileDialogRequest one = request;
  one.multiple = false;
  auto chosen = TOVREL_TRY(ask(one));
  if (chosen.empty()) return std::optional<std::filesystem::path>();
  return std::optional<std::filesystem::path>(chosen.front());
}

Result<std::vector<std::filesystem::path>> ask_file_paths(const FileDialogRequest& request) {
  FileDialogRequest many = request;
  many.multiple = true;
  return ask(many);
}

void use_file_dialog_stand_in(FileDialogStandIn stand_in) {
  std::lock_guard lock(g_stand_in_mu);
  g_stand_in = std::move(stand_in);
}

}  // namespace tovrel::platform
