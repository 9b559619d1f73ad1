// test_notification: the Notifications tab's sample notification.
#pragma once

#include "platform/app_handle.h"

namespace tovrel::commands {

// Shows "Tovrel" / "This is how new mail is announced." without a conversation. It answers
// nothing, also when the notification is refused (that is only logged).
void test_notification(platform::AppHandle* app);

}  // namespace tovrel::commands
