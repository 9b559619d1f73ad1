// The status bar: one line on how the accounts are syncing, from get_status and the status
// event, and at its left the offer of a downloaded update or of the running version's notes.
// The bar's two slots are replaced only when their markup changed, since status events come
// many times a second. Also What's new (the m-news overlay), installing an update and the
// problem report. Renders on "status", "update" and "accounts". Runs savePrefs and compose.
// Commands: install_update, report_log.
import { invoke } from "../base/bridge.js";
import { $, errText, html, setHtml } from "../base/dom.js";
import { statusLine } from "../base/texts.js";
import { ic, wordMark } from "../base/icons.js";
import { now } from "../base/clock.js";
import { baseVersion, newsPending as pendingOf, reportLines, systemOf } from "../base/settings_rows.js";
import { drawn } from "../model/hub.js";
import { SUPPORT_ADDRESS } from "../base/support.js";
import { run } from "../base/commands.js";
import { S } from "../model/state.js";
import { setPrefs } from "../model/prefs.js";
import { openModal, toast } from "../parts/overlays.js";

const slotText = new WeakMap();
function fill(el, markup) {
  if (slotText.get(el) === markup.text) return;
  slotText.set(el, markup.text);
  setHtml(el, markup);
}

export const newsPending = () => pendingOf(S.prefs, S.appVersion, S.accounts, S.news, now());

function offer(cls) {
  if (cls === "error") return html``;
  if (S.upd && S.upd.ready) {
    return html`${"Tovrel " + S.upd.ready + " is ready · "}<button class="slink" data-do="update" title="Install the update and restart Tovrel">Restart to update</button>`;
  }
  if (newsPending()) {
    return html`${"Updated to Tovrel " + baseVersion(S.appVersion) + " · "}<button class="slink" data-do="news" title="See what's new in this version">See what's new</button>`;
  }
  return html``;
}

export function renderStatus() {
  const bar = $("#sbar");
  const line = statusLine(S.statusInfo, S.accounts);
  for (const c of ["ok", "syncing", "progress", "offline", "error"]) bar.classList.toggle(c, c === line.cls);
  const icon =
    line.cls === "ok" && S.accounts.length
      ? html`<span class="okdot"></span>`
      : html`<span class="sicon">${ic(line.icon, 14)}</span>`;
  const track =
    line.cls === "progress" ? html`<span class="track"><span class="fill" style="width:${line.p}%"></span></span>` : "";
  const main =
    line.fixAcc !== null
      ? html`<button class="sbtn" data-do="fixacc" data-acc="${line.fixAcc}" title="Fix sign-in">${icon}<span>${line.text}</span></button>${track}`
      : html`<button class="sbtn" data-do="refresh" title="Check for new mail">${icon}<span>${line.text}</span></button>${track}`;
  fill(bar.querySelector(".soffer"), offer(line.cls));
  fill(bar.querySelector(".smain"), main);
}

// ---- What's new ----

export function markNewsSeen() {
  const v = baseVersion(S.appVersion);
  if (!v || S.prefs.seenVersion === v) return;
  setPrefs({ seenVersion: v });
  run("savePrefs");
}

// At start-up, once the version, the notes and the accounts are known.
export function startNews() {
  const v = baseVersion(S.appVersion);
  if (!v || v === S.prefs.seenVersion) return;
  if (newsPending()) {
    if (S.prefs.newsFor !== v) {
      setPrefs({ newsFor: v, newsSince: now() });
      run("savePrefs");
    }
  } else if (S.accounts.length === 0) markNewsSeen();
}

// "**bold**" parts of a release item in bold, the rest as text.
const itemMarkup = (text) =>
  String(text)
    .split("**")
    .map((part, i) => (i % 2 ? html`<b>${part}</b>` : html`${part}`));

export function showNews(version) {
  const all = !version;
  const releases = S.news.filter((r) => r && (all || r.version === version));
  if (releases.length === 0) return;
  const running = baseVersion(S.appVersion);
  const modal = $("#m-news .modal");
  setHtml(
    modal,
    html`<div class="mhead"><h2>What's new in ${wordMark()}${all ? "" : " " + version}</h2><button class="ibtn" data-close aria-label="Close">${ic("x", 18)}</button></div><div class="mbody news">${releases.map(
      (r) =>
        html`<section>${all ? html`<h3>${r.version}${r.version === running ? html` <span class="tag">This version</span>` : ""}</h3>` : ""}<ul>${(Array.isArray(r.items) ? r.items : []).map((it) => html`<li>${itemMarkup(it)}</li>`)}</ul></section>`,
    )}</div><div class="mfoot">${!all && S.news.length >= 2 ? html`<button class="btn" data-newsall>See all versions</button>` : ""}<button class="btn primary" data-close>Got it</button></div>`,
  );
  const all_ = modal.querySelector("[data-newsall]");
  if (all_)
    all_.addEventListener(
      "click",
      drawn(() => showNews()),
    );
  modal.querySelector(".mbody").scrollTop = 0;
  openModal("m-news");
  if (all || version === running) markNewsSeen();
}

export function openRunningNews() {
  showNews(baseVersion(S.appVersion));
}

export async function installUpdate() {
  toast("Installing update…");
  try {
    await invoke("install_update");
  } catch (e) {
    toast(errText(e));
  }
}

// ---- the problem report ----

export async function reportProblem() {
  if (S.accounts.length === 0) {
    toast(
      SUPPORT_ADDRESS
        ? "Add an account first, or mail " + SUPPORT_ADDRESS + " from any mail app."
        : "Add an account first.",
    );
    return;
  }
  const lines = reportLines(S.statusInfo, S.accounts, S.appVersion, systemOf(navigator.userAgent), {
    google: "Google",
    microsoft: "Microsoft",
  });
  const body = html`<div><br></div><div><br></div><div>--</div><div>Technical details (remove anything you would rather not share):</div>${lines.map((l) => html`<div>${l}</div>`)}`;
  run("compose", {
    to: SUPPORT_ADDRESS,
    subject: "Problem report: Tovrel " + S.appVersion,
    body: body.text,
    whole: true,
  });
  try {
    const file = await invoke("report_log");
    if (file && S.comp && S.comp.to === SUPPORT_ADDRESS && S.comp.addAttachment) S.comp.addAttachment(file);
  } catch {
    // the report goes without the log
  }
}
