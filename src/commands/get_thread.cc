/*
 * Loads the image settings and then the conversation under one reader guard, and writes the result
 * as JSON text.
 */
#include "commands/get_thread.h"

#include "commands/json_shapes.h"
#include "convs/thread_view.h"
#include "db/settings.h"
#include "lib/clock.h"

namespace tovrel::commands {

Result<JsonText> get_thread(db::DbHandle& reader, std::string_view conv) {
  auto guard = db::lock_db_reader(reader);
  const nlohmann::json prefs = db::load_prefs(guard.conn());
  const auto images = prefs.find("images");
  // The type check comes before get, which throws on a non-string; a missing key also gives false.
  const bool images_always = images != prefs.end() && images->is_string() && images->get<std::string>() == "always";
  const auto allowed = db::load_img_allow(guard.conn());
  return thread_view_text(TOVREL_TRY(convs::load_thread(guard.conn(), conv, allowed, images_always, unix_time_now())));
}

}  // namespace tovrel::commands
