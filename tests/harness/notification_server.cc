/*
 * Starts a fake notification service in Python and works with it over two channels. What it
 * received is read from the record file, one JSON value per line besides "ready"; orders to it go
 * as D-Bus calls on the session bus. A failed start or call aborts the test program.
 */
#include "harness/notification_server.h"

#include <gio/gio.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <thread>

namespace tovrel::testing {

NotificationServer::NotificationServer() {
  std::vector<std::string> argv{"/usr/bin/python3", TOVREL_HARNESS_DIR "/fake-notification-daemon",
                                (dir_ / "record").string()};
  process_ = std::make_unique<ChildProcess>(argv, std::map<std::string, std::string>{}, dir_ / "output");
  if (!wait_until([&] { return read_file(dir_ / "record").starts_with("ready\n"); })) {
    std::fprintf(stderr, "the fake notification server did not start: %s\n", read_file(dir_ / "output").c_str());
    std::abort();
  }
}

NotificationServer::~NotificationServer() { process_->terminate(); }

std::vector<nlohmann::json> NotificationServer::notifications() const {
  std::vector<nlohmann::json> out;
  std::istringstream lines(read_file(dir_ / "record"));
  for (std::string line; std::getline(lines, line);) {
    if (line != "ready") out.push_back(nlohmann::json::parse(line));
  }
  return out;
}

void NotificationServer::invoke(unsigned id, const std::string& action) {
  call("Invoke", g_variant_new("(us)", id, action.c_str()));
}

void NotificationServer::set_capabilities(const std::vector<std::string>& capabilities) {
  GVariantBuilder b;
  g_variant_builder_init(&b, G_VARIANT_TYPE("as"));
  for (const auto& c : capabilities) g_variant_builder_add(&b, "s", c.c_str());
  // g_variant_new ends the builder and takes its contents, so there is nothing to clear
  // afterwards.
  call("SetCapabilities", g_variant_new("(as)", &b));
}

void NotificationServer::call(const char* method, GVariant* args) {
  GError* err = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &err);
  if (bus == nullptr) {
    std::fprintf(stderr, "no session bus: %s\n", err->message);
    std::abort();
  }
  // The call takes over the floating args, so only the reply and the bus reference are released
  // below. It waits up to 5000 ms for the reply.
  GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                                                "org.tovrel.Test", method, args, nullptr, G_DBUS_CALL_FLAGS_NONE, 5000,
                                                nullptr, &err);
  if (reply == nullptr) {
    std::fprintf(stderr, "%s failed: %s\n", method, err->message);
    std::abort();
  }
  g_variant_unref(reply);
  g_object_unref(bus);
}

bool pump_until(const std::function<bool()>& ready, std::chrono::milliseconds timeout) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  // The condition is tested before the deadline, so one that already holds succeeds even with a
  // zero timeout. Callbacks of the default main context run on the calling thread, and the 5 ms
  // sleep comes only when nothing was dispatched.
  while (!ready()) {
    if (std::chrono::steady_clock::now() > end) return false;
    if (!g_main_context_iteration(nullptr, FALSE)) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

}  // namespace tovrel::testing
