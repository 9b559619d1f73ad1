// How a failed libetpan call reads as an Error, and which errors mean the connection is gone.
//
// The texts are the IMAP client's own: a NO answer reads "no response: " and a BAD answer
// "bad response: ", each followed by the server's answer as "[CODE] text" (the response code
// only when it has one); a lost connection "connection lost" (the peer closed) or the OS or TLS
// error; a BYE "the server closed the connection: text"; an answer libetpan could not parse
// "unexpected answer from the server". Only the stream failures and BYE are connection errors.
#pragma once

#include <libetpan/libetpan.h>

#include "lib/error.h"
#include "net/transport.h"

namespace tovrel::imap {

// The server's last answer as the client shows it: "[AUTHENTICATIONFAILED] Authentication
// failed." Empty when no answer was read.
std::string rendered_answer(const mailimap* session);

// The error of a libetpan call that returned `code` (not MAILIMAP_NO_ERROR). The caller
// cleared session->imap_response before the call, so a set one belongs to this command.
Error imap_failure(const mailimap* session, int code, const net::Transport& transport);

// The status word (OK, NO, BAD) of a parsed tagged answer.
inline int tagged_status(const mailimap_response& r) {
  return r.rsp_resp_done->rsp_data.rsp_tagged->rsp_cond_state->rsp_type;
}

// Whether the server answered the command with NO or BAD: it refused this one command and the
// session goes on.
inline bool is_refusal(const Error& error) {
  return !error.is_connection() &&
         (error.message().starts_with("no response: ") || error.message().starts_with("bad response: "));
}

// Whether the error is the IMAP client's I/O error, its "connection lost" error or a bare OS
// I/O error; false for NO or BAD answers, parse errors, our own time limits and sign-in errors.
inline bool is_connection_error(const Error& error) { return error.is_connection(); }

}  // namespace tovrel::imap
