// The snooze menu's presets over the page's clock, set by the test (clock.js), in local time.
import { test } from "node:test";
import assert from "node:assert/strict";
import { setClock } from "../src/base/clock.js";
import { pickedTime, presetButtons } from "../src/base/snooze.js";

const at = (y, m, d, h, min = 0, s = 0) => new Date(y, m - 1, d, h, min, s).getTime();

test("the presets follow the hour and the weekday of the clock", () => {
  const cases = [
    // Thu 14 Mar 2024, a minute before five
    [
      at(2024, 3, 14, 16, 59, 30),
      ["Later today Thu 18:00", "Tomorrow Fri 08:00", "This weekend Sat 09:00", "Next week Mon 08:00"],
      [at(2024, 3, 14, 18), at(2024, 3, 15, 8), at(2024, 3, 16, 9), at(2024, 3, 18, 8)],
    ],
    // five o'clock: three hours on, up to the whole hour
    [
      at(2024, 3, 14, 17, 0, 0),
      ["Later tonight Thu 20:00", "Tomorrow Fri 08:00", "This weekend Sat 09:00", "Next week Mon 08:00"],
      [at(2024, 3, 14, 20), at(2024, 3, 15, 8), at(2024, 3, 16, 9), at(2024, 3, 18, 8)],
    ],
    [
      at(2024, 3, 14, 17, 20),
      ["Later tonight Thu 21:00", "Tomorrow Fri 08:00", "This weekend Sat 09:00", "Next week Mon 08:00"],
      [at(2024, 3, 14, 21), at(2024, 3, 15, 8), at(2024, 3, 16, 9), at(2024, 3, 18, 8)],
    ],
    // late on a Friday: tonight lies past midnight
    [
      at(2024, 3, 15, 22, 30),
      ["Later tonight Sat 02:00", "Tomorrow Sat 08:00", "This weekend Sat 09:00", "Next week Mon 08:00"],
      [at(2024, 3, 16, 2), at(2024, 3, 16, 8), at(2024, 3, 16, 9), at(2024, 3, 18, 8)],
    ],
    // the weekend offers no weekend
    [
      at(2024, 3, 16, 10),
      ["Later today Sat 18:00", "Tomorrow Sun 08:00", "Next week Mon 08:00"],
      [at(2024, 3, 16, 18), at(2024, 3, 17, 8), at(2024, 3, 18, 8)],
    ],
    [
      at(2024, 3, 17, 10),
      ["Later today Sun 18:00", "Tomorrow Mon 08:00", "Next week Mon 08:00"],
      [at(2024, 3, 17, 18), at(2024, 3, 18, 8), at(2024, 3, 18, 8)],
    ],
    // on a Monday next week is a week ahead
    [
      at(2024, 3, 18, 9),
      ["Later today Mon 18:00", "Tomorrow Tue 08:00", "This weekend Sat 09:00", "Next week Mon 08:00"],
      [at(2024, 3, 18, 18), at(2024, 3, 19, 8), at(2024, 3, 23, 9), at(2024, 3, 25, 8)],
    ],
    // across the clock change of 10 March 2024 (America/New_York in CTest)
    [
      at(2024, 3, 9, 12),
      ["Later today Sat 18:00", "Tomorrow Sun 08:00", "Next week Mon 08:00"],
      [at(2024, 3, 9, 18), at(2024, 3, 10, 8), at(2024, 3, 11, 8)],
    ],
  ];
  try {
    for (const [now, texts, times] of cases) {
      setClock({ now: () => now });
      const got = presetButtons();
      assert.deepEqual(
        got.map((b) => b.text),
        texts,
        new Date(now).toString(),
      );
      assert.deepEqual(
        got.map((b) => b.sec),
        times.map((t) => t / 1000),
        new Date(now).toString(),
      );
    }
  } finally {
    setClock(null);
  }
});

test("the picker refuses a time that is not valid or lies in the past", () => {
  const now = at(2024, 3, 14, 12, 0, 30);
  const cases = [
    ["2024-03-14", "12:01", at(2024, 3, 14, 12, 1)],
    ["2024-03-15", "08:00", at(2024, 3, 15, 8)],
    ["2024-03-14", "11:59", null], // a minute ago
    ["2024-02-30", "08:00", null],
    ["", "08:00", null],
    ["2024-03-15", "", null],
  ];
  for (const [date, time, want] of cases) assert.equal(pickedTime(date, time, now), want, date + " " + time);
});
