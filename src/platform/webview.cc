#include "platform/webview.h"

#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <openssl/rand.h>
#include <webkit2/webkit2.h>

#include <fmt/format.h>

#include <atomic>
#include <cstdio>

#include "lib/log.h"
#include "lib/text.h"
#include "platform/file_drop.h"
#include "platform/opener.h"

namespace tovrel::platform {
namespace {

constexpr const char* kHandlerName = "tovrel";

// The bridge object, injected at document start into the top frame only. The token is the
// page's proof that a call comes from this script; frames of other pages never see it.
constexpr const char* kBridgeScript = R"js((() => {
  const token = "@TOKEN@";
  const version = "@VERSION@";
  const channel = window.webkit.messageHandlers.tovrel;
  const listeners = new Map();
  const api = {
    invoke(cmd, args) {
      let text;
      try {
        text = JSON.stringify(args === undefined || args === null ? {} : args);
      } catch (e) {
        return Promise.reject(String(e && e.message ? e.message : e));
      }
      return channel.postMessage({ token, cmd: String(cmd), args: text }).then((reply) => {
        const answer = JSON.parse(reply);
        if (Object.prototype.hasOwnProperty.call(answer, "err")) throw answer.err;
        return answer.ok;
      });
    },
    listen(event, handler) {
      const name = String(event);
      if (!listeners.has(name)) listeners.set(name, new Set());
      listeners.get(name).add(handler);
      return Promise.resolve(() => listeners.get(name).delete(handler));
    },
    version() {
      return Promise.resolve(version);
    },
  };
  Object.defineProperty(api, "__emit", {
    value(event, payload) {
      for (const handler of listeners.get(event) || []) {
        try { handler({ event, payload }); } catch (e) { console.error(e); }
      }
    },
  });
  Object.freeze(api);
  Object.defineProperty(window, "tovrel", { value: api, writable: false, configurable: false });
})();)js";

std::string random_token() {
  unsigned char bytes[16];
  if (RAND_bytes(bytes, sizeof bytes) != 1) std::abort();  // no randomness: nothing is safe
  std::string out;
  for (unsigned char b : bytes) out += fmt::format("{:02x}", b);
  return out;
}

bool starts_with_origin(const char* uri) {
  if (uri == nullptr) return false;
  std::string_view u(uri);
  return u.starts_with(kPageOrigin) && (u.size() == kPageOrigin.size() || u[kPageOrigin.size()] == '/');
}

// Our own page and the documents its frames are built from (mail bodies are shown in frames
// whose document is inline or empty). The main frame itself never leaves our origin: WebKit
// refuses data: there, a load it starts elsewhere is stopped at once, and an empty document
// (about:blank skips this decision altogether) makes the view load our page again (see
// on_load_changed).
bool allowed_in_page(std::string_view uri) {
  return starts_with_origin(std::string(uri).c_str()) || uri.starts_with("about:") || uri.starts_with("data:");
}

// One pending page call: answers on the main thread, exactly once.
class PageReply final : public CommandReply {
 public:
  PageReply(WebKitScriptMessageReply* reply, JSCContext* context)
      : reply_(webkit_script_message_reply_ref(reply)), context_(JSC_CONTEXT(g_object_ref(context))) {}
  ~PageReply() override {
    if (!answered_.exchange(true)) finish(answer_json("err", "the command ended without an answer"));
    // The last reference may go on any thread; the WebKit objects are released on the main one.
    struct Objects {
      WebKitScriptMessageReply* reply;
      JSCContext* context;
    };
    g_main_context_invoke(
        nullptr,
        [](gpointer data) -> gboolean {
          auto* o = static_cast<Objects*>(data);
          webkit_script_message_reply_unref(o->reply);
          g_object_unref(o->context);
          delete o;
          return G_SOURCE_REMOVE;
        },
        new Objects{reply_, context_});
  }

  void resolve(std::string json_text) override {
    if (answered_.exchange(true)) return;
    // Into the page's envelope in place: the text moves along its own buffer (a writer
    // that reserved enough leaves room for the few bytes more) instead of being copied into
    // a new string.
    json_text.insert(0, "{\"ok\":");
    json_text.push_back('}');
    finish(std::move(json_text));
  }
  void reject(std::string error_text) override {
    if (answered_.exchange(true)) return;
    finish(answer_json("err", error_text));
  }

 private:
  static std::string answer_json(const char* key, const std::string& text) {
    nlohmann::json j;
    j[key] = text;
    return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  }

  // Hands the answer to the page on the main thread.
  void finish(std::string answer) {
    struct Pending {
      WebKitScriptMessageReply* reply;
      JSCContext* context;
      std::string answer;
    };
    auto* p =
        new Pending{webkit_script_message_reply_ref(reply_), JSC_CONTEXT(g_object_ref(context_)), std::move(answer)};
    g_main_context_invoke(
        nullptr,
        [](gpointer data) -> gboolean {
          auto* p = static_cast<Pending*>(data);
          // The text goes to JavaScriptCore with its length, in the string's own buffer.
          auto* text = new std::string(std::move(p->answer));
          GBytes* bytes = g_bytes_new_with_free_func(
              text->data(), text->size(), [](gpointer t) { delete static_cast<std::string*>(t); }, text);
          JSCValue* value = jsc_value_new_string_from_bytes(p->context, bytes);
          g_bytes_unref(bytes);
          webkit_script_message_reply_return_value(p->reply, value);
          g_object_unref(value);
          webkit_script_message_reply_unref(p->reply);
          g_object_unref(p->context);
          delete p;
          return G_SOURCE_REMOVE;
        },
        p);
  }

  WebKitScriptMessageReply* reply_;
  JSCContext* context_;
  std::atomic<bool> answered_{false};
};

}  // namespace

struct WebView::Impl {
  WebViewConfig config;
  std::string token = random_token();
  WebKitWebContext* context = nullptr;
  WebKitUserContentManager* content = nullptr;
  WebKitWebView* view = nullptr;
  std::unique_ptr<FileDropTarget> drops;  // the window's file drags, as page events

  void emit(std::string_view event, const nlohmann::ordered_json& payload) {
    const std::string script =
        fmt::format("window.tovrel && window.tovrel.__emit({}, {});", nlohmann::json(std::string(event)).dump(),
                    payload.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
    webkit_web_view_evaluate_javascript(view, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
  }

  static void serve(WebKitURISchemeRequest* request, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    std::string path = "/";
    if (GUri* parsed = g_uri_parse(uri, G_URI_FLAGS_NONE, nullptr)) {
      path = g_uri_get_path(parsed);
      if (const char* q = g_uri_get_query(parsed)) path += std::string("?") + q;
      g_uri_unref(parsed);
    }
    auto file = self->config.serve ? self->config.serve(path) : std::nullopt;
    if (!file) {
      GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "no page file for %s", path.c_str());
      webkit_uri_scheme_request_finish_error(request, error);
      g_error_free(error);
      return;
    }
    const gsize size = file->body.size();
    GBytes* bytes = g_bytes_new(file->body.data(), size);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    g_bytes_unref(bytes);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
    g_object_unref(stream);
    webkit_uri_scheme_response_set_status(response, 200, "OK");
    // Our text files are UTF-8; without a charset WebKit would read scripts as Latin-1.
    std::string type = file->content_type;
    if (type.starts_with("text/") && type.find("charset") == std::string::npos) type += "; charset=utf-8";
    webkit_uri_scheme_response_set_content_type(response, type.c_str());
    // Once headers are given they are the response's; the type must be among them.
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", type.c_str());
    if (file->csp) soup_message_headers_append(headers, "Content-Security-Policy", file->csp->c_str());
    soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
    webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
  }

  static gboolean on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                             gpointer data) {
    auto* self = static_cast<Impl*>(data);
    auto answer = std::make_shared<PageReply>(reply, jsc_value_get_context(message));

    // Our page only: loaded from our scheme, and holding the bridge's token.
    const bool own_page = starts_with_origin(webkit_web_view_get_uri(self->view));
    std::string token, command, args_text;
    if (jsc_value_is_object(message)) {
      auto read = [&](const char* key, std::string& out) {
        JSCValue* v = jsc_value_object_get_property(message, key);
        if (jsc_value_is_string(v)) {
          char* s = jsc_value_to_string(v);
          out = s;
          g_free(s);
        }
        g_object_unref(v);
      };
      read("token", token);
      read("cmd", command);
      read("args", args_text);
    }
    if (!own_page || token.empty() || token != self->token) {
      answer->reject(fmt::format("Command {} not allowed by ACL", command));
      return TRUE;
    }
    if (args_text.size() > kMaxCallBytes) {
      answer->reject(fmt::format("the arguments of {} are too large ({} bytes; at most {})", command, args_text.size(),
                                 kMaxCallBytes));
      return TRUE;
    }
    if (!self->config.commands || !self->config.commands(command, args_text, answer)) {
      answer->reject(fmt::format("Command {} not found", command));
    }
    return TRUE;
  }

  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer) {
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
      return FALSE;
    auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    const std::string_view target = uri != nullptr ? uri : "";
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && allowed_in_page(target)) {
      webkit_policy_decision_use(decision);
      return TRUE;
    }
    // Everything else leaves the page: a link the user clicked goes to the system's program,
    // anything else (a script's navigation, also a scripted click) is dropped.
    if (webkit_navigation_action_is_user_gesture(action) && is_openable_link(target)) {
      if (auto r = open_link(target); !r) log::warn(log::kLib, "could not open a link: {}", error_text(r.error()));
    }
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }

  // The main frame stays on our page: a load that starts elsewhere is stopped before the page
  // is left, and should one ever be committed, our page is loaded again.
  static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
    if (starts_with_origin(webkit_web_view_get_uri(view))) return;
    if (event == WEBKIT_LOAD_STARTED) {
      webkit_web_view_stop_loading(view);
    } else if (event == WEBKIT_LOAD_COMMITTED) {
      webkit_web_view_stop_loading(view);
      webkit_web_view_load_uri(view, (std::string(kPageOrigin) + "/index.html").c_str());
    }
  }

  static WebKitWebView* on_automation_view(WebKitAutomationSession*, gpointer data) {
    return static_cast<Impl*>(data)->view;
  }

  static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, "Tovrel");
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_view), self);
  }
};

WebView::WebView(WebViewConfig config) : impl_(std::make_unique<Impl>()) {
  Impl& d = *impl_;
  d.config = std::move(config);

  WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
      "base-data-directory", d.config.data_dir.c_str(), "base-cache-directory", d.config.cache_dir.c_str(), nullptr);
  d.context = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);
  webkit_web_context_register_uri_scheme(d.context, std::string(kPageScheme).c_str(), Impl::serve, &d, nullptr);
  webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(d.context),
                                                        std::string(kPageScheme).c_str());
  webkit_web_context_set_automation_allowed(d.context, d.config.automation);
  if (d.config.automation)
    g_signal_connect(d.context, "automation-started", G_CALLBACK(Impl::on_automation_started), &d);

  d.content = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler_with_reply(d.content, kHandlerName, nullptr);
  g_signal_connect(d.content, "script-message-with-reply-received::tovrel", G_CALLBACK(Impl::on_message), &d);
  const std::string bridge = replace_all(replace_all(kBridgeScript, "@TOKEN@", d.token), "@VERSION@", d.config.version);
  WebKitUserScript* script = webkit_user_script_new(bridge.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(d.content, script);
  webkit_user_script_unref(script);

  d.view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", d.context, "user-content-manager",
                                        d.content, "is-controlled-by-automation", d.config.automation, nullptr));
  g_object_ref_sink(d.view);
  // The page is painted by the processor, not through OpenGL: where there is no graphics
  // card (software OpenGL, as on our build and test machines) WebKit's GPU painting compiles
  // and runs its shaders on the processor, which costs more than the page's own work, most
  // of all in the first frames after start. A page of lists and text needs no compositing.
  webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(d.view),
                                                   WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  g_signal_connect(d.view, "decide-policy", G_CALLBACK(Impl::on_decide_policy), &d);
  g_signal_connect(d.view, "load-changed", G_CALLBACK(Impl::on_load_changed), &d);
  d.drops = std::make_unique<FileDropTarget>(GTK_WIDGET(d.view), FileDropHandlers{
                                                                     .enter = [&d] { d.emit("drag-enter", nullptr); },
                                                                     .leave = [&d] { d.emit("drag-leave", nullptr); },
                                                                     .drop =
                                                                         [&d](const std::vector<std::string>& paths) {
                                                                           d.emit("drag-drop", {{"paths", paths}});
                                                                         },
                                                                 });
  webkit_web_view_load_uri(d.view, (std::string(kPageOrigin) + "/index.html").c_str());
}

WebView::~WebView() {
  Impl& d = *impl_;
  d.drops.reset();
  if (d.view != nullptr) {
    g_signal_handlers_disconnect_by_data(d.view, &d);
    g_object_unref(d.view);
  }
  if (d.content != nullptr) {
    g_signal_handlers_disconnect_by_data(d.content, &d);
    g_object_unref(d.content);
  }
  if (d.context != nullptr) {
    g_signal_handlers_disconnect_by_data(d.context, &d);
    g_object_unref(d.context);
  }
}

GtkWidget* WebView::widget() const { return GTK_WIDGET(impl_->view); }

void WebView::emit(std::string_view event, const nlohmann::ordered_json& payload) { impl_->emit(event, payload); }

}  // namespace tovrel::platform
