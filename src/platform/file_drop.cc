/*
 * Finds out whether a drag over a widget carries local files and, if so, handles it in place of
 * the widget's own handlers. The first motion of a drag requests its URI list; on_data parses the
 * reply and sets the probe state, which later motions, the leave and the drop go by. Returning
 * FALSE from a motion or drop leaves the drag to the widget. The handlers share one Impl, which
 * follows a single drag at a time.
 */
#include "platform/file_drop.h"

#include <gtk/gtk.h>

#include "platform/glib_owners.h"

namespace tovrel::platform {

std::vector<std::string> local_paths_of_uri_list(std::string_view uri_list) {
  std::vector<std::string> paths;
  std::size_t start = 0;
  while (start < uri_list.size()) {
    std::size_t end = uri_list.find('\n', start);
    if (end == std::string_view::npos) end = uri_list.size();
    std::string line(uri_list.substr(start, end - start));
    // Advanced before the checks below, so that each continue moves on to the next line. After a
    // last line without a line feed, start lies past the end and the loop stops.
    start = end + 1;
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    if (line.empty() || line.front() == '#') continue;
    GError* raw_error = nullptr;
    gchar* raw_host = nullptr;
    GCharPtr path(g_filename_from_uri(line.c_str(), &raw_host, &raw_error));
    // Error and host get their owners before the first check, so skipping a line frees them too.
    GErrorPtr error(raw_error);
    GCharPtr host(raw_host);
    if (!path) continue;
    // file://localhost/x is this machine; file://other/x is not a path here.
    if (host && std::string_view(host.get()) != "localhost") continue;
    paths.emplace_back(path.get());
  }
  return paths;
}

// GTK announces a drop with drag-leave right before drag-drop, so a leave is reported only
// once the main loop has run without a drop following it.
struct FileDropTarget::Impl {
  GtkWidget* widget = nullptr;
  FileDropHandlers handlers;
  GtkTargetList* targets = gtk_target_list_new(nullptr, 0);

  // kNone means no drag is followed, kAsked that its data was requested but has not come. The
  // reply settles it as kFiles or kNoFiles for as long as this drag is followed.
  enum class Probe { kNone, kAsked, kFiles, kNoFiles };
  GdkDragContext* current = nullptr;  // the drag being looked at; a reference is held
  Probe probe = Probe::kNone;
  std::vector<std::string> paths;
  guint pending_leave = 0;  // idle source reporting a leave, or 0

  Impl() { gtk_target_list_add_uri_targets(targets, 0); }

  // Ends the interest in the current drag. It also clears paths, so whoever still needs them must
  // move them out first.
  void forget() {
    if (current != nullptr) g_object_unref(current);
    current = nullptr;
    probe = Probe::kNone;
    paths.clear();
  }

  void cancel_leave() {
    if (pending_leave != 0) g_source_remove(pending_leave);
    pending_leave = 0;
  }

  // Drags that start in the widget itself (a text selection in the page) stay WebKit's.
  bool from_outside(GdkDragContext* ctx) const { return gtk_drag_get_source_widget(ctx) != widget; }

  static gboolean on_motion(GtkWidget* w, GdkDragContext* ctx, gint, gint, guint time, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    if (!self->from_outside(ctx)) return FALSE;
    // The data is requested once per drag: later motions of the same context skip this block. The
    // held reference keeps the context alive, so its address cannot be reused by another drag
    // while it is compared here.
    if (ctx != self->current) {
      GdkAtom target = gtk_drag_dest_find_target(w, ctx, self->targets);
      if (target == GDK_NONE) return FALSE;
      self->cancel_leave();
      self->forget();
      self->current = GDK_DRAG_CONTEXT(g_object_ref(ctx));
      self->probe = Probe::kAsked;
      gtk_drag_get_data(w, ctx, target, time);
    }
    switch (self->probe) {
      case Probe::kAsked:
        // Nothing is known about the content yet, so no action is offered, but TRUE keeps the
        // motion from going on to the widget's own handler.
        gdk_drag_status(ctx, static_cast<GdkDragAction>(0), time);
        return TRUE;
      case Probe::kFiles:
        // The pointer came back before the idle source ran, so the leave is withdrawn and the
        // handlers see one uninterrupted drag.
        self->cancel_leave();
        gdk_drag_status(ctx, GDK_ACTION_COPY, time);
        return TRUE;
      default:
        return FALSE;
    }
  }

  static void on_data(GtkWidget* w, GdkDragContext* ctx, gint, gint, GtkSelectionData* selection, guint, guint,
                      gpointer data) {
    auto* self = static_cast<Impl*>(data);
    // Replies to requests made by others, and late ones for a drag already forgotten, pass through
    // untouched.
    if (ctx != self->current || self->probe != Probe::kAsked) return;
    // The answer to our own request: WebKit never asked for it.
    g_signal_stop_emission_by_name(w, "drag-data-received");
    const guchar* bytes = gtk_selection_data_get_data(selection);
    const gint length = gtk_selection_data_get_length(selection);
    if (bytes != nullptr && length > 0)
      self->paths = local_paths_of_uri_list(std::string_view(reinterpret_cast<const char*>(bytes), length));
    self->probe = self->paths.empty() ? Probe::kNoFiles : Probe::kFiles;
    if (self->probe == Probe::kFiles && self->handlers.enter) self->handlers.enter();
  }

  static void on_leave(GtkWidget*, GdkDragContext* ctx, guint, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    if (ctx != self->current) return;
    // enter was not called for this drag, so there is no leave to report and the state can go at
    // once.
    if (self->probe != Probe::kFiles) {
      self->forget();
      return;
    }
    self->cancel_leave();
    self->pending_leave = g_idle_add(
        [](gpointer d) -> gboolean {
          auto* s = static_cast<Impl*>(d);
          // The source ends with this call, so its id is cleared first; a later cancel_leave must
          // not remove a source that no longer exists.
          s->pending_leave = 0;
          s->forget();
          if (s->handlers.leave) s->handlers.leave();
          return G_SOURCE_REMOVE;
        },
        self);
  }

  static gboolean on_drop(GtkWidget*, GdkDragContext* ctx, gint, gint, guint time, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    if (ctx != self->current || self->probe != Probe::kFiles) return FALSE;
    self->cancel_leave();
    // Moved out before forget clears the list. The drag is then finished before the handler runs,
    // so the source program does not wait for the handler's work.
    const std::vector<std::string> dropped = std::move(self->paths);
    self->forget();
    gtk_drag_finish(ctx, TRUE, FALSE, time);
    if (self->handlers.drop) self->handlers.drop(dropped);
    return TRUE;
  }
};

FileDropTarget::FileDropTarget(GtkWidget* widget, FileDropHandlers handlers) : impl_(std::make_unique<Impl>()) {
  impl_->widget = widget;
  impl_->handlers = std::move(handlers);
  // Connected before the widget's own class handlers run, so a file drag answered here never
  // reaches WebKit's.
  g_signal_connect(widget, "drag-motion", G_CALLBACK(Impl::on_motion), impl_.get());
  g_signal_connect(widget, "drag-data-received", G_CALLBACK(Impl::on_data), impl_.get());
  g_signal_connect(widget, "drag-leave", G_CALLBACK(Impl::on_leave), impl_.get());
  g_signal_connect(widget, "drag-drop", G_CALLBACK(Impl::on_drop), impl_.get());
}

// The signal handlers and the idle source hold a bare pointer to Impl, so both are removed before
// it is freed.
FileDropTarget::~FileDropTarget() {
  g_signal_handlers_disconnect_by_data(impl_->widget, impl_.get());
  impl_->cancel_leave();
  impl_->forget();
  gtk_target_list_unref(impl_->targets);
}

}  // namespace tovrel::platform
