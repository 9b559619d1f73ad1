#include "imap/session/imap_error.h"

#include <fmt/format.h>

namespace tovrel::imap {

std::string rendered_answer(const mailimap* session) {
  if (session->imap_response == nullptr) return "";
  std::string code;
  if (const mailimap_response_info* info = session->imap_response_info) {
    if (info->rsp_atom != nullptr) {
      code = info->rsp_atom;
      if (info->rsp_value != nullptr && *info->rsp_value != '\0') code += fmt::format(" {}", info->rsp_value);
    } else if (info->rsp_alert != nullptr) {
      code = "ALERT";
    } else if (info->rsp_trycreate) {
      code = "TRYCREATE";
    }
  }
  const std::string text = session->imap_response;
  return code.empty() ? text : fmt::format("[{}] {}", code, text);
}

Error imap_failure(const mailimap* session, int code, const net::Transport& transport) {
  switch (code) {
    case MAILIMAP_ERROR_STREAM:
      return transport.last_error() ? *transport.last_error() : Error::connection("connection lost");
    case MAILIMAP_ERROR_FATAL:
      return Error::connection(fmt::format("the server closed the connection: {}", rendered_answer(session)));
    case MAILIMAP_ERROR_MEMORY:
      return Error::make("out of memory");
    case MAILIMAP_ERROR_BAD_STATE:
      return Error::make("command not allowed in this state of the connection");
    default:
      break;
  }
  // A connection that ended in the middle of an answer often reaches libetpan's parser first.
  if (transport.peer_closed() && session->imap_response == nullptr) return Error::connection("connection lost");
  if (session->imap_response != nullptr) {
    // libetpan turns a tagged BAD into MAILIMAP_ERROR_PROTOCOL and a tagged NO into the
    // command's own error code; in both cases it kept the answer's text.
    const char* kind = code == MAILIMAP_ERROR_PROTOCOL ? "bad response: " : "no response: ";
    return Error::make(kind + rendered_answer(session));
  }
  if (code == MAILIMAP_ERROR_PARSE || code == MAILIMAP_ERROR_PROTOCOL)
    return Error::make("unexpected answer from the server");
  return Error::make(fmt::format("IMAP error {}", code));
}

}  // namespace tovrel::imap
