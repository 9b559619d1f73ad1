// The desktop notifications of the program: the notification identity registered at every
// start, and show_mail_notification, through which every notification goes.
//
// The identity is the program's desktop entry, $XDG_DATA_HOME/applications/com.tovrel.app.desktop
// (Name "Tovrel", Icon the notification icon file tovrel-notify.png in the data folder): each
// notification names it in its desktop-entry hint and shows the icon file's picture.
#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>

#include "lib/error.h"
#include "platform/app_handle.h"

namespace tovrel::notify {

inline constexpr std::string_view kIconFileName = "tovrel-notify.png";

// Writes `icon_png` to tovrel-notify.png in `data_dir` unless that file exists (an existing
// file is never rewritten; a failed write is ignored), then writes the program's desktop entry
// anew in `applications_dir`, naming the icon file. A failure to write the entry is logged
// as "could not register notifications: {}"; start-up goes on either way.
void register_notification_identity(const std::filesystem::path& data_dir,
                                    const std::filesystem::path& applications_dir,
                                    std::span<const unsigned char> icon_png);

// Shows one notification on the main thread with `title` and `body` (plain text). Clicking it
// brings the main window back and, when `conv` is given, sends `open-conv` with it. Nothing
// happens while the shell is not up (`app` null); a refused notification is logged as
// "notification: {}". Callable from any thread; never waits for the user. The handle must
// live as long as the event loop (the shell's does).
void show_mail_notification(platform::AppHandle* app, const std::string& title, const std::string& body,
                            const std::optional<std::string>& conv);

// The click on a notification: shows the main window, then sends `open-conv` with `conv`
// when there is one.
void on_notification_activated(platform::AppHandle& app, const std::optional<std::string>& conv);

}  // namespace tovrel::notify
