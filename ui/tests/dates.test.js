// The list's date texts as tables, against a fixed clock in local time. CTest runs them in
// America/New_York, whose clocks changed on 10 March 2024, inside the weeks these tables use.
import { test } from "node:test";
import assert from "node:assert/strict";
import { dayGroup, fullDate, hm, snoozeText, startOfDay, timeLabel } from "../src/base/dates.js";

const at = (y, m, d, h = 12, min = 0) => new Date(y, m - 1, d, h, min).getTime();
const sec = (ms) => Math.floor(ms / 1000);

test("dayGroup counts whole days back from the local midnight", () => {
  const wednesday = at(2024, 3, 13, 10); // Wed 13 Mar 2024
  const monday = at(2024, 3, 11, 9);
  const cases = [
    [wednesday, at(2024, 3, 13, 0, 1), "Today"],
    [wednesday, at(2024, 3, 13, 23, 59), "Today"],
    [wednesday, at(2024, 3, 14, 8), "Today"], // later than today
    [wednesday, at(2024, 3, 12, 23, 59), "Yesterday"],
    [wednesday, at(2024, 3, 11, 1), "Earlier this week"], // Monday
    [wednesday, at(2024, 3, 10), "Last week"], // Sunday
    [wednesday, at(2024, 3, 4), "Last week"], // Monday a week ago
    [wednesday, at(2024, 3, 3), "Earlier this month"],
    [wednesday, at(2024, 2, 28), "February"],
    [wednesday, at(2023, 12, 31), "December 2023"],
    [monday, at(2024, 3, 10), "Yesterday"], // on a Monday, Sunday
    [monday, at(2024, 3, 9), "Last week"], // and the Saturday before
    [monday, at(2024, 3, 4), "Last week"],
    [monday, at(2024, 3, 3), "Earlier this month"],
  ];
  for (const [now, date, want] of cases) assert.equal(dayGroup(sec(date), now), want, new Date(date).toString());
});

test("timeLabel shows the time today, the weekday within a week, else the day", () => {
  const now = at(2024, 3, 13, 10);
  const cases = [
    [at(2024, 3, 13, 9, 5), "09:05"],
    [at(2024, 3, 14, 7, 0), "07:00"],
    [at(2024, 3, 12, 23, 59), "Tue 23:59"],
    [at(2024, 3, 7, 8, 30), "Thu 08:30"],
    [at(2024, 3, 6, 8, 30), "6 Mar"], // a week back, also across a clock change (America/New_York: 10 Mar)
    [at(2023, 3, 3, 8, 30), "3 Mar 2023"],
  ];
  for (const [date, want] of cases) assert.equal(timeLabel(sec(date), now), want);
});

test("snoozeText reads Unix seconds forward and passes other texts through", () => {
  const now = at(2024, 3, 13, 10);
  const cases = [
    [String(sec(at(2024, 3, 13, 18))), "Today, 18:00"],
    [String(sec(at(2024, 3, 14, 8))), "Tomorrow, 08:00"],
    [String(sec(at(2024, 3, 18, 8))), "Mon 18 Mar, 08:00"],
    ["next week", "next week"],
    ["0", "0"],
    ["", ""],
    [undefined, ""],
  ];
  for (const [text, want] of cases) assert.equal(snoozeText(text, now), want, String(text));
});

test("fullDate, hm and startOfDay", () => {
  assert.equal(fullDate(sec(at(2024, 3, 3, 9, 5))), "Sun 3 Mar 2024, 09:05");
  assert.equal(hm(at(2024, 1, 1, 0, 7)), "00:07");
  assert.equal(startOfDay(at(2024, 3, 13, 17, 45)), at(2024, 3, 13, 0, 0));
});
