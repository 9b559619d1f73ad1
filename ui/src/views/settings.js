// The settings page: opened over the list and reader, closed by its back button, Esc, a view
// or account choice, typing a search or a notification click. Eight tabs; every preference is
// saved whole the moment it changes. Renders on "settings", "prefs", "templates", "accounts",
// "update" and (when its markup changed) "status"; writes the prefs store's settings fields.
// Runs savePrefs, account, templateEditor, update and showNews.
// Commands: get_autostart, set_autostart, storage_info, free_space, export_settings,
// import_settings, test_notification, check_update.
import { invoke } from "../base/bridge.js";
import { $, cssColor, errText, fmtCount, fmtSize, html, setHtml } from "../base/dom.js";
import { ic, wordMark } from "../base/icons.js";
import { later, now } from "../base/clock.js";
import { TABS, accountState, importedText, prefValue, tabOf } from "../base/settings_rows.js";
import { run } from "../base/commands.js";
import { drawn } from "../model/hub.js";
import { S } from "../model/state.js";
import { setAutostart as storeAutostart, setInSettings, setPrefs, setStorage, setTab } from "../model/prefs.js";
import { setUpdate } from "../model/status.js";
import { loadAccounts, loadTemplates, refreshAll } from "../data/loads.js";
import { closeAll, toast } from "../parts/overlays.js";
import { applyPaper } from "../parts/paper.js";

const row = (title, desc, control) =>
  html`<div class="prow"><div class="pt"><b>${title}</b>${desc ? html`<small>${desc}</small>` : ""}</div><div class="pc">${control}</div></div>`;

// One button per [value, label]; the one whose value as text equals the preference is marked.
const seg = (key, options, current = S.prefs[key]) =>
  html`<div class="seg" role="group">${options.map(
    ([v, label]) =>
      html`<button data-pref="${key}" data-val="${String(v)}" class="${String(current) === String(v) ? "on" : ""}" aria-pressed="${String(current) === String(v)}">${label}</button>`,
  )}</div>`;

const onOff = (key, current) =>
  seg(
    key,
    [
      [true, "On"],
      [false, "Off"],
    ],
    current,
  );

function accountsTab() {
  const rows = S.accounts.map((a) => {
    const st = accountState(S.statusInfo.accounts.find((s) => s.acc === a.id));
    const msg = (S.statusInfo.accounts.find((s) => s.acc === a.id) || {}).message || "";
    return html`<div class="prow arow"><span class="cbar" style="background:${cssColor(a.color)}"></span><div class="pt"><b>${a.name}</b><small>${a.email}</small></div><div class="pc"><span class="astate${st.trouble ? " trouble" : ""}" title="${msg}">${st.text}</span><button class="btn sm" data-editacc="${a.id}">Edit</button></div></div>`;
  });
  return html`${rows.length ? rows : html`<p class="pempty">No accounts yet.</p>`}<div class="pbtns"><button class="btn" data-setdo="addacc">${ic("plus", 16)}Add account</button></div>`;
}

function appearanceTab() {
  return html`${row(
    "Theme",
    "Follow the system setting or pick one.",
    seg("theme", [
      ["system", "System"],
      ["light", "Light"],
      ["dark", "Dark"],
    ]),
  )}${row(
    "List density",
    "Compact hides the preview line and tightens the rows.",
    seg("density", [
      ["comfortable", "Comfortable"],
      ["compact", "Compact"],
    ]),
  )}${row(
    "Newsletters in dark mode",
    "Mail with its own layout. Mail that is already dark is never changed.",
    seg("darkMail", [
      ["original", "Original colours"],
      ["adapt", "Adapt to dark"],
    ]),
  )}`;
}

function mailTab() {
  const def = S.accounts.length
    ? row(
        "Default account",
        "Used as From for new messages.",
        html`<select id="sDefAcc">${S.accounts.map(
          (a) =>
            html`<option value="${a.id}"${String(a.id) === String(S.prefs.defacc) ? html` selected` : ""}>${a.name + " · " + a.email}</option>`,
        )}</select>`,
      )
    : "";
  return html`${def}${row(
    "Undo send",
    "Time to cancel a message after pressing Send.",
    seg("undo", [
      [0, "Off"],
      [5, "5 sec"],
      [10, "10 sec"],
      [30, "30 sec"],
    ]),
  )}${row(
    "Remote images",
    "Images in a mail can be used to track when you open it.",
    seg("images", [
      ["ask", "Ask per message"],
      ["always", "Always show"],
    ]),
  )}`;
}

function templatesTab() {
  const list = Array.isArray(S.templates) ? S.templates : [];
  return html`${row("Templates", "Text you send often, with its attachments. Pick one with Templates when you write a message or reply; save one from a message you wrote with Templates, then Save this message as a template. Templates go along when you export your settings, attachments included.", "")}${list.map(
    (t) => {
      const n = Array.isArray(t.attachments) ? t.attachments.length : 0;
      const parts = [t.subject, n ? n + (n === 1 ? " attachment" : " attachments") : ""].filter(Boolean);
      return row(
        t.name,
        parts.length ? parts.join(" · ") : "No subject",
        html`<button class="btn sm" data-edittpl="${t.id}">Edit</button>`,
      );
    },
  )}<div class="pbtns"><button class="btn" data-setdo="newtpl">${ic("plus", 16)}New template</button></div>`;
}

function notificationsTab() {
  return html`${row("Notifications", "New mail while Tovrel is in the background. Click one to open the mail.", html`<button class="btn sm" data-setdo="testnote">Test</button>${onOff("notify", S.prefs.notify)}`)}${row(
    "When you close the window",
    "In the tray, Tovrel keeps checking for mail and shows notifications. Click the tray icon to open it again.",
    seg("tray", [
      [true, "Keep running in the tray"],
      [false, "Quit"],
    ]),
  )}${row(
    "Start when you log in",
    "Open Tovrel when you log in, so new mail is there right away.",
    html`<div class="seg" role="group">${[
      [true, "On"],
      [false, "Off"],
    ].map(
      ([v, label]) =>
        html`<button data-auto="${String(v)}" class="${S.autostart === v ? "on" : ""}" aria-pressed="${S.autostart === v}">${label}</button>`,
    )}</div>`,
  )}`;
}

function storageTab() {
  const used = S.storage
    ? fmtSize(S.storage.bytes) + " for " + fmtCount(Number(S.storage.messages) || 0) + " messages"
    : "Measuring…";
  return html`${row(
    "Keep full mail on this device",
    "Older mail keeps its text, so you can still find it. The rest downloads when you open it.",
    seg("keep", [
      ["3m", "3 months"],
      ["1y", "1 year"],
      ["all", "Everything"],
    ]),
  )}${row("Space used", used, html`<button class="btn sm" data-setdo="free">Free up space</button>`)}`;
}

function backupTab() {
  const exportText =
    "All accounts, labels, colours, signatures, templates (with their attachments) and preferences in one file, to set up another computer or your phone. Mail is never exported; it syncs from the servers. The file is readable text, so keep it somewhere safe. Passwords and sign-ins go in only when you tick the box below, and then only encrypted with your passphrase: without it nobody can read them, also not us.";
  return html`<div class="prow col"><div class="pt"><b>Export settings</b><small>${exportText}</small></div><label class="tick"><input type="checkbox" id="sExCred" checked> Include passwords, encrypted with a passphrase</label><div class="pline"><input type="password" id="sExPass" placeholder="Passphrase, at least 8 characters" autocomplete="new-password"><button class="btn sm" data-setdo="export">Export to file</button></div></div><div class="prow col"><div class="pt"><b>Import settings</b><small>Adds the accounts and templates from a settings file. Existing ones are kept, duplicates are skipped.</small></div><div class="pline"><input type="password" id="sImPass" placeholder="Passphrase, if the file has passwords" autocomplete="off"><button class="btn sm" data-setdo="import">Import from file</button></div></div>`;
}

function updDesc() {
  const u = S.upd;
  if (u.ready) return "Version " + u.ready + " is downloaded and ready.";
  switch (u.state) {
    case "checking":
      return "Checking for updates…";
    case "downloading":
      return "Downloading the update…";
    case "uptodate":
      return "You have the newest version (" + S.appVersion + ").";
    case "error":
      return "Could not reach the update server. Try again later.";
    default:
      return "Tovrel checks once a day and downloads updates in the background.";
  }
}

function aboutTab() {
  const busy = S.upd.state === "checking" || S.upd.state === "downloading";
  const upd = S.upd.ready
    ? html`<button class="btn sm" data-setdo="install">Restart to update</button>`
    : html`<button class="btn sm" data-setdo="check"${busy ? html` disabled` : ""}>Check for updates</button>`;
  return html`${row("Updates", updDesc(), upd)}${row("Anonymous usage numbers", "Once a day Tovrel tells us its version and platform, so we know how many people use it. No ID, nothing about you or your mail.", onOff("stats", S.prefs.stats))}${S.news.length ? row("What's new", "New features and fixes in recent versions.", html`<button class="btn sm" data-setdo="news">What's new</button>`) : ""}<p class="pabout">${wordMark()}${" " + S.appVersion + " · A calm inbox for all your mail."}</p>`;
}

const PANES = {
  accounts: accountsTab,
  appearance: appearanceTab,
  mail: mailTab,
  templates: templatesTab,
  notifications: notificationsTab,
  storage: storageTab,
  backup: backupTab,
  about: aboutTab,
};

// The markup last drawn. Status events redraw the settings many times while the engines
// retry; with `onlyIfChanged` a redraw that would draw the same leaves the page alone, so that
// a click does not fall between a button's replacement and its release, and typed text stays.
let lastMarkup = "";

export function renderSettings(onlyIfChanged = false) {
  const tab = tabOf(S.setTab);
  const strip = $("#setview .stabs");
  const keep = strip ? strip.scrollLeft : 0;
  const markup = html`<div class="shead"><button class="ibtn" data-setback title="Back to mail (Esc)">${ic("back", 20)}</button><h2>Settings</h2></div><div class="stabs" role="tablist">${TABS.map(
    ([k, label]) =>
      html`<button role="tab" data-tab="${k}" aria-selected="${k === tab}" class="${k === tab ? "on" : ""}">${label}</button>`,
  )}</div><div class="spane" role="tabpanel">${PANES[tab]()}</div>`;
  if (onlyIfChanged && markup.text === lastMarkup && $("#setview .stabs")) return;
  lastMarkup = markup.text;
  setHtml($("#setview"), markup);
  const tabs = $("#setview .stabs");
  tabs.scrollLeft = keep;
  const on = $("#setview .stabs .on");
  if (on && (on.offsetLeft < tabs.scrollLeft || on.offsetLeft + on.offsetWidth > tabs.scrollLeft + tabs.clientWidth)) {
    tabs.scrollLeft = on.offsetLeft - 16;
  }
}

// The settings page shown or hidden over the list and reader, and drawn while shown.
export function renderSettingsPage() {
  $("#split").hidden = S.insettings;
  $("#setview").hidden = !S.insettings;
  if (S.insettings) renderSettings();
}

// The page opens once it knows whether the program starts at log-in, so that its first
// drawing is the one the user clicks in.
export async function openSettings() {
  closeAll();
  try {
    storeAutostart((await invoke("get_autostart")) === true);
  } catch {
    // the last value stays
  }
  setInSettings(true);
  try {
    setStorage(await invoke("storage_info"));
  } catch (e) {
    toast(errText(e));
  }
}

export function closeSettings() {
  if (!S.insettings) return;
  setInSettings(false);
}

export async function freeSpace(button) {
  const before = S.storage ? Number(S.storage.bytes) || 0 : 0;
  if (button) {
    button.disabled = true;
    button.textContent = "Freeing up space…";
  }
  try {
    setStorage(await invoke("free_space"));
    const freed = before ? before - (Number(S.storage && S.storage.bytes) || 0) : 0;
    toast(freed > 1048576 ? "Freed " + fmtSize(freed) + "." : "Storage is up to date.");
  } catch (e) {
    toast(errText(e));
    setStorage(null);
  }
}

async function setPref(key, text) {
  setPrefs({ [key]: prefValue(key, text) });
  const saved = run("savePrefs");
  if (key === "darkMail") applyPaper();
  if (key === "keep" && (await saved)) freeSpace(null);
}

async function setAutostart(on) {
  try {
    await invoke("set_autostart", { on });
    storeAutostart(on);
    toast(on ? "Tovrel starts when you log in." : "Tovrel no longer starts when you log in.");
  } catch (e) {
    toast(errText(e));
  }
}

async function exportSettings() {
  try {
    const path = await invoke("export_settings", {
      includeCredentials: $("#sExCred").checked,
      passphrase: $("#sExPass").value,
    });
    if (path) toast("Settings exported to " + path + ".");
  } catch (e) {
    toast(errText(e));
  }
}

async function importSettings() {
  try {
    const r = await invoke("import_settings", { passphrase: $("#sImPass").value });
    if (!r) return;
    await loadAccounts();
    await loadTemplates();
    await refreshAll(true);
    toast(importedText(r));
  } catch (e) {
    toast(errText(e));
  }
}

export async function checkUpdate() {
  const started = now();
  setUpdate({ ...S.upd, state: "checking" });
  let answer = null;
  try {
    answer = await invoke("check_update");
  } catch {
    answer = null;
  }
  const wait = 700 - (now() - started);
  if (wait > 0) await new Promise((resolve) => later(resolve, wait));
  if (!answer || typeof answer !== "object") setUpdate({ ...S.upd, state: "error" });
  else if (!answer.ready && answer.state !== "error" && answer.state !== "downloading")
    setUpdate({ ...answer, state: "uptodate" });
  else setUpdate(answer);
  const u = S.upd;
  toast(
    u.ready
      ? "Tovrel " + u.ready + " is ready. Restart to update."
      : u.state === "downloading"
        ? "A new version is downloading…"
        : u.state === "error"
          ? "Could not reach the update server. Try again later."
          : "No update available. You have the newest version (" + S.appVersion + ").",
  );
}

const ACTIONS = {
  addacc: () => run("account", 0),
  testnote: () => invoke("test_notification").catch((e) => toast(errText(e))),
  free: (b) => freeSpace(b),
  export: exportSettings,
  import: importSettings,
  check: checkUpdate,
  install: () => run("update"),
  news: () => run("showNews"),
  newtpl: () => run("templateEditor", null),
};

export function wireSettings() {
  const view = $("#setview");
  view.addEventListener(
    "click",
    drawn((e) => {
      const t = e.target;
      if (t.closest("[data-setback]")) return closeSettings();
      const tab = t.closest("[data-tab]");
      if (tab) {
        setTab(tab.dataset.tab);
        view.scrollTop = 0;
        return;
      }
      const pref = t.closest("[data-pref]");
      if (pref) return setPref(pref.dataset.pref, pref.dataset.val);
      const auto = t.closest("[data-auto]");
      if (auto) return setAutostart(auto.dataset.auto === "true");
      const edit = t.closest("[data-editacc]");
      if (edit) return run("account", Number(edit.dataset.editacc));
      const tpl = t.closest("[data-edittpl]");
      if (tpl)
        return run("templateEditor", (S.templates || []).find((x) => String(x.id) === tpl.dataset.edittpl) || null);
      const act = t.closest("[data-setdo]");
      if (act && ACTIONS[act.dataset.setdo]) ACTIONS[act.dataset.setdo](act);
    }),
  );
  view.addEventListener(
    "change",
    drawn((e) => {
      if (e.target.id !== "sDefAcc") return;
      const n = Number(e.target.value);
      setPrefs({ defacc: Number.isFinite(n) && e.target.value !== "" ? n : e.target.value });
      run("savePrefs");
    }),
  );
}
