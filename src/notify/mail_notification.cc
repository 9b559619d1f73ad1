#include "notify/mail_notification.h"

#include "lib/log.h"

namespace tovrel::notify {

// Desktop notifications are not shown yet; the decision to raise one is logged so that it
// can be followed.
void show_mail_notification(platform::AppHandle* app, const std::string& title, const std::string& /*body*/,
                            const std::optional<std::string>& conv) {
  if (app == nullptr) return;
  log::info(log::kNotify, "new mail notification: {} ({})", title, conv.value_or("no conversation"));
}

}  // namespace tovrel::notify
