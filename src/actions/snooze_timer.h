// The snooze wake-up timer: one background task that brings due snoozed conversations back to
// the top of their lists, unread, and wakes their engines.
#pragma once

#include <cstdint>
#include <memory>
#include <stop_token>

#include "db/handle.h"
#include "engine/registry.h"
#include "lib/clock.h"
#include "lib/task_clock.h"
#include "platform/app_handle.h"

namespace tovrel::actions {

// One pass, as one transaction under the write lock: every due conversation loses its snooze,
// gets bumped_at = now and its newest received message unread (with its `flag` op, batch
// "snooze-{seconds}"). A failure rolls the whole pass back and is logged, so no conversation is
// woken without being marked unread; the next pass tries again. After the lock is released the
// engines are woken and `mail-changed` is sent once when anything woke. `now` (Unix seconds)
// decides what is due and is the new bumped_at. Answers the number woken.
std::size_t snooze_pass(db::DbHandle& db, engine::Registry& engines, const platform::AppSlot& app,
                        std::int64_t now = unix_time_now());

// A pass at once, then one pass 20 seconds after each pass ends, until stopped. `clock` gives
// each pass its time and the wait between passes.
void snooze_timer_task(std::shared_ptr<db::DbHandle> db, engine::Registry& engines, const platform::AppSlot& app,
                       std::stop_token stop, std::shared_ptr<TaskClock> clock = system_task_clock());

}  // namespace tovrel::actions
