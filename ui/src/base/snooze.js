// The snooze presets for a moment of the page's clock (no DOM): each a local date and time
// with seconds and milliseconds zero, as milliseconds.
import { now } from "./clock.js";
import { hm, wd } from "./dates.js";

const HOUR = 3600000;

const at = (base, addDays, hour) =>
  new Date(base.getFullYear(), base.getMonth(), base.getDate() + addDays, hour, 0, 0, 0).getTime();

export function presets(nowMs) {
  const d = new Date(nowMs);
  const day = d.getDay(); // 0 Sunday .. 6 Saturday
  const out = [];
  if (d.getHours() < 17) out.push({ label: "Later today", at: at(d, 0, 18) });
  else out.push({ label: "Later tonight", at: Math.ceil((nowMs + 3 * HOUR) / HOUR) * HOUR });
  out.push({ label: "Tomorrow", at: at(d, 1, 8) });
  if (day >= 1 && day <= 5) out.push({ label: "This weekend", at: at(d, 6 - day, 9) });
  out.push({ label: "Next week", at: at(d, (8 - day) % 7 || 7, 8) });
  return out;
}

// The picker's time: the local date ("2024-03-14") and time ("08:00") as milliseconds, or
// null when they make no valid time or it lies before `nowMs`.
export function pickedTime(date, time, nowMs) {
  const m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(String(date || ""));
  const t = /^(\d{2}):(\d{2})$/.exec(String(time || ""));
  if (!m || !t) return null;
  const when = new Date(Number(m[1]), Number(m[2]) - 1, Number(m[3]), Number(t[1]), Number(t[2]), 0, 0);
  const ms = when.getTime();
  if (!Number.isFinite(ms) || when.getDate() !== Number(m[3]) || ms < nowMs) return null;
  return ms;
}

// A local date as the date field writes it.
export function dateField(ms) {
  const x = new Date(ms);
  return x.getFullYear() + "-" + String(x.getMonth() + 1).padStart(2, "0") + "-" + String(x.getDate()).padStart(2, "0");
}

// The snooze menu's buttons for the page clock's present moment: the text ("Later today Tue
// 18:00") and the Unix seconds each one carries.
export const presetButtons = () =>
  presets(now()).map((p) => ({ text: p.label + " " + wd(p.at) + " " + hm(p.at), sec: Math.floor(p.at / 1000) }));
