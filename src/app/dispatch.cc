/*
 * Maps a command name to a table entry and turns the page's JSON arguments into a JSON answer or
 * an error text. A call goes from invoke_dispatch, which looks up the name and picks the thread,
 * to run_command, which parses the arguments and runs the entry's handler, and then to answer,
 * which settles the reply. While the setup is under way calls are queued instead, and
 * release_waiting_calls sends them through invoke_dispatch again. Handlers on workers share the
 * application state with the main thread, so each call carries its own shared_ptr to it.
 */
#include "app/dispatch.h"

#include <algorithm>
#include <concepts>
#include <functional>
#include <iterator>
#include <variant>

#include <fmt/format.h>

#include "app/app_state.h"
#include "app/command_args.h"
#include "commands/allow_images.h"
#include "commands/attachments.h"
#include "commands/conv_actions.h"
#include "commands/delete_account.h"
#include "commands/detect_provider.h"
#include "commands/draft_commands.h"
#include "commands/export_settings.h"
#include "commands/fetch_messages.h"
#include "commands/file_info.h"
#include "commands/free_space.h"
#include "commands/get_accounts.h"
#include "commands/get_autostart.h"
#include "commands/get_counts.h"
#include "commands/get_folders.h"
#include "commands/get_prefs.h"
#include "commands/get_status.h"
#include "commands/get_thread.h"
#include "commands/import_settings.h"
#include "commands/json_shapes.h"
#include "commands/list_conversations.h"
#include "commands/oauth_commands.h"
#include "commands/open_url.h"
#include "commands/outbox_commands.h"
#include "commands/refresh.h"
#include "commands/reorder_accounts.h"
#include "commands/report_log.h"
#include "commands/save_account.h"
#include "commands/server_search.h"
#include "commands/set_autostart.h"
#include "commands/set_prefs.h"
#include "commands/storage_info.h"
#include "commands/suggest_contacts.h"
#include "commands/templates.h"
#include "commands/test_account.h"
#include "commands/test_notification.h"
#include "commands/update_commands.h"
#include "lib/clock.h"
#include "lib/json_strict.h"
#include "lib/json_writer.h"
#include "lib/worker_pool.h"
#include "updater/updater_state.h"

namespace tovrel {
namespace {

using nlohmann::ordered_json;

// What a command answers: a tree, written out here, or the text its command wrote itself
// (the large answers the page waits on, written without a tree first).
class AnswerValue {
 public:
  // Left implicit so that a handler can return a tree, or plain nullptr for a JSON null, without
  // wrapping it.
  template <class T>
  requires std::constructible_from<ordered_json, T> AnswerValue(T&& tree)
      : value_(std::in_place_type<ordered_json>, std::forward<T>(tree)) {}
  AnswerValue(JsonText text) : value_(std::move(text)) {}

  // The JSON text for the page; the value is spent.
  std::string text() && {
    // Text a command wrote itself is moved out, not copied, which is why text() may be called only
    // on an expiring value.
    if (auto* text = std::get_if<JsonText>(&value_)) return std::move(text->text);
    // Compact output with non-ASCII characters left as they are. The replace handler puts U+FFFD
    // where a string holds invalid UTF-8; the default handler would throw, and one badly encoded
    // string would cost the whole answer.
    return std::get<ordered_json>(value_).dump(-1, ' ', false, ordered_json::error_handler_t::replace);
  }

 private:
  std::variant<ordered_json, JsonText> value_;
};
using Answer = Result<AnswerValue>;

// What a handler is given: its arguments and, when it asks for it, the shared state.
struct Call {
  // Borrowed from run_command's stack, so a handler must not keep it for work that goes on after
  // it returns.
  const CommandArgs& args;
  std::shared_ptr<AppState> st;                    // nullptr unless the command takes the shared state
  std::shared_ptr<updater::UpdaterState> updater;  // nullptr until the setup step registered it
};

// The updater's state for the update commands, or the dispatcher's text for a missing state.
Result<updater::UpdaterState*> updater_of(Call& c) {
  if (c.updater == nullptr) return fail("state not managed for field `updater` on this command");
  // The pointer is borrowed: the shared_ptr in the call keeps the updater state alive while the
  // handler runs.
  return c.updater.get();
}

// One row of the table. run is a plain function pointer, so handlers cannot capture anything and
// take all they need from the Call; this also lets the table be a compile-time constant.
struct Command {
  std::string_view name;
  // When true the handler runs inside invoke_dispatch and holds up the event loop until it
  // returns, so slow work belongs in entries with false.
  bool main_thread;
  // When true run_command refuses the call if the state is null, so the handler may dereference st
  // without a check. A handler whose entry says false has no such guarantee and must not touch st.
  bool needs_state;
  Answer (*run)(Call&);
};

Answer null_on_success(const Result<void>& r) {
  if (!r) return std::unexpected(r.error());
  // Success without a value reaches the page as the JSON text null.
  return nullptr;
}

Answer json_of(Result<nlohmann::json> r) {
  if (!r) return std::unexpected(std::move(r).error());
  // nlohmann::json keeps object keys sorted, and the conversion takes over that order; it does not
  // bring back the order in which they were inserted.
  return ordered_json(*r);
}

// The table, in byte order of the names (checked below), so a call is found by binary search.
// Each entry reads the arguments, calls the command and hands back its JSON.
constexpr Command kCommands[] = {
    {"act", false, true,
     [](Call& c) -> Answer {
       // Members of a braced list are evaluated from left to right, so with several bad arguments
       // the first one listed here is reported. A missing label becomes an empty string, while a
       // missing until stays an empty optional.
       actions::ActRequest request{TOVREL_TRY(c.args.text_list("convs")), TOVREL_TRY(c.args.text("action")),
                                   TOVREL_TRY(c.args.optional_integer("until")),
                                   TOVREL_TRY(c.args.optional_text("label")).value_or("")};
       return ordered_json(TOVREL_TRY(commands::act(*c.st->db, c.st->engines, request)));
     }},
    {"allow_images", false, true,
     [](Call& c) -> Answer { return json_of(commands::allow_images(*c.st->db, TOVREL_TRY(c.args.text("email")))); }},
    {"cancel_send", false, true,
     [](Call& c) -> Answer {
       // Two steps can fail here, reading id and cancelling; draft_json only sees the draft when
       // both succeeded.
       return commands::draft_json(TOVREL_TRY(commands::cancel_send(*c.st->db, TOVREL_TRY(c.args.integer("id")))));
     }},
    {"changelog", true, false, [](Call&) -> Answer { return commands::changelog(); }},
    {"check_update", false, false,
     [](Call& c) -> Answer { return commands::check_update(*TOVREL_TRY(updater_of(c))); }},
    {"complete_messages", false, true,
     [](Call& c) -> Answer { return commands::complete_messages(*c.st->db, TOVREL_TRY(c.args.integer_list("ids"))); }},
    {"create_label", false, true,
     [](Call& c) -> Answer {
       // Read in statements of their own because C++ leaves the order of a call's arguments open.
       // This way a bad account is always reported before a bad name.
       auto account = TOVREL_TRY(c.args.integer("account"));
       auto name = TOVREL_TRY(c.args.text("name"));
       return ordered_json(TOVREL_TRY(commands::create_label(*c.st->db, c.st->engines, account, name)));
     }},
    {"delete_account", false, true,
     [](Call& c) -> Answer {
       return null_on_success(
           commands::delete_account(*c.st->db, c.st->engines, c.st->app, TOVREL_TRY(c.args.integer("id"))));
     }},
    {"delete_draft", false, true,
     [](Call& c) -> Answer {
       return null_on_success(commands::delete_draft(*c.st->db, TOVREL_TRY(c.args.integer("id"))));
     }},
    {"delete_template", false, true,
     [](Call& c) -> Answer {
       return null_on_success(commands::delete_template(*c.st->db, TOVREL_TRY(c.args.integer("id"))));
     }},
    {"detect_provider", false, false,
     [](Call& c) -> Answer { return commands::detect_provider(TOVREL_TRY(c.args.text("email"))); }},
    {"empty_trash", false, true,
     [](Call& c) -> Answer {
       return null_on_success(
           commands::empty_trash(*c.st->db, c.st->engines, TOVREL_TRY(c.args.optional_integer("acc"))));
     }},
    {"export_settings", false, true,
     [](Call& c) -> Answer {
       // Taken before the call so that this flag's error comes ahead of the passphrase's.
       const bool include = TOVREL_TRY(c.args.flag("includeCredentials"));
       return commands::export_settings(*c.st->db, include, TOVREL_TRY(c.args.text("passphrase")));
     }},
    {"file_info", true, false,
     [](Call& c) -> Answer { return commands::file_info(TOVREL_TRY(c.args.text_list("paths"))); }},
    {"forward_attachments", false, true,
     [](Call& c) -> Answer { return commands::forward_attachments(*c.st->db, TOVREL_TRY(c.args.text("conv"))); }},
    {"free_space", false, true, [](Call& c) -> Answer { return commands::free_space(*c.st->db); }},
    {"get_accounts", false, true, [](Call& c) -> Answer { return commands::get_accounts(*c.st->db_reader); }},
    {"get_autostart", true, false, [](Call&) -> Answer { return ordered_json(commands::get_autostart_answer()); }},
    {"get_counts", false, true,
     [](Call& c) -> Answer {
       // A missing account is not an error here: the empty optional is passed on to the command.
       return commands::get_counts(*c.st->db_reader, TOVREL_TRY(c.args.optional_integer("account")));
     }},
    {"get_draft", false, true,
     [](Call& c) -> Answer {
       return commands::draft_json(TOVREL_TRY(commands::get_draft(*c.st->db_reader, TOVREL_TRY(c.args.integer("id")))));
     }},
    {"get_folders", false, true,
     [](Call& c) -> Answer { return commands::get_folders(*c.st->db_reader, TOVREL_TRY(c.args.integer("account"))); }},
    {"get_outbox", false, true,
     [](Call& c) -> Answer { return commands::get_outbox(*c.st->db_reader, TOVREL_TRY(c.args.integer("id"))); }},
    // The two read the store through the reader connection, whose lock a long read (the counts
    // of a large store) may hold: they run on a worker, so that the window never waits for it.
    {"get_prefs", false, true, [](Call& c) -> Answer { return ordered_json(commands::get_prefs(*c.st->db_reader)); }},
    {"get_status", false, true,
     [](Call& c) -> Answer { return commands::get_status(*c.st->db_reader, c.st->engines); }},
    {"get_thread", false, true,
     [](Call& c) -> Answer { return commands::get_thread(*c.st->db_reader, TOVREL_TRY(c.args.text("conv"))); }},
    {"import_settings", false, true,
     [](Call& c) -> Answer {
       return commands::import_settings(*c.st->db, c.st->engines, c.st->app, TOVREL_TRY(c.args.text("passphrase")));
     }},
    {"install_update", true, false,
     [](Call& c) -> Answer { return commands::install_update(*TOVREL_TRY(updater_of(c))); }},
    {"list_conversations", false, true,
     [](Call& c) -> Answer {
       // As in act, the braced list fixes the order in which the arguments are checked: view,
       // account, query, limit.
       commands::ListRequest request{TOVREL_TRY(c.args.text("view")), TOVREL_TRY(c.args.optional_integer("account")),
                                     TOVREL_TRY(c.args.text("query")), TOVREL_TRY(c.args.optional_count("limit"))};
       return commands::list_conversations(*c.st->db_reader, c.st->list_ahead, request, unix_time_now());
     }},
    {"list_templates", false, true, [](Call& c) -> Answer { return commands::list_templates(*c.st->db_reader); }},
    {"message_html", false, true,
     [](Call& c) -> Answer { return commands::message_html(*c.st->db, TOVREL_TRY(c.args.integer("id"))); }},
    {"oauth_available", true, false, [](Call&) -> Answer { return commands::oauth_available(); }},
    {"oauth_sign_in", false, false,
     [](Call& c) -> Answer { return commands::oauth_sign_in(TOVREL_TRY(c.args.text("provider"))); }},
    {"open_attachment", false, true,
     [](Call& c) -> Answer {
       // msgId, index and save are checked in that order, and nothing is opened unless all three
       // can be read.
       const std::int64_t id = TOVREL_TRY(c.args.integer("msgId"));
       const std::uint64_t index = TOVREL_TRY(c.args.count("index"));
       return commands::open_attachment(*c.st->db, id, index, TOVREL_TRY(c.args.flag("save")));
     }},
    {"open_url", false, false,
     [](Call& c) -> Answer { return null_on_success(commands::open_url(TOVREL_TRY(c.args.text("url")))); }},
    {"pick_files", false, false, [](Call&) -> Answer { return commands::pick_files(); }},
    {"pick_image", false, false, [](Call&) -> Answer { return commands::pick_image(); }},
    {"refresh", true, true,
     [](Call& c) -> Answer {
       // The page gets null as soon as this call returns, so the answer says nothing about how the
       // refresh went.
       commands::refresh(c.st->engines, *c.st->outbox_wake);
       return nullptr;
     }},
    {"reorder_accounts", false, true,
     [](Call& c) -> Answer {
       return null_on_success(commands::reorder_accounts(*c.st->db, TOVREL_TRY(c.args.integer_list("ids"))));
     }},
    {"report_log", false, false,
     [](Call&) -> Answer {
       auto file = TOVREL_TRY(commands::report_log());
       // Having no file is a valid outcome and gives null; only a failed report_log rejects the
       // call.
       return file ? commands::file_att_json(*file) : ordered_json(nullptr);
     }},
    {"save_account", false, true,
     [](Call& c) -> Answer {
       auto account = TOVREL_TRY(c.args.account("account"));
       auto password = TOVREL_TRY(c.args.optional_text("password"));
       return ordered_json(TOVREL_TRY(commands::save_account(*c.st->db, c.st->engines, account, password)));
     }},
    {"save_draft", false, true,
     [](Call& c) -> Answer {
       // record hands the JSON value to the reader function given here, so the draft's own rules
       // stay in the drafts layer. send_message uses the same reader, and both therefore accept
       // the same shape.
       auto draft = TOVREL_TRY(c.args.record("draft", drafts::read_draft_value));
       return ordered_json(TOVREL_TRY(commands::save_draft(*c.st->db, c.st->engines, draft)));
     }},
    {"save_template", false, true,
     [](Call& c) -> Answer {
       return commands::save_template(*c.st->db, TOVREL_TRY(c.args.record("template", commands::read_template)));
     }},
    {"send_message", false, true,
     [](Call& c) -> Answer {
       // The draft is read before the delay, and the command runs only when both are valid, so a
       // bad delay sends nothing.
       auto draft = TOVREL_TRY(c.args.record("draft", drafts::read_draft_value));
       auto delay = TOVREL_TRY(c.args.integer("delay"));
       return ordered_json(TOVREL_TRY(commands::send_message(*c.st->db, *c.st->outbox_wake, draft, delay)));
     }},
    {"send_now", false, true,
     [](Call& c) -> Answer {
       return null_on_success(commands::send_now(*c.st->db, *c.st->outbox_wake, TOVREL_TRY(c.args.integer("id"))));
     }},
    {"server_search", false, true,
     [](Call& c) -> Answer { return commands::server_search(*c.st->db, c.st->app, TOVREL_TRY(c.args.text("query"))); }},
    {"set_autostart", false, false,
     [](Call& c) -> Answer { return json_of(commands::set_autostart(TOVREL_TRY(c.args.flag("on")))); }},
    {"set_prefs", false, true,
     [](Call& c) -> Answer { return json_of(commands::set_prefs(*c.st->db, TOVREL_TRY(c.args.value("prefs")))); }},
    {"storage_info", false, true, [](Call& c) -> Answer { return commands::storage_info(*c.st->db_reader); }},
    {"suggest_contacts", false, true,
     [](Call& c) -> Answer {
       return commands::suggest_contacts(*c.st->db_reader, c.st->contacts_stale, TOVREL_TRY(c.args.text("q")));
     }},
    {"test_account", false, false,
     [](Call& c) -> Answer {
       auto account = TOVREL_TRY(c.args.account("account"));
       auto failure = commands::test_account(account, TOVREL_TRY(c.args.text("password")));
       // The sense is the reverse of a Result: a value in failure is the error text, and an empty
       // one means the test passed.
       if (failure) return std::unexpected(Error::make(*failure));
       return nullptr;
     }},
    {"test_notification", true, true,
     [](Call& c) -> Answer {
       commands::test_notification(c.st->app.get());
       return nullptr;
     }},
    {"undo", false, true,
     [](Call& c) -> Answer {
       return null_on_success(commands::undo(*c.st->db, c.st->engines, TOVREL_TRY(c.args.text("batch"))));
     }},
    {"update_info", true, false, [](Call& c) -> Answer { return commands::update_info(*TOVREL_TRY(updater_of(c))); }},
};

// A name out of order would make the search miss it, so the build refuses such a table.
static_assert(std::ranges::is_sorted(kCommands, std::less<>{}, &Command::name), "keep kCommands sorted by name");
// The sort check alone accepts equal neighbours. In a sorted table equal names stand side by side,
// so comparing neighbours finds every duplicate, and reaching the end means there is none.
static_assert(std::ranges::adjacent_find(kCommands, std::ranges::equal_to{}, &Command::name) == std::end(kCommands),
              "a command name stands twice in kCommands");

const Command* find_command(std::string_view name) {
  // Finds the first entry whose name is not less than the one wanted. For "get" that is
  // "get_accounts", which differs, so the result is nullptr. A name sorting after "update_info"
  // gives the end, which has to be ruled out before at is dereferenced.
  const auto* at = std::ranges::lower_bound(kCommands, name, std::less<>{}, &Command::name);
  return at != std::end(kCommands) && at->name == name ? at : nullptr;
}

// Settles the reply exactly once, by either resolve or reject. The result is taken by value
// because reading the answer's text uses it up.
void answer(platform::CommandReply& reply, Answer result) {
  if (result) {
    reply.resolve(std::move(*result).text());
  } else {
    reply.reject(error_text(result.error()));
  }
}

// Reads the arguments and runs the handler; on whichever thread the command belongs to.
void run_command(const Command& command, std::string_view args_json, std::shared_ptr<AppState> state,
                 std::shared_ptr<updater::UpdaterState> updater, platform::CommandReply& reply) {
  // Parsing comes before the state check, so malformed JSON is reported as such even when the
  // state is absent too.
  auto parsed = parse_json_strict(args_json);
  if (!parsed) {
    reply.reject(fmt::format("invalid arguments for command `{}`: {}", command.name, error_text(parsed.error())));
    return;
  }
  // This check is what lets the handlers dereference st; it has to stay ahead of command.run.
  if (command.needs_state && state == nullptr) {
    reply.reject(fmt::format("state not managed for field `st` on command `{}`", command.name));
    return;
  }
  const CommandArgs args(command.name, *parsed);
  // The call takes over this thread's shares of the state and the updater, and both live until the
  // handler has returned and the reply is settled.
  Call call{args, std::move(state), std::move(updater)};
  answer(reply, command.run(call));
}

}  // namespace

std::vector<CommandInfo> command_table() {
  std::vector<CommandInfo> out;
  // The names are views of string literals in the static table, so they stay valid after the
  // vector is gone.
  for (const Command& c : kCommands) out.push_back({c.name, c.main_thread});
  return out;
}

bool invoke_dispatch(const ShellState& shell_state, const std::string& name, std::string_view args_json,
                     std::shared_ptr<platform::CommandReply> reply) {
  // The lookup comes before the queue, so an unknown name gets false at once, even during the
  // setup, and its reply is left unsettled for the caller.
  const Command* command = find_command(name);
  if (command == nullptr) return false;
  if (shell_state.waiting != nullptr) {
    // The arguments arrive as a view that may end with this call, so the queue stores a copy.
    shell_state.waiting->calls.push_back({name, std::string(args_json), std::move(reply)});
    return true;
  }
  // Copies made on the main thread, so a worker never reads shell_state and its shares keep both
  // objects alive until the command is done.
  std::shared_ptr<AppState> state = shell_state.app;
  std::shared_ptr<updater::UpdaterState> updater = shell_state.updater;
  if (command->main_thread) {
    run_command(*command, args_json, std::move(state), std::move(updater), *reply);
    return true;
  }
  // The closure owns the argument text and the reply, since this function returns before the
  // worker is finished. The bare command pointer is fine because it points into the static table.
  run_on_worker([command, args = std::string(args_json), state = std::move(state), updater = std::move(updater),
                 reply = std::move(reply)] { run_command(*command, args, state, updater, *reply); });
  return true;
}

void release_waiting_calls(ShellState& state, const Error* failure) {
  // The queue is detached before the loop. If waiting were still set, invoke_dispatch would append
  // each call to the very list being walked instead of running it.
  const std::shared_ptr<WaitingCalls> waiting = std::move(state.waiting);
  state.waiting = nullptr;
  // Without a queue there is nothing to release, so a second call has no effect.
  if (waiting == nullptr) return;
  for (WaitingCalls::Call& call : waiting->calls) {
    if (failure != nullptr) {
      call.reply->reject(error_text(*failure));
    } else {
      // The result can be ignored, since invoke_dispatch queues a call only after finding its
      // name. Main-thread commands finish here one after another; the others are handed to the
      // pool in this order but may finish in a different one.
      invoke_dispatch(state, call.command, call.args, std::move(call.reply));
    }
  }
}

}  // namespace tovrel
