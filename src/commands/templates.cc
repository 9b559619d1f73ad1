/*
 * Carries template records between the page's JSON and the template store, and turns files chosen
 * in a dialog into JSON for the composer. read_template produces the Template that save_template
 * takes. Listing uses the reader lock and changes use the write lock, while the pickers take
 * neither, so an open dialog does not block the store.
 */
#include "commands/templates.h"

#include <glib.h>

#include <fstream>
#include <system_error>

#include <fmt/format.h>

#include "commands/json_shapes.h"
#include "drafts/draft.h"
#include "lib/text.h"
#include "lib/utf8.h"
#include "platform/file_dialog.h"
#include "templates/template_store.h"
#include "templates/templates_dir.h"

namespace tovrel::commands {
namespace {

// Goes by the extension alone, in any ASCII case: "photo.JPG" gives image/jpeg. Everything
// unlisted, a missing extension included, is taken as PNG.
std::string image_mime(const std::filesystem::path& path) {
  const std::string ext = ascii_lower(path.extension().string());
  if (ext == ".jpg" || ext == ".jpeg") return "image/jpeg";
  if (ext == ".gif") return "image/gif";
  if (ext == ".webp") return "image/webp";
  return "image/png";
}

}  // namespace

Result<templates::Template> read_template(const nlohmann::json& value) {
  static constexpr const char* kKeys[] = {"id", "name", "subject", "bodyHtml", "attachments"};
  // Serves both record forms by one index: field(2) is "subject" in an object and element 2 in an
  // array. The order of kKeys is therefore part of the array format. A null pointer means the
  // field is absent.
  auto field = [&](int i) -> const nlohmann::json* {
    if (value.is_object()) {
      auto it = value.find(kKeys[i]);
      return it == value.end() ? nullptr : &*it;
    }
    if (value.is_array() && static_cast<std::size_t>(i) < value.size()) return &value[i];
    return nullptr;
  };
  if (!value.is_object() && !value.is_array()) return fail("a template must be an object");
  // A shorter array is accepted and its missing tail takes the defaults; unknown keys in an object
  // are ignored.
  if (value.is_array() && value.size() > 5) return fail("a template has at most 5 fields");
  auto text = [&](int i) -> Result<std::string> {
    const nlohmann::json* v = field(i);
    if (v == nullptr || v->is_null()) return std::string();
    if (!v->is_string()) return fail(fmt::format("`{}` must be a text", kKeys[i]));
    return v->get<std::string>();
  };
  templates::Template t;
  if (const nlohmann::json* id = field(0); id != nullptr && !id->is_null()) {
    // A number written as 3.0 is parsed as floating point and refused here.
    if (!id->is_number_integer()) return fail("`id` must be an integer");
    t.id = id->get<std::int64_t>();
  }
  t.name = TOVREL_TRY(text(1));
  t.subject = TOVREL_TRY(text(2));
  t.body_html = TOVREL_TRY(text(3));
  if (const nlohmann::json* atts = field(4); atts != nullptr && !atts->is_null()) {
    if (!atts->is_array()) return fail("`attachments` must be a list");
    for (const auto& a : *atts) {
      // One attachment that cannot be parsed fails the whole record.
      const drafts::FileAtt f = TOVREL_TRY(drafts::parse_file_att(a));
      t.attachments.push_back({f.path, f.name, f.size});
    }
  }
  return t;
}

Result<nlohmann::ordered_json> list_templates(db::DbHandle& reader) {
  auto guard = db::lock_db_reader(reader);
  auto out = nlohmann::ordered_json::array();
  for (const auto& t : TOVREL_TRY(templates::list_templates(guard.conn()))) out.push_back(template_json(t));
  return out;
}

Result<nlohmann::ordered_json> save_template(db::DbHandle& writer, const templates::Template& t) {
  auto guard = db::lock_db(writer);
  const auto dir = TOVREL_TRY(templates::templates_dir());
  return template_json(TOVREL_TRY(templates::store_template(guard.conn(), dir, t)));
}

Result<void> delete_template(db::DbHandle& writer, std::int64_t id) {
  auto guard = db::lock_db(writer);
  const auto dir = TOVREL_TRY(templates::templates_dir());
  return templates::delete_template(guard.conn(), dir, id);
}

Result<nlohmann::ordered_json> pick_files() {
  const auto paths = TOVREL_TRY(platform::ask_file_paths({.kind = platform::FileDialogRequest::Kind::kOpen}));
  auto out = nlohmann::ordered_json::array();
  for (const auto& f : templates::file_atts_from_paths(paths))
    out.push_back(nlohmann::ordered_json{{"path", f.path}, {"name", f.name}, {"size", f.size}});
  return out;
}

Result<nlohmann::ordered_json> pick_image() {
  platform::FileDialogRequest request;
  // image_mime must know each extension offered here, except png, or the picture would be labelled
  // PNG.
  request.filters.push_back({"Images", {"png", "jpg", "jpeg", "gif", "webp"}});
  auto chosen = platform::ask_file_path(request);
  if (!chosen || !*chosen) return nullptr;  // cancelled, or not a local file
  const std::filesystem::path& path = **chosen;
  std::error_code ec;
  // The error_code form turns a vanished or unreadable file into an ordinary error instead of an
  // exception.
  const std::uintmax_t size = std::filesystem::file_size(path, ec);
  if (ec) return fail(ec.message());
  // Exactly 10,000,000 bytes still pass.
  if (size > kMaxPickedImage) return fail("This image is larger than 10 MB. Attach it as a file instead.");
  std::ifstream in(path, std::ios::binary);
  std::string bytes;
  if (in) bytes.assign(std::istreambuf_iterator<char>(in), {});
  // A file that could not be opened leaves the stream failed without end-of-file, which is what
  // this catches; an empty file passes.
  if (!in && !in.eof()) return fail(fmt::format("cannot read {}", path.string()));
  // The limit again on what was read, in case the file grew after its size was looked at.
  if (bytes.size() > kMaxPickedImage) return fail("This image is larger than 10 MB. Attach it as a file instead.");
  // Base64 makes 4 characters of every 3 bytes, so a picture at the limit gives 13,333,336
  // characters. The buffer belongs to GLib and is freed once the URL holds a copy.
  gchar* b64 = g_base64_encode(reinterpret_cast<const guchar*>(bytes.data()), bytes.size());
  const std::string url = fmt::format("data:{};base64,{}", image_mime(path), b64 != nullptr ? b64 : "");
  g_free(b64);
  // Linux file names may hold any bytes, and the JSON library by default throws on invalid UTF-8
  // when dumping, so the name is repaired first.
  return nlohmann::ordered_json{{"name", utf8::make_valid(path.filename().string())}, {"dataUrl", url}};
}

}  // namespace tovrel::commands
