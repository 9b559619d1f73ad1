/*
 * Builds a JSON tree from parser events and refuses duplicate keys. Both overloads run one
 * template, in which sax_parse drives a StrictBuilder. Each value goes through put() into the
 * innermost open container, while open() and close() keep the stack of those containers. A
 * callback that returns false ends the parse, and the text it left in error_ becomes the returned
 * error.
 */
#include "lib/json_strict.h"

#include <fmt/format.h>

#include <set>
#include <string>
#include <vector>

namespace tovrel {
namespace {

using nlohmann::json;

// Builds the DOM like nlohmann's own parser, but remembers the keys of every open object
// and stops at the first key an object names twice.
class StrictBuilder : public nlohmann::json_sax<json> {
 public:
  bool null() override { return put(nullptr); }
  bool boolean(bool v) override { return put(v); }
  bool number_integer(number_integer_t v) override { return put(v); }
  bool number_unsigned(number_unsigned_t v) override { return put(v); }
  bool number_float(number_float_t v, const string_t&) override { return put(v); }
  bool string(string_t& v) override { return put(std::move(v)); }
  bool binary(binary_t& v) override { return put(json::binary(std::move(v))); }
  bool start_object(std::size_t) override {
    open(json::object());
    keys_.emplace_back();
    return true;
  }
  bool key(string_t& k) override {
    // Only the innermost object's set is asked, so {"a":{"a":1}} passes while {"a":1,"a":2} stops
    // at the second key.
    if (!keys_.back().insert(k).second) {
      error_ = fmt::format("duplicate field `{}`", k);
      return false;
    }
    pending_key_ = k;
    return true;
  }
  bool end_object() override {
    keys_.pop_back();
    return close();
  }
  bool start_array(std::size_t) override {
    open(json::array());
    return true;
  }
  bool end_array() override { return close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) override {
    error_ = e.what();
    return false;
  }

  json root;
  std::string error_;

 private:
  bool put(json v) {
    if (stack_.empty()) {
      root = std::move(v);
    } else if (stack_.back()->is_object()) {
      (*stack_.back())[pending_key_] = std::move(v);
    } else {
      stack_.back()->push_back(std::move(v));
    }
    return true;
  }
  // Places the empty container first, then takes its address inside the parent. That pointer stays
  // valid while the container is open: values go only to the innermost one, so no array holding an
  // open container grows. For {"a":[1]} the stack is root, then root["a"], which receives the 1.
  void open(json container) {
    put(std::move(container));
    json* slot = stack_.empty()               ? &root
                 : stack_.back()->is_object() ? &(*stack_.back())[pending_key_]
                                              : &stack_.back()->back();
    stack_.push_back(slot);
  }
  bool close() {
    stack_.pop_back();
    return true;
  }

  std::vector<json*> stack_;
  std::vector<std::set<std::string>> keys_;
  std::string pending_key_;
};

template <class Input>
Result<nlohmann::json> parse_strict(Input&& input) {
  StrictBuilder builder;
  const bool ok = json::sax_parse(std::forward<Input>(input), &builder, nlohmann::detail::input_format_t::json,
                                  /*strict=*/true, /*ignore_comments=*/false);
  if (!ok) return fail(builder.error_.empty() ? std::string("invalid JSON") : builder.error_);
  return std::move(builder.root);
}

}  // namespace

Result<nlohmann::json> parse_json_strict(std::string_view text) { return parse_strict(text); }

Result<nlohmann::json> parse_json_strict(std::istream& in) { return parse_strict(in); }

}  // namespace tovrel
