/*
 * Sends a fixed title and text through the mail notification code, with no conversation attached.
 */
#include "commands/test_notification.h"

#include "notify/mail_notification.h"

namespace tovrel::commands {

void test_notification(platform::AppHandle* app) {
  notify::show_mail_notification(app, "Tovrel", "This is how new mail is announced.", std::nullopt);
}

}  // namespace tovrel::commands
