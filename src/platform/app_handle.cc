/*
 * Announces a change of mail as an event whose payload is JSON null.
 */
#include "platform/app_handle.h"

namespace tovrel::platform {

void emit_mail_changed(const AppSlot& app) {
  if (AppHandle* handle = app.get()) handle->emit("mail-changed", nullptr);
}

}  // namespace tovrel::platform
