/*
 * Turns the JSON file of window placements into WindowPlacement values and back. Reading goes
 * through read_json and int_field, which give an empty object or no value instead of failing, so
 * damaged data costs a placement and not the start. Saving reads the file again, swaps one entry
 * and writes the whole document.
 */
#include "platform/window_state.h"

#include <fstream>
#include <nlohmann/json.hpp>
#include <system_error>

#include "lib/log.h"
#include "platform/atomic_file.h"

namespace tovrel::platform {
namespace {

nlohmann::json read_json(const std::filesystem::path& file) {
  std::ifstream in(file);
  if (!in) return nlohmann::json::object();
  auto doc = nlohmann::json::parse(in, nullptr, /*allow_exceptions=*/false);
  // A text that does not parse yields a discarded value, which is not an object either.
  return doc.is_object() ? doc : nlohmann::json::object();
}

std::optional<int> int_field(const nlohmann::json& o, const char* key) {
  auto it = o.find(key);
  if (it == o.end() || !it->is_number_integer()) return std::nullopt;
  auto v = it->get<long long>();
  // Checked before narrowing to int: 5000000000 gives no value instead of a wrapped one.
  if (v < -1'000'000 || v > 1'000'000) return std::nullopt;
  return static_cast<int>(v);
}

}  // namespace

std::map<std::string, WindowPlacement> load_window_states(const std::filesystem::path& file) {
  std::map<std::string, WindowPlacement> out;
  const nlohmann::json doc = read_json(file);
  for (const auto& [label, entry] : doc.items()) {
    if (!entry.is_object()) continue;
    auto w = int_field(entry, "width");
    auto h = int_field(entry, "height");
    if (!w || !h || *w <= 0 || *h <= 0) continue;
    WindowPlacement p{.width = *w, .height = *h};
    p.x = int_field(entry, "x");
    p.y = int_field(entry, "y");
    // A position counts only as a pair; x = 40 without y leaves both unset.
    if (!p.x || !p.y) p.x = p.y = std::nullopt;
    auto m = entry.find("maximized");
    p.maximized = m != entry.end() && m->is_boolean() && m->get<bool>();
    out.emplace(label, p);
  }
  return out;
}

void save_window_state(const std::filesystem::path& file, const std::string& label, const WindowPlacement& placement) {
  nlohmann::json doc = read_json(file);
  nlohmann::json entry = {{"width", placement.width}, {"height", placement.height}, {"maximized", placement.maximized}};
  if (placement.x && placement.y) {
    entry["x"] = *placement.x;
    entry["y"] = *placement.y;
  }
  // The entry is replaced whole, so an x and y saved earlier vanish when this placement has none.
  doc[label] = std::move(entry);

  std::error_code ec;
  std::filesystem::create_directories(file.parent_path(), ec);
  // The file lies in the data folder, whose files are the user's alone. A placement that is
  // not saved costs only the next start's window size.
  if (auto written = write_file_atomically(file, doc.dump(2) + "\n", 0600); !written) {
    log::warn(log::kLib, "the window placement was not saved: {}", error_text(written.error()));
  }
}

}  // namespace tovrel::platform
