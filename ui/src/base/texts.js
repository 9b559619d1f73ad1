// Texts the page derives from its state (no DOM): the status bar's line and the parts of a
// tooltip.
import { fmtCount } from "./dom.js";

// What the bar says: { cls, icon, text, fixAcc } (no DOM).
export function statusLine(info, accounts) {
  const list = info.accounts || [];
  let line = { cls: "ok", icon: "check", text: "All accounts synced", fixAcc: null };
  const first = (state) => list.find((s) => s.state === state);
  const name = (id) => (accounts.find((a) => a.id === id) || {}).name || "Account";
  if (accounts.length === 0) line.text = "No accounts yet";
  else if (first("error")) {
    const s = first("error");
    line = { cls: "error", icon: "alert", text: s.message || name(s.acc) + " needs a new sign-in", fixAcc: s.acc };
  } else if (first("progress")) {
    const s = first("progress");
    const p = s.total ? Math.round((s.done * 100) / s.total) : 0;
    line = {
      cls: "progress",
      icon: "refresh",
      text: `${s.message} · ${fmtCount(s.done)} of ${fmtCount(s.total)} messages · ${p}%`,
      fixAcc: null,
      p,
    };
  } else if (first("syncing")) {
    line = {
      cls: "syncing",
      icon: "refresh",
      text: first("syncing").message || "Checking for new mail…",
      fixAcc: null,
    };
  } else if (first("offline")) {
    line = { cls: "offline", icon: "alert", text: "Offline · changes are sent when you reconnect", fixAcc: null };
  }
  const waiting = (info.pendingOps || 0) + (info.outbox || 0);
  if (line.cls !== "ok" && waiting > 0) line.text += ` · ${fmtCount(waiting)} waiting`;
  return line;
}

// "Mark as done (E)" -> { text: "Mark as done", key: "E" }; the key part is 1 to 10
// characters in parentheses, holding no parenthesis, at the very end.
export function tipParts(label) {
  const m = /^([\s\S]*?)\s*\(([^()]{1,10})\)$/.exec(String(label || ""));
  return m ? { text: m[1], key: m[2] } : { text: String(label || ""), key: "" };
}
