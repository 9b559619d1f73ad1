// The real file dialogs on a display of the test's own. Without a desktop portal
// GtkFileChooserNative shows GTK's own dialog, which the test finds among the toplevel
// windows and answers as a user would.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <thread>

#include "app/dialog_answers.h"
#include "harness/temp_dir.h"
#include "platform/file_dialog.h"

namespace tovrel::platform {
namespace {

using namespace std::chrono_literals;

// Runs the main loop until `done` holds or 20 s passed.
template <class F>
bool iterate_until(F done) {
  const auto until = std::chrono::steady_clock::now() + 20s;
  while (!done()) {
    // The condition is tested before the deadline, so one that already holds returns true without
    // running the loop at all.
    if (std::chrono::steady_clock::now() > until) return false;
    // FALSE keeps the iteration from blocking, so a quiet loop still gets back to the deadline
    // check; the 5 ms sleep keeps that polling from using a whole core.
    if (!g_main_context_iteration(nullptr, FALSE)) std::this_thread::sleep_for(5ms);
  }
  return true;
}

// Finds the dialog by walking GTK's toplevel windows, and answers null while none is visible. The
// visibility test matters at the end of a dialog's life, when a hidden one may still be in the
// list. The pointer is borrowed: GTK owns the widget.
GtkWidget* shown_chooser() {
  GtkWidget* found = nullptr;
  GList* all = gtk_window_list_toplevels();
  for (GList* l = all; l != nullptr; l = l->next) {
    auto* w = static_cast<GtkWidget*>(l->data);
    if (GTK_IS_FILE_CHOOSER_DIALOG(w) && gtk_widget_get_visible(w)) found = w;
  }
  // The caller owns the list but holds no reference on the widgets in it, so the list alone is
  // freed.
  g_list_free(all);
  return found;
}

// A zero wait polls without blocking. The main thread has to keep running the loop the dialog
// lives on, so it must not sit in a plain get() before the answer is there.
bool ready(const std::future<FileDialogAnswer>& f) { return f.wait_for(0s) == std::future_status::ready; }

// Asks on a thread of its own, which a failed test leaves waiting rather than blocking on it.
std::future<FileDialogAnswer> ask_on_thread(FileDialogRequest request) {
  // Shared between this function and the thread, so the promise lives until the detached thread is
  // done with it, even when the test has already returned. A future taken from a promise does not
  // block in its destructor, as one from std::async would.
  auto promise = std::make_shared<std::promise<FileDialogAnswer>>();
  auto future = promise->get_future();
  std::thread([promise, request] { promise->set_value(ask_file_path(request)); }).detach();
  return future;
}

// Clicks the dialog's button for `response`, as the user would.
void click(GtkWidget* dialog, int response) {
  GtkWidget* button = gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), response);
  // A failed ASSERT leaves this helper, not the calling test, which then fails later when its wait
  // for the answer runs out.
  ASSERT_NE(button, nullptr);
  gtk_button_clicked(GTK_BUTTON(button));
}

// The patterns of a filter, as GTK describes it.
std::string patterns(GtkFileFilter* filter) {
  GVariant* v = gtk_file_filter_to_gvariant(filter);
  // FALSE leaves type annotations out, so the text reads (0, '*.mcfg') and not (uint32 0,
  // '*.mcfg').
  gchar* text = g_variant_print(v, FALSE);
  std::string out = text;
  g_free(text);
  g_variant_unref(v);
  return out;
}

TEST(FileDialog, TheSaveDialogOffersTheNameAndItsFilterAndCancelsAsNone) {
  auto answer = ask_on_thread({.kind = FileDialogRequest::Kind::kSave,
                               .suggested_name = "mail-settings.mcfg",
                               .filters = {{"Mail settings", {"mcfg"}}}});
  GtkWidget* dialog = nullptr;
  // The request comes from another thread, but the dialog can appear only while this thread runs
  // the main loop, so the search for it is itself the loop's condition.
  ASSERT_TRUE(iterate_until([&] { return (dialog = shown_chooser()) != nullptr; }));
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  EXPECT_EQ(gtk_file_chooser_get_action(chooser), GTK_FILE_CHOOSER_ACTION_SAVE);
  EXPECT_TRUE(gtk_file_chooser_get_do_overwrite_confirmation(chooser));
  gchar* name = gtk_file_chooser_get_current_name(chooser);
  EXPECT_STREQ(name, "mail-settings.mcfg");
  g_free(name);
  GtkFileFilter* filter = gtk_file_chooser_get_filter(chooser);
  ASSERT_NE(filter, nullptr);
  EXPECT_EQ(patterns(filter), "('Mail settings', [(0, '*.mcfg')])");

  click(dialog, GTK_RESPONSE_CANCEL);
  ASSERT_TRUE(iterate_until([&] { return ready(answer); }));
  auto got = answer.get();
  ASSERT_TRUE(got) << error_text(got.error());
  // The answer has two layers: the outer one carries an error, the inner one a path. Cancelling is
  // a successful answer with no path in it.
  EXPECT_FALSE(got->has_value());
  // The answer can be ready before the window has gone, so the loop runs on; a dialog left visible
  // would be picked up by the next search.
  EXPECT_TRUE(iterate_until([] { return shown_chooser() == nullptr; })) << "the dialog is gone";
}

TEST(FileDialog, TheOpenDialogAnswersTheChosenFile) {
  testing::TempDir dir;
  testing::write_file(dir / "mine.mcfg", "{}");
  auto answer =
      ask_on_thread({.kind = FileDialogRequest::Kind::kOpen, .filters = {{"Mail settings", {"mcfg", "json"}}}});
  GtkWidget* dialog = nullptr;
  ASSERT_TRUE(iterate_until([&] { return (dialog = shown_chooser()) != nullptr; }));
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  EXPECT_EQ(gtk_file_chooser_get_action(chooser), GTK_FILE_CHOOSER_ACTION_OPEN);
  EXPECT_FALSE(gtk_file_chooser_get_select_multiple(chooser));
  // Each extension becomes a glob in the order given: "mcfg", "json" turn into '*.mcfg', '*.json'.
  EXPECT_EQ(patterns(gtk_file_chooser_get_filter(chooser)), "('Mail settings', [(0, '*.mcfg'), (0, '*.json')])");

  const std::string path = (dir / "mine.mcfg").string();
  ASSERT_TRUE(gtk_file_chooser_set_filename(chooser, path.c_str()));
  // The chooser loads the folder and selects the file from the main loop, so the name is read back
  // until it matches. Clicking sooner could accept before anything is selected.
  ASSERT_TRUE(iterate_until([&] {
    gchar* selected = gtk_file_chooser_get_filename(chooser);
    const bool same = selected != nullptr && path == selected;
    g_free(selected);
    return same;
  }));
  click(dialog, GTK_RESPONSE_ACCEPT);
  ASSERT_TRUE(iterate_until([&] { return ready(answer); }));
  auto got = answer.get();
  ASSERT_TRUE(got) << error_text(got.error());
  ASSERT_TRUE(got->has_value());
  EXPECT_EQ(**got, dir / "mine.mcfg");
  EXPECT_TRUE(iterate_until([] { return shown_chooser() == nullptr; })) << "the dialog is gone";
}

// The answers file stands in for the dialogs only under automation: in a normal run the
// variable naming it changes nothing and the real dialog shows.
TEST(FileDialog, TheAnswersFileIsIgnoredWithoutAutomation) {
  testing::TempDir dir;
  const auto answers = dir / "answers.txt";
  // One path as a line of text. No planted.txt is created, so the answer is taken from the line
  // and not from a file found on disk.
  testing::write_file(answers, (dir / "planted.txt").string() + "\n");
  ::setenv("TOVREL_TEST_DIALOG_ANSWERS", answers.c_str(), 1);

  app::use_dialog_answers_from_environment(false);
  auto answer = ask_on_thread({.kind = FileDialogRequest::Kind::kOpen});
  GtkWidget* dialog = nullptr;
  ASSERT_TRUE(iterate_until([&] { return (dialog = shown_chooser()) != nullptr; })) << "the real dialog shows";
  click(dialog, GTK_RESPONSE_CANCEL);
  ASSERT_TRUE(iterate_until([&] { return ready(answer); }));
  auto got = answer.get();
  ASSERT_TRUE(got) << error_text(got.error());
  EXPECT_FALSE(got->has_value()) << "the planted answer was not used";
  // The first dialog has to be gone before the second half, which ends by checking that none is
  // visible.
  ASSERT_TRUE(iterate_until([] { return shown_chooser() == nullptr; }));

  // Under automation the same file answers, and no dialog shows.
  app::use_dialog_answers_from_environment(true);
  auto planted = ask_file_path({.kind = FileDialogRequest::Kind::kOpen});
  use_file_dialog_stand_in({});
  ::unsetenv("TOVREL_TEST_DIALOG_ANSWERS");
  ASSERT_TRUE(planted) << error_text(planted.error());
  EXPECT_EQ(*planted, std::optional<std::filesystem::path>(dir / "planted.txt"));
  EXPECT_EQ(shown_chooser(), nullptr);
}

TEST(FileDialog, IsRefusedOnTheMainLoopItWouldWaitFor) {
  // The outer optional tells "the callback has not run yet" from any answer, including an error.
  std::optional<FileDialogAnswer> got;
  g_idle_add(
      [](gpointer data) -> gboolean {
        // An idle callback runs inside the loop's own iteration. Waiting there for a dialog would
        // stop the loop that has to show it, so the call must come back with an error at once.
        static_cast<std::optional<FileDialogAnswer>*>(data)->emplace(ask_file_path({}));
        return G_SOURCE_REMOVE;
      },
      &got);
  ASSERT_TRUE(iterate_until([&] { return got.has_value(); }));
  ASSERT_FALSE(*got);
  EXPECT_EQ(error_text(got->error()), "a file dialog cannot be awaited on the main thread");
}

}  // namespace
}  // namespace tovrel::platform

int main(int argc, char** argv) {
  // GTK comes first because the tests need its display connection; it ends the program when no
  // display can be opened. Both init calls take the options they know out of argv.
  gtk_init(&argc, &argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
