// The desktop notification for newly arrived mail.
#pragma once

#include <optional>
#include <string>

#include "platform/app_handle.h"

namespace tovrel::notify {

// Raises a notification with `title` and `body`; clicking it opens `conv` when given. Nothing
// happens while the shell is not up (`app` null).
void show_mail_notification(platform::AppHandle* app, const std::string& title, const std::string& body,
                            const std::optional<std::string>& conv);

}  // namespace tovrel::notify
