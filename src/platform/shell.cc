/*
 * Runs a GTK application with one main window and carries events from other threads to the page in
 * it. `run` registers the application and enters the loop; the first activation creates the window
 * and calls the setup hook, later ones bring the window forward. Events pass through a bus whose
 * callbacks are filled when the window is created and cleared when it is destroyed or the loop
 * ends, so a late event finds nothing to call. The placement is followed through window signals
 * but written only by save_main_window.
 */
#include "platform/shell.h"

#include <gdk/gdk.h>
#include <glib-unix.h>
#include <gtk/gtk.h>
#ifdef GDK_WINDOWING_WAYLAND
#include <gdk/gdkwayland.h>
#endif

#include <atomic>
#include <cstdio>
#include <mutex>

#include "lib/log.h"
#include "platform/paths.h"
#include "platform/window_state.h"

namespace tovrel::platform {
namespace {

constexpr const char* kMainLabel = "main";
constexpr int kDefaultWidth = 1360;
constexpr int kDefaultHeight = 860;
constexpr int kMinWidth = 380;
constexpr int kMinHeight = 480;

// Carries events from any thread to the main loop. It outlives the Shell when the back end
// keeps its handle longer; events after that are dropped.
struct EventBus {
  std::mutex mu;
  Shell::EventSink sink;              // guarded by mu; called on the main thread only
  std::function<void()> show_window;  // guarded by mu; called on the main thread only
};

// Runs `work` from the main loop as an idle source of the default context.
void post_to_main(std::function<void()> work) {
  // The work is kept on the heap because it runs after this call has returned; the destroy notify
  // frees it when the source goes, even if it never ran. The default priority puts it ahead of
  // redraws, which an ordinary idle source would wait for.
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      new std::function<void()>(std::move(work)),
      [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

// Holds the bus only weakly: a handle kept after the Shell is gone finds no bus, and its events
// and show requests are dropped.
class GtkAppHandle final : public AppHandle {
 public:
  explicit GtkAppHandle(std::shared_ptr<EventBus> bus) : bus_(std::move(bus)) {}

  void emit(std::string_view event, const nlohmann::ordered_json& payload) override {
    struct Pending {
      std::weak_ptr<EventBus> bus;
      std::string event;
      nlohmann::ordered_json payload;
    };
    // Owns copies of the event and payload, since the caller's references may be gone when another
    // thread's event is delivered. Called on the thread that runs the loop, the callback runs
    // before emit returns; post_to_main, by contrast, always queues.
    auto* p = new Pending{bus_, std::string(event), payload};
    g_main_context_invoke_full(
        nullptr, G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
          auto* pending = static_cast<Pending*>(data);
          if (auto bus = pending->bus.lock()) {
            Shell::EventSink sink;
            {
              std::lock_guard lock(bus->mu);
              // The sink is copied and then called without the lock: it may lead to set_event_sink
              // or to the window's destruction, which take the same non-recursive mutex.
              sink = bus->sink;
            }
            if (sink) sink(pending->event, pending->payload);
          }
          return G_SOURCE_REMOVE;
        },
        p, [](gpointer data) { delete static_cast<Pending*>(data); });
  }

  void show_main_window() override {
    post_to_main([bus = bus_] {
      if (auto b = bus.lock()) {
        std::function<void()> show;
        {
          std::lock_guard lock(b->mu);
          show = b->show_window;
        }
        if (show) show();
      }
    });
  }

  void run_on_main(std::function<void()> work) override { post_to_main(std::move(work)); }

  std::optional<bool> main_window_focused() const override {
    // Relaxed order is enough because the number stands alone and no other data is published
    // through it.
    const int f = focus_.load(std::memory_order_relaxed);
    return f < 0 ? std::nullopt : std::optional<bool>(f == 1);
  }
  // Kept by the main thread as the window gains and loses the focus.
  void set_focus(std::optional<bool> focused) {
    focus_.store(focused ? (*focused ? 1 : 0) : -1, std::memory_order_relaxed);
  }

 private:
  std::weak_ptr<EventBus> bus_;
  std::atomic<int> focus_{-1};  // -1 no main window, 0 not focused, 1 focused
};

// The icon images as pixbufs; an image that does not load is logged and left out.
GList* load_icons(const std::vector<std::span<const unsigned char>>& pngs) {
  GList* list = nullptr;
  for (const auto& png : pngs) {
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
    GError* err = nullptr;
    if (loader != nullptr && gdk_pixbuf_loader_write(loader, png.data(), png.size(), &err) &&
        gdk_pixbuf_loader_close(loader, &err)) {
      // The loader owns the pixbuf, so the list takes its own reference before the loader is
      // released. The caller frees the list and these references together.
      list = g_list_append(list, g_object_ref(gdk_pixbuf_loader_get_pixbuf(loader)));
    } else {
      log::warn(log::kLib, "failed to load the default window icon from the application icon resource: {}",
                err != nullptr ? err->message : "no PNG loader");
      // GdkPixbufLoader complains when it is released without having been closed; the error is not
      // asked for again because the first one is already logged.
      if (loader != nullptr) gdk_pixbuf_loader_close(loader, nullptr);
    }
    g_clear_error(&err);
    if (loader != nullptr) g_object_unref(loader);
  }
  return list;
}

bool is_wayland() {
#ifdef GDK_WINDOWING_WAYLAND
  return GDK_IS_WAYLAND_DISPLAY(gdk_display_get_default());
#else
  return false;
#endif
}

// Whether a window at (x, y) of this size would show at least part of itself on a monitor;
// a placement saved on a monitor that is gone is not applied.
bool on_some_monitor(int x, int y, int w, int h) {
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr) return false;
  for (int i = 0, n = gdk_display_get_n_monitors(display); i < n; ++i) {
    GdkRectangle r;
    gdk_monitor_get_geometry(gdk_display_get_monitor(display, i), &r);
    // The rectangles must overlap on both axes; touching edges do not count. With a monitor
    // starting at x = 0, a window 800 wide at x = -799 still shows one column (1 > 0), while at
    // -800 it shows none (0 > 0 fails).
    if (x < r.x + r.width && x + w > r.x && y < r.y + r.height && y + h > r.y) return true;
  }
  return false;
}

}  // namespace

struct Shell::Impl {
  Shell* shell = nullptr;
  std::string app_id;
  std::string title;
  Hooks hooks;
  GtkApplication* app = nullptr;
  GtkWindow* window = nullptr;    // the main window; nullptr until the first activation
  std::unique_ptr<WebView> page;  // the main window's page, when there is one
  bool set_up = false;
  int exit_code = 0;
  std::shared_ptr<EventBus> bus = std::make_shared<EventBus>();
  std::shared_ptr<GtkAppHandle> handle = std::make_shared<GtkAppHandle>(bus);

  // The last placement of the window while it was not maximized.
  WindowPlacement normal{.width = kDefaultWidth, .height = kDefaultHeight};
  // Set from the window's state events. While it is true `normal` is left alone, so a window saved
  // as maximized still has a size to go back to.
  bool maximized = false;

  std::filesystem::path state_file() const {
    auto dir = data_dir();
    // An empty path stands for a data folder that could not be had; save_main_window then writes
    // nothing.
    return dir ? *dir / ".window-state.json" : std::filesystem::path();
  }

  void create_window() {
    // The window belongs to the application, whose loop ends when its last window is destroyed. It
    // is not shown here; that is left to show_main_window.
    window = GTK_WINDOW(gtk_application_window_new(app));
    {
      std::lock_guard lock(bus->mu);
      bus->show_window = [this] { shell->show_main_window(); };
    }
    gtk_window_set_title(window, title.c_str());
    if (GList* icons = load_icons(hooks.icon)) {
      gtk_window_set_icon_list(window, icons);
      g_list_free_full(icons, g_object_unref);
    }
    gtk_window_set_default_size(window, kDefaultWidth, kDefaultHeight);
    GdkGeometry limits{};
    limits.min_width = kMinWidth;
    limits.min_height = kMinHeight;
    gtk_window_set_geometry_hints(window, nullptr, &limits, GDK_HINT_MIN_SIZE);
    if (hooks.page) {
      // The configuration is moved out of the hooks, which works because `set_up` lets
      // create_window run only once.
      page = std::make_unique<WebView>(std::move(*hooks.page));
      gtk_container_add(GTK_CONTAINER(window), page->widget());
      gtk_widget_show(page->widget());
      std::lock_guard lock(bus->mu);
      bus->sink = [this](std::string_view event, const nlohmann::ordered_json& payload) {
        if (page) page->emit(event, payload);
      };
    }
    g_signal_connect(window, "delete-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer d) -> gboolean {
                       auto* self = static_cast<Impl*>(d);
                       bool close = !self->hooks.close_requested || self->hooks.close_requested(*self->shell);
                       // GTK destroys the window on FALSE and keeps it on TRUE. Without a hook the
                       // window closes.
                       return close ? FALSE : TRUE;
                     }),
                     this);
    g_signal_connect(window, "configure-event",
                     G_CALLBACK(+[](GtkWidget* w, GdkEventConfigure*, gpointer d) -> gboolean {
                       static_cast<Impl*>(d)->track(GTK_WINDOW(w));
                       return FALSE;
                     }),
                     this);
    g_signal_connect(window, "window-state-event",
                     G_CALLBACK(+[](GtkWidget*, GdkEventWindowState* e, gpointer d) -> gboolean {
                       static_cast<Impl*>(d)->maximized = (e->new_window_state & GDK_WINDOW_STATE_MAXIMIZED) != 0;
                       return FALSE;
                     }),
                     this);
    // From here the handle answers "not focused" instead of "no main window", until the window
    // becomes active.
    handle->set_focus(false);
    g_signal_connect(window, "notify::is-active", G_CALLBACK(+[](GObject* w, GParamSpec*, gpointer d) {
                       static_cast<Impl*>(d)->handle->set_focus(gtk_window_is_active(GTK_WINDOW(w)) != FALSE);
                     }),
                     this);
    g_signal_connect(window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer d) {
                       auto* self = static_cast<Impl*>(d);
                       self->handle->set_focus(std::nullopt);
                       {
                         std::lock_guard lock(self->bus->mu);
                         self->bus->sink = nullptr;
                         self->bus->show_window = nullptr;
                       }
                       // GTK frees the window itself, so only the pointer is dropped, and the
                       // methods that test it do nothing from now on. The page holds its own
                       // reference to its widget and can therefore be released after the window
                       // has let go of it.
                       self->window = nullptr;
                       self->page.reset();
                     }),
                     this);
  }

  void track(GtkWindow* w) {
    // The size of a maximized or hidden window must not replace the placement to return to.
    if (maximized || !gtk_widget_get_visible(GTK_WIDGET(w))) return;
    gtk_window_get_size(w, &normal.width, &normal.height);
    // Wayland does not tell a program where its window is, so x and y stay unset there.
    if (!is_wayland()) {
      int x = 0, y = 0;
      gtk_window_get_position(w, &x, &y);
      normal.x = x;
      normal.y = y;
    }
  }

  void activate() {
    // Stays true after the window is destroyed, so a later activation neither builds a second
    // window nor runs the setup hook again.
    if (set_up) {
      shell->show_main_window();
      return;
    }
    set_up = true;
    create_window();
    if (hooks.setup) {
      if (auto r = hooks.setup(*shell); !r) fail(r.error());
    }
  }

  void fail(const Error& error) {
    std::fprintf(stderr, "error while running the mail client: %s\n", error_text(error).c_str());
    // `run` prefers a nonzero code here to GTK's own status, so the process answers 101.
    // Destroying the window runs its destroy handler, which clears the callbacks and the page
    // before the loop is told to end.
    exit_code = 101;
    if (window != nullptr) gtk_widget_destroy(GTK_WIDGET(window));
    g_application_quit(G_APPLICATION(app));
  }
};

Shell::Shell(std::string app_id, std::string title) : impl_(std::make_unique<Impl>()) {
  // The back pointer stays valid because a Shell can be neither copied nor moved.
  impl_->shell = this;
  impl_->app_id = std::move(app_id);
  impl_->title = std::move(title);
}

Shell::~Shell() {
  if (impl_->app != nullptr) g_object_unref(impl_->app);
}

int Shell::run(int argc, char** argv, Hooks hooks) {
  Impl& d = *impl_;
  d.hooks = std::move(hooks);
  d.app = gtk_application_new(d.app_id.c_str(), G_APPLICATION_DEFAULT_FLAGS);
  g_signal_connect(d.app, "activate",
                   G_CALLBACK(+[](GApplication*, gpointer data) { static_cast<Impl*>(data)->activate(); }), &d);

  GError* err = nullptr;
  if (!g_application_register(G_APPLICATION(d.app), nullptr, &err)) {
    // Without a session bus there is no single-instance guard; run alone rather than not at all.
    std::fprintf(stderr, "[WARN] no single-instance guard: %s\n", err != nullptr ? err->message : "?");
    g_clear_error(&err);
    // Must come before g_application_run, which registers an application that is not registered
    // yet and would meet the same error again.
    g_application_set_flags(G_APPLICATION(d.app), G_APPLICATION_NON_UNIQUE);
  }

  // GLib calls this from the main loop and not inside the signal handler, so writing the placement
  // is allowed. The source is kept so that g_source_remove after the loop still finds its id.
  auto on_signal = +[](gpointer data) -> gboolean {
    auto* self = static_cast<Impl*>(data);
    self->shell->save_main_window();
    g_application_quit(G_APPLICATION(self->app));
    return G_SOURCE_CONTINUE;
  };
  guint term = g_unix_signal_add(SIGTERM, on_signal, &d);
  guint intr = g_unix_signal_add(SIGINT, on_signal, &d);

  int status = g_application_run(G_APPLICATION(d.app), argc, argv);
  g_source_remove(term);
  g_source_remove(intr);
  {
    // The back end may keep its handle after the loop, and both callbacks use this Impl.
    std::lock_guard lock(d.bus->mu);
    d.bus->sink = nullptr;
    d.bus->show_window = nullptr;
  }
  return d.exit_code != 0 ? d.exit_code : status;
}

bool Shell::has_main_window() const { return impl_->window != nullptr; }

void Shell::restore_main_window(unsigned flags) {
  Impl& d = *impl_;
  if (d.window == nullptr) return;
  auto states = load_window_states(d.state_file());
  auto it = states.find(kMainLabel);
  if (it == states.end()) return;
  const WindowPlacement& p = it->second;
  // The size goes first because the monitor test below uses `normal`, which should already hold
  // the restored width and height.
  if (flags & kSize) {
    gtk_window_set_default_size(d.window, p.width, p.height);
    gtk_window_resize(d.window, p.width, p.height);
    d.normal.width = p.width;
    d.normal.height = p.height;
  }
  if ((flags & kPosition) && p.x && p.y && !is_wayland() &&
      on_some_monitor(*p.x, *p.y, d.normal.width, d.normal.height)) {
    gtk_window_move(d.window, *p.x, *p.y);
    d.normal.x = p.x;
    d.normal.y = p.y;
  }
  // `normal` keeps the unmaximized size, and `maximized` follows from the state event this call
  // causes.
  if ((flags & kMaximized) && p.maximized) gtk_window_maximize(d.window);
}

void Shell::save_main_window() {
  Impl& d = *impl_;
  if (d.window == nullptr) return;
  // Takes the newest numbers when it can. A window of 1000x700 that was then maximized is saved as
  // 1000x700 with `maximized` true.
  d.track(d.window);
  WindowPlacement p = d.normal;
  p.maximized = d.maximized;
  auto file = d.state_file();
  if (!file.empty()) save_window_state(file, kMainLabel, p);
}

void Shell::show_main_window() {
  GtkWindow* w = impl_->window;
  if (w == nullptr) return;
  gtk_window_deiconify(w);
  gtk_widget_show_all(GTK_WIDGET(w));
  gtk_window_present(w);
}

void Shell::hide_main_window() {
  if (impl_->window != nullptr) gtk_widget_hide(GTK_WIDGET(impl_->window));
}

void Shell::quit(int code) {
  // Before `run` there is no application and only the code is stored. Unlike the signal handler,
  // this does not save the placement.
  impl_->exit_code = code;
  if (impl_->app != nullptr) g_application_quit(G_APPLICATION(impl_->app));
}

void Shell::fail_setup(const Error& error) { impl_->fail(error); }

std::shared_ptr<AppHandle> Shell::app_handle() { return impl_->handle; }

void Shell::set_event_sink(EventSink sink) {
  // Replaces the sink that create_window installed; an empty one makes later events drop.
  std::lock_guard lock(impl_->bus->mu);
  impl_->bus->sink = std::move(sink);
}

}  // namespace tovrel::platform
