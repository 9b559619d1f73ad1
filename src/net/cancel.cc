/*
 * Keeps one descriptor per thread; scopes nest, each restoring the one before it.
 */
#include "net/cancel.h"

namespace tovrel::net {
namespace {

thread_local int t_cancel_fd = -1;

}  // namespace

CancelScope::CancelScope(int fd) : previous_(t_cancel_fd) { t_cancel_fd = fd; }
CancelScope::~CancelScope() { t_cancel_fd = previous_; }

int cancel_fd() { return t_cancel_fd; }

}  // namespace tovrel::net
