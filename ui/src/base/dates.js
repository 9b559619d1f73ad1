// Date texts of the page, local time, British English (24-hour clock): the helpers DAY,
// startOfDay, hm, wd and fullDate, and the list's timeLabel, dayGroup and snoozeText.
// Back-end times are Unix seconds; `nowMs` is the page clock's milliseconds (clock.js).

export const DAY = 86400000;

const LOCALE = "en-GB";
const weekdayShort = new Intl.DateTimeFormat(LOCALE, { weekday: "short" });
const monthShort = new Intl.DateTimeFormat(LOCALE, { month: "short" });
const monthLong = new Intl.DateTimeFormat(LOCALE, { month: "long" });

const two = (n) => String(n).padStart(2, "0");

// Local midnight of the day of `d` (a Date or milliseconds), in milliseconds.
export function startOfDay(d) {
  const x = new Date(d);
  return new Date(x.getFullYear(), x.getMonth(), x.getDate()).getTime();
}

export const hm = (d) => {
  const x = new Date(d);
  return two(x.getHours()) + ":" + two(x.getMinutes());
};
export const wd = (d) => weekdayShort.format(new Date(d));
const dayMonth = (x) => x.getDate() + " " + monthShort.format(x);

// "Sun 3 Mar 2024, 09:05"
export function fullDate(sec) {
  const x = new Date(sec * 1000);
  return wd(x) + " " + dayMonth(x) + " " + x.getFullYear() + ", " + hm(x);
}

// Calendar days from the day of `from` to the day of `to`. The two local midnights lie a
// whole number of days apart except across a clock change, where the hour gained or lost is
// rounded away: a date one week back must never read as this week's weekday.
const daysBetween = (from, to) => Math.round((startOfDay(to) - startOfDay(from)) / DAY);

export function timeLabel(sec, nowMs) {
  const x = new Date(sec * 1000);
  const back = daysBetween(x, nowMs);
  if (back <= 0) return hm(x);
  if (back < 7) return wd(x) + " " + hm(x);
  const year = new Date(nowMs).getFullYear();
  return dayMonth(x) + (x.getFullYear() !== year ? " " + x.getFullYear() : "");
}

export function dayGroup(sec, nowMs) {
  const x = new Date(sec * 1000);
  const today = new Date(nowMs);
  const back = daysBetween(x, nowMs);
  if (back <= 0) return "Today";
  if (back === 1) return "Yesterday";
  const sinceMonday = (today.getDay() + 6) % 7;
  if (back <= sinceMonday) return "Earlier this week";
  if (back <= sinceMonday + 7) return "Last week";
  if (x.getMonth() === today.getMonth() && x.getFullYear() === today.getFullYear()) return "Earlier this month";
  return monthLong.format(x) + (x.getFullYear() !== today.getFullYear() ? " " + x.getFullYear() : "");
}

// The snooze time of a row (Unix seconds as text); any other text is shown as it is.
export function snoozeText(text, nowMs) {
  const value = text === undefined || text === null ? "" : String(text);
  const sec = Number(value);
  if (value.trim() === "" || !Number.isFinite(sec) || sec === 0) return value;
  const x = new Date(sec * 1000);
  const ahead = daysBetween(nowMs, x);
  if (ahead === 0) return "Today, " + hm(x);
  if (ahead === 1) return "Tomorrow, " + hm(x);
  return wd(x) + " " + dayMonth(x) + ", " + hm(x);
}
