// The account dialog (overlay m-account): adding an account in three guided steps (the
// address, the sign-in, the looks) and editing or removing one with all fields at once. Owns
// the dialog's state below. Commands: detect_provider, oauth_sign_in, test_account,
// save_account, delete_account (and get_accounts through loadAccounts).
import { invoke } from "../base/bridge.js";
import { $, cssColor, errText, html, raw, setHtml } from "../base/dom.js";
import { ic } from "../base/icons.js";
import { cancel, later } from "../base/clock.js";
import { sigMarkup } from "../base/signature.js";
import { run } from "../base/commands.js";
import { drawn } from "../model/hub.js";
import { S } from "../model/state.js";
import { setPrefs } from "../model/prefs.js";
import { setAccFilter } from "../model/list.js";
import { setOpen } from "../model/selection.js";
import { clearThread } from "../model/thread.js";
import { loadAccounts, refreshAll } from "../data/loads.js";
import { ask, openModal, toast, closeAll } from "../parts/overlays.js";
import {
  OAUTH,
  PROVIDERS,
  PROV_LIST,
  PROV_UI,
  SW,
  aliasesOf,
  detectable,
  domainOf,
  guessProvider,
  labelFromEmail,
  oauthKind,
  portOf,
  serversChanged,
  validEmail,
} from "../base/account_rules.js";

// The dialog's state, reset by openAccount.
let editId = null; // the edited account's id, or null while adding
let aStep = 1;
let newColor = SW[0];
let autoHost = true; // the host fields still follow the preset and the address
let provTouched = false;
let found = null; // { id, domain } recognised for the address's domain
let pwChosen = false;
let authMode = "password";
let gSigned = "";
let detT = null;
let busy = false; // a command of the dialog runs

const el = (id) => document.getElementById(id);
const val = (id) => el(id).value;
const editing = () => editId !== null;
const stored = () => S.accounts.find((a) => a.id === editId) || null;
const preset = () => val("aProv");
const offered = () => oauthKind(preset(), S.oauth);

// Our own simple drawings of the providers' marks.
const MARKS = {
  gmail: raw(
    '<svg width="24" height="24" viewBox="0 0 24 24" aria-hidden="true"><path d="M20.5 12.2c0-.6-.1-1.2-.2-1.7H12v3.3h4.8a4.2 4.2 0 0 1-1.8 2.7v2.2h2.9c1.7-1.6 2.6-3.9 2.6-6.5z" fill="#4285F4"/><path d="M12 21c2.4 0 4.5-.8 5.9-2.2L15 16.5c-.8.5-1.8.9-3 .9-2.3 0-4.3-1.6-5-3.7H4v2.3A9 9 0 0 0 12 21z" fill="#34A853"/><path d="M7 13.7a5.4 5.4 0 0 1 0-3.4V8H4a9 9 0 0 0 0 8z" fill="#FBBC05"/><path d="M12 6.6c1.3 0 2.5.5 3.4 1.3l2.6-2.5A9 9 0 0 0 4 8l3 2.3c.7-2.1 2.7-3.7 5-3.7z" fill="#EA4335"/></svg>',
  ),
  outlook: raw(
    '<svg width="24" height="24" viewBox="0 0 24 24" aria-hidden="true"><rect x="3" y="3" width="8.5" height="8.5" fill="#F25022"/><rect x="12.5" y="3" width="8.5" height="8.5" fill="#7FBA00"/><rect x="3" y="12.5" width="8.5" height="8.5" fill="#00A4EF"/><rect x="12.5" y="12.5" width="8.5" height="8.5" fill="#FFB900"/></svg>',
  ),
  icloud: raw(
    '<svg width="24" height="24" viewBox="0 0 24 24" fill="none" stroke="#3b9cff" stroke-width="1.8" aria-hidden="true"><path d="M7 18h10.5a4 4 0 0 0 .5-8 6 6 0 0 0-11.5 1.5A3.3 3.3 0 0 0 7 18z"/></svg>',
  ),
  yahoo: raw(
    '<svg width="24" height="24" viewBox="0 0 24 24" aria-hidden="true"><rect x="1" y="1" width="22" height="22" rx="6" fill="#6001d2"/><text x="12" y="16.5" text-anchor="middle" font-size="11" font-weight="700" fill="#fff" font-family="sans-serif">Y!</text></svg>',
  ),
};
const markOf = (id) => MARKS[id] || ic("mail", 24);

const sel = (id, options) =>
  html`<select id="${id}">${options.map(([v, t]) => html`<option value="${v}">${t}</option>`)}</select>`;
const SEC = [
  ["tls", "SSL/TLS"],
  ["starttls", "STARTTLS"],
];

function dialogMarkup() {
  return html`<div class="mhead"><h2 id="aTitle"></h2><button class="ibtn" data-close aria-label="Close">${ic("x", 18)}</button></div>
<div class="mbody">
<div id="aSteps" class="steps"><i></i><i></i><i></i></div>
<p id="aErr" class="aerr" hidden></p>
<section class="asec" data-sec="1">
<p id="aLead1" class="lead"></p>
<label class="fld">Email address<input id="aEmail" type="email" autocomplete="off" spellcheck="false" placeholder="you@example.com"></label>
<p id="aFound" class="afound" hidden></p>
<div id="aTilesBox"><div class="divider"><span>or choose your provider</span></div><div id="aTiles" class="tiles"></div></div>
</section>
<section class="asec" data-sec="2">
<div id="aWho" class="who"></div>
<p id="aProvNote" class="pnote"></p>
<div id="aGoogle" class="gbox"><button id="aGBtn" class="btn signbtn"><span id="aGMark"></span><span id="aGLbl"></span></button><p id="aGState" class="gstate"></p><button id="aUsePw" class="linkbtn"></button></div>
<div id="aPwField"><label class="fld"><span id="aPwLbl"></span><input id="aPw" type="password" autocomplete="new-password"></label><button id="aPwPaste" class="btn sm" hidden>Paste</button></div>
<details id="aAdv"><summary>Server settings</summary>
<label class="fld">Provider${sel("aProv", PROV_LIST)}</label>
<div class="srow"><label class="fld">Incoming mail (IMAP)<input id="aIH" placeholder="imap.example.com"></label><label class="fld port">Port<input id="aIP" value="993" inputmode="numeric"></label><label class="fld sec">Security${sel("aIS", SEC)}</label></div>
<div class="srow"><label class="fld">Outgoing mail (SMTP)<input id="aSH" placeholder="smtp.example.com"></label><label class="fld port">Port<input id="aSP" value="465" inputmode="numeric"></label><label class="fld sec">Security${sel("aSS", SEC)}</label></div>
<label class="fld">User name (if not your email address)<input id="aUser" autocomplete="off"></label>
<label class="tick"><input type="checkbox" id="aAppend"> Save a copy of sent mail in the Sent folder</label>
</details>
</section>
<section class="asec" data-sec="3">
<p id="aLead3" class="lead">You're in. Last step: how should this account look?</p>
<label class="fld">Your name (shown to recipients)<input id="aDisp" placeholder="Your name"></label>
<div class="lookrow"><label class="fld">Label (shown on every mail)<input id="aName" maxlength="14" placeholder="e.g. Work"></label><div class="fld">Account colour<div id="aSw" class="swatches"></div></div></div>
<div class="fld">Preview in inbox<div id="aPrev" class="aprev"></div></div>
<details id="aSigBox"><summary>Signature</summary><label class="fld">Plain text or HTML, added automatically when you write from this account<textarea id="aSig" rows="3" placeholder="Kind regards,&#10;Your name"></textarea></label>
<div class="fld">Preview<div class="sigprev"><div><small>Light</small><div id="aSigL" class="sigl"></div></div><div><small>Dark</small><div id="aSigD" class="sigd"></div></div></div></div></details>
<details id="aAliasBox"><summary>Other addresses of yours</summary><label class="fld">Addresses that also arrive in this inbox, through a redirect or forward. Reply all leaves them out, so your reply does not come back to you.<input id="aAliases" placeholder="me@old.example, me@work.example"></label></details>
</section>
</div>
<div class="mfoot"><button id="aDel" class="btn danger">Remove account</button><span class="sp"></span><button id="aBack" class="btn">Back</button><button class="btn" data-close>Cancel</button><button id="aSaveAnyway" class="btn" hidden></button><button id="aSave" class="btn primary"></button></div>`;
}

function showErr(text) {
  el("aErr").textContent = text;
  el("aErr").hidden = !text;
}

function setBtn() {
  const save = el("aSave");
  save.disabled = false;
  save.textContent = editing() ? "Save account" : aStep === 3 ? "Add account" : "Continue";
  save.hidden = !editing() && aStep === 2 && authMode === "oauth" && !!offered() && !gSigned;
  el("aSaveAnyway").textContent = editing() ? "Save anyway" : "Continue anyway";
  el("aAdv").hidden = !editing() && authMode === "oauth" && !!offered();
  el("aDel").textContent = "Remove account";
}

function applyAuth() {
  const k = offered();
  const o = !!k && authMode === "oauth";
  el("aGoogle").hidden = !k;
  el("aGBtn").hidden = !o;
  el("aGState").hidden = !o;
  el("aPwField").hidden = o;
  el("aEmail").readOnly = o && !!gSigned;
  const p = PROVIDERS[preset()] || PROVIDERS.imap;
  el("aProvNote").textContent = p.note;
  if (k) {
    const info = OAUTH[k];
    setHtml(el("aGMark"), markOf(info.preset));
    el("aUsePw").hidden = k === "microsoft" && o;
    el("aUsePw").textContent = o ? info.pwLink : "Sign in with " + info.name + " instead";
    if (o) el("aProvNote").textContent = info.note;
    el("aGState").textContent = gSigned ? "Signed in as " + gSigned : "";
    el("aGState").classList.toggle("good", !!gSigned);
    el("aGLbl").textContent = gSigned ? "Sign in again" : "Sign in with " + info.name;
  }
  el("aProvNote").hidden = !el("aProvNote").textContent;
  setBtn();
}

function applyProvider() {
  const id = preset();
  const p = PROVIDERS[id] || PROVIDERS.imap;
  const d = domainOf(val("aEmail").trim());
  el("aPwLbl").textContent = p.pwLabel;
  el("aIH").value = p.imapHost || (d ? "imap." + d : "");
  el("aIP").value = p.imapPort;
  el("aIS").value = p.imapSecurity;
  el("aSH").value = p.smtpHost || (d ? "smtp." + d : "");
  el("aSP").value = p.smtpPort;
  el("aSS").value = p.smtpSecurity;
  el("aAppend").checked = p.appendSent;
  el("aAdv").open = id === "imap";
  if (!offered()) authMode = "password";
  else if (!editing() && !pwChosen) authMode = "oauth";
  applyAuth();
}

function tileName(id) {
  return (PROV_UI.find((t) => t.id === id) || PROV_UI[4]).name;
}

function tiles() {
  const email = val("aEmail").trim();
  const d = domainOf(email);
  if (!provTouched) {
    const g = guessProvider(email);
    if (g) found = { id: g, domain: d };
    else if (found && found.domain !== d) found = null;
  }
  const current = provTouched ? preset() : found ? found.id : null;
  setHtml(
    el("aTiles"),
    html`${PROV_UI.map((t) => html`<button class="tile${t.id === current ? " on" : ""}" data-tile="${t.id}" aria-pressed="${t.id === current}">${markOf(t.id)}<span>${t.name}</span>${t.id === current ? html`<span class="tchk">${ic("check", 11)}</span>` : ""}</button>`)}`,
  );
  const line = el("aFound");
  const show = !editing() && current && current !== "imap" && validEmail(email);
  line.hidden = !show;
  if (show) {
    const k = oauthKind(current, S.oauth);
    const next = k
      ? "Next: sign in with " + OAUTH[k].name + "."
      : "Next: your " + PROVIDERS[current].pwLabel.toLowerCase() + ".";
    setHtml(line, html`${ic("check", 14)}<span><b>${tileName(current)}</b>${" account recognised. " + next}</span>`);
  }
}

function prevAcc() {
  setHtml(
    el("aSw"),
    html`${SW.map((c) => html`<button class="sw${c === newColor ? " on" : ""}" data-sw="${c}" style="background:${c}" aria-label="${"Colour " + c}"></button>`)}`,
  );
  const label = val("aName").trim() || "Label";
  setHtml(
    el("aPrev"),
    html`<div class="prevrow" style="--acc:${cssColor(newColor)}"><span class="abar"></span><div class="l1"><span class="from">Sender name</span><span class="time">10:24</span></div><div class="l2"><span class="chip">${label}</span><span class="subj">Subject of the message</span></div><div class="snip">First line of the message appears here.</div></div>`,
  );
}

// The signature as the composer will put it in a message (colours always marked), in a light
// and a dark panel; links in them do not navigate (see wire).
function prevSig() {
  const body = sigMarkup({ sig: val("aSig"), adapt: true });
  setHtml(el("aSigL"), body);
  setHtml(el("aSigD"), body);
}

function showStep(n) {
  aStep = n;
  const adding = !editing();
  $("#m-account .modal").classList.toggle("wiz", adding);
  for (const s of document.querySelectorAll("#m-account .asec")) s.hidden = adding && Number(s.dataset.sec) !== n;
  for (const id of ["aLead1", "aLead3", "aTilesBox", "aWho", "aSteps"]) el(id).hidden = !adding;
  if (!adding) el("aFound").hidden = true;
  document.querySelectorAll("#aSteps i").forEach((b, i) => b.classList.toggle("on", i < n));
  el("aBack").hidden = !(adding && n > 1);
  el("aTitle").textContent = editing() ? "Edit account" : ["Add account", "Sign in", "Make it yours"][n - 1];
  showErr("");
  el("aSaveAnyway").hidden = true;
  if (adding && n === 1) {
    el("aLead1").textContent = "Enter your email address. Tovrel finds the right settings for it.";
    tiles();
  }
  if (adding && n === 2) {
    const id = preset();
    const email = val("aEmail").trim();
    const name = id === "imap" ? domainOf(email) || "Mail" : tileName(id);
    setHtml(
      el("aWho"),
      html`${markOf(id)}<div><b>${name}</b><small>${email}</small></div><button class="btn sm" data-change>Change</button>`,
    );
  }
  setBtn();
  if (adding) {
    later(() => {
      if (n === 1) el("aEmail").focus();
      else if (n === 2) (el("aPwField").hidden ? el("aGBtn") : el("aPw")).focus();
      else (val("aDisp") ? el("aName") : el("aDisp")).focus();
    }, 30);
  }
}

function prefillLook() {
  if (!val("aDisp").trim()) {
    const a = S.accounts.find((x) => x.displayName);
    if (a) el("aDisp").value = a.displayName;
  }
  if (!val("aName").trim()) {
    const t = PROV_UI.find((x) => x.id === preset());
    el("aName").value = (t && t.label) || labelFromEmail(val("aEmail").trim());
  }
  prevAcc();
}

function formAccount() {
  const old = stored() || {};
  const email = val("aEmail").trim();
  const k = offered();
  return {
    archiveFolder: "",
    junkFolder: "",
    sentFolder: "",
    draftsFolder: "",
    sort: 0,
    ...old,
    id: editing() ? editId : 0,
    name: val("aName").trim() || labelFromEmail(email),
    displayName: val("aDisp").trim(),
    email,
    color: newColor,
    sig: val("aSig"),
    adapt: true,
    provider: preset(),
    imapHost: val("aIH").trim(),
    smtpHost: val("aSH").trim(),
    imapPort: portOf(val("aIP"), 993),
    smtpPort: portOf(val("aSP"), 465),
    imapSecurity: val("aIS"),
    smtpSecurity: val("aSS"),
    username: val("aUser").trim(),
    appendSent: el("aAppend").checked,
    auth: authMode === "oauth" && k ? k : "password",
    aliases: aliasesOf(val("aAliases"), email),
  };
}

function cancelDetect() {
  if (detT !== null) cancel(detT);
  detT = null;
}

function selectPreset(id) {
  el("aProv").value = id;
}

function detectLater() {
  cancelDetect();
  const email = val("aEmail").trim();
  if (provTouched || !detectable(email)) return;
  detT = later(async () => {
    detT = null;
    const answer = await invoke("detect_provider", { email }).catch(() => null);
    if (
      !answer ||
      editing() ||
      provTouched ||
      val("aEmail").trim() !== email ||
      answer === preset() ||
      !PROVIDERS[answer]
    )
      return;
    selectPreset(answer);
    found = answer === "imap" ? null : { id: answer, domain: domainOf(email) };
    applyProvider();
    tiles();
  }, 600);
}

function onEmailInput() {
  if (editing()) return;
  const email = val("aEmail").trim();
  const g = guessProvider(email);
  if (g && g !== preset()) {
    cancelDetect();
    selectPreset(g);
    applyProvider();
  } else {
    if (autoHost) applyProvider();
    if (g) cancelDetect();
    else detectLater();
  }
  tiles();
}

async function step1() {
  const email = val("aEmail").trim();
  if (!validEmail(email)) {
    if (provTouched && offered() && !pwChosen) {
      applyProvider();
      return showStep(2);
    }
    el("aEmail").focus();
    return showErr("Enter your email address.");
  }
  if (!provTouched) {
    let id = guessProvider(email);
    if (!id) {
      const save = el("aSave");
      save.disabled = true;
      save.textContent = "Looking up…";
      cancelDetect();
      id = await Promise.race([
        invoke("detect_provider", { email }).catch(() => null),
        new Promise((resolve) => later(() => resolve(null), 4000)),
      ]);
      if (aStep !== 1 || val("aEmail").trim() !== email || !el("m-account") || el("m-account").hidden) return setBtn();
      if (!PROVIDERS[id]) id = null;
    }
    selectPreset(id || (found && found.id) || "imap");
  }
  applyProvider();
  showStep(2);
}

async function runTest(record) {
  const save = el("aSave");
  busy = true;
  save.disabled = true;
  save.textContent = "Checking…";
  try {
    await invoke("test_account", { account: record, password: val("aPw") });
    return true;
  } catch (e) {
    setBtn();
    showErr(errText(e));
    el("aSaveAnyway").hidden = false;
    return false;
  } finally {
    busy = false;
  }
}

async function step2(skipTest) {
  const record = formAccount();
  if (record.auth !== "password") {
    if (!gSigned) return showErr("Sign in with " + OAUTH[record.auth].name + " first.");
    prefillLook();
    return showStep(3);
  }
  if (!validEmail(record.email)) {
    showStep(1);
    return showErr("Enter your email address.");
  }
  if (!record.imapHost || !record.smtpHost) {
    el("aAdv").open = true;
    return showErr("Fill in the server settings.");
  }
  if (!val("aPw")) {
    el("aPw").focus();
    return showErr("Enter the " + el("aPwLbl").textContent.toLowerCase() + ".");
  }
  showErr("");
  if (!skipTest && !(await runTest(record))) {
    el("aAdv").open = true;
    return;
  }
  prefillLook();
  showStep(3);
}

async function saveAccount(skipTest) {
  const record = formAccount();
  const old = stored();
  if (!validEmail(record.email)) return showErr("Enter a valid email address.");
  if (!record.imapHost || !record.smtpHost) {
    el("aAdv").open = true;
    return showErr("Fill in the server settings.");
  }
  if (record.auth !== "password" && !gSigned) return showErr("Sign in with " + OAUTH[record.auth].name + " first.");
  const wasOauth = old && old.auth !== "password" && old.auth;
  if (record.auth === "password" && !val("aPw") && (!old || wasOauth)) return showErr("Enter the password.");
  showErr("");
  if (!skipTest && serversChanged(record, old, val("aPw"))) {
    if (!(await runTest(record))) return;
    setBtn();
  }
  const save = el("aSave");
  busy = true;
  save.disabled = true;
  let id;
  try {
    id = await invoke("save_account", { account: record, password: val("aPw") || null });
  } catch (e) {
    setBtn();
    return showErr(errText(e));
  } finally {
    busy = false;
  }
  const isNew = !editing();
  await loadAccounts();
  if (S.prefs.defacc === null || S.prefs.defacc === undefined) {
    setPrefs({ defacc: id });
    run("savePrefs");
  }
  closeAll();
  await refreshAll(true);
  toast("Account “" + record.name + "” saved." + (isNew ? " Syncing your mail…" : ""));
}

async function removeAccount() {
  const a = stored();
  if (!a) return;
  const body = html`<p><b>${a.email}</b> is removed from Tovrel on this device, with its downloaded mail and its saved sign-in.</p><p>Your mail itself stays on the server: nothing is deleted there. You can add the account again at any time, and your mail comes back.</p>`;
  if (!(await ask("Remove " + a.name + "?", body, "Remove account", true))) return;
  const del = el("aDel");
  del.disabled = true;
  del.textContent = "Removing…";
  try {
    await invoke("delete_account", { id: a.id });
  } catch (e) {
    toast(errText(e));
    return;
  } finally {
    del.disabled = false;
    del.textContent = "Remove account";
  }
  if (S.accFilter === a.id) setAccFilter(null);
  if (S.prefs.defacc === a.id) {
    setPrefs({ defacc: null });
    run("savePrefs");
  }
  await loadAccounts();
  closeAll();
  setOpen(null);
  clearThread();
  await refreshAll(false);
  toast("Account removed.");
}

async function signIn() {
  const k = offered();
  if (!k || busy) return;
  const info = OAUTH[k];
  const b = el("aGBtn");
  b.disabled = true;
  el("aGLbl").textContent = "Waiting for " + info.name + "…";
  showErr("");
  busy = true;
  let r;
  try {
    r = await invoke("oauth_sign_in", { provider: k });
  } catch (e) {
    showErr(errText(e));
    b.disabled = false;
    applyAuth();
    return;
  } finally {
    busy = false;
  }
  gSigned = String((r && r.email) || "");
  el("aEmail").value = gSigned;
  if (!val("aDisp").trim() && r && r.name) el("aDisp").value = r.name;
  if (!val("aName").trim()) el("aName").value = info.label;
  prevAcc();
  b.disabled = false;
  applyAuth();
  if (!editing()) {
    prefillLook();
    showStep(3);
  }
}

function pickTile(id) {
  provTouched = true;
  pwChosen = false;
  gSigned = "";
  el("aEmail").readOnly = false;
  cancelDetect();
  selectPreset(id);
  applyProvider();
  showErr("");
  if (offered() || validEmail(val("aEmail").trim())) return showStep(2);
  tiles();
  el("aLead1").textContent =
    id === "imap" ? "Enter your email address to continue." : "Enter your " + tileName(id) + " address to continue.";
  el("aEmail").focus();
}

function usePassword() {
  authMode = authMode === "oauth" ? "password" : "oauth";
  pwChosen = authMode === "password";
  if (!editing() && pwChosen && !validEmail(val("aEmail").trim())) {
    provTouched = true;
    showStep(1);
    el("aLead1").textContent = "Enter your email address to use a password.";
    return;
  }
  applyAuth();
}

function primary() {
  if (busy || el("aSave").disabled) return;
  if (editing()) return saveAccount(false);
  if (aStep === 1) return step1();
  if (aStep === 2) return step2(false);
  return saveAccount(true);
}

function secondChance() {
  if (busy) return;
  if (!editing() && aStep === 2) return step2(true);
  return saveAccount(true);
}

let wired = false;
function wire() {
  if (wired) return;
  wired = true;
  const m = el("m-account");
  m.addEventListener(
    "click",
    drawn((e) => {
      const t = e.target;
      if (t.closest(".sigprev")) return e.preventDefault();
      const tile = t.closest("[data-tile]");
      if (tile) return pickTile(tile.dataset.tile);
      const sw = t.closest("[data-sw]");
      if (sw) {
        newColor = sw.dataset.sw;
        return prevAcc();
      }
      if (t.closest("[data-change]")) return showStep(1);
      const id = t.closest("button") && t.closest("button").id;
      if (id === "aSave") primary();
      else if (id === "aSaveAnyway") secondChance();
      else if (id === "aBack") showStep(aStep - 1);
      else if (id === "aDel") removeAccount();
      else if (id === "aGBtn") signIn();
      else if (id === "aUsePw") usePassword();
    }),
  );
  m.addEventListener(
    "input",
    drawn((e) => {
      const id = e.target.id;
      if (id === "aEmail") onEmailInput();
      else if (id === "aName") prevAcc();
      else if (id === "aSig") prevSig();
      else if (["aIH", "aIP", "aSH", "aSP"].includes(id)) autoHost = false;
    }),
  );
  m.addEventListener(
    "change",
    drawn((e) => {
      if (e.target.id !== "aProv") return;
      provTouched = true;
      if (!editing()) {
        gSigned = "";
        el("aEmail").readOnly = false;
      }
      applyProvider();
      if (!editing() && aStep === 2) showStep(2);
    }),
  );
  m.addEventListener(
    "keydown",
    drawn((e) => {
      if (e.key !== "Enter" || editing()) return;
      const t = e.target;
      if (!(t.matches("input") && t.type !== "checkbox")) return;
      const save = el("aSave");
      if (save.hidden || save.disabled) return;
      e.preventDefault();
      primary();
    }),
  );
}

export function openAccount(id) {
  const modal = $("#m-account .modal");
  setHtml(modal, dialogMarkup());
  wire();
  editId = id ? id : null;
  const a = editing() ? stored() : null;
  if (editing() && !a) editId = null;
  authMode = a && (a.auth === "google" || a.auth === "microsoft") ? "oauth" : "password";
  gSigned = authMode === "oauth" ? a.email : "";
  pwChosen = false;
  busy = false;
  el("aDel").hidden = !editing();
  selectPreset(a && PROVIDERS[a.provider] ? a.provider : "gmail");
  el("aEmail").value = a ? a.email || "" : "";
  el("aDisp").value = a ? a.displayName || "" : "";
  el("aName").value = a ? a.name || "" : "";
  el("aSig").value = a ? a.sig || "" : "";
  el("aUser").value = a ? a.username || "" : "";
  el("aAliases").value = a ? a.aliases || "" : "";
  el("aPw").value = "";
  el("aPw").placeholder = editing() ? "Leave empty to keep the current password" : "";
  el("aSigBox").open = !!(a && a.sig);
  el("aAliasBox").open = !!(a && a.aliases);
  newColor = a ? cssColor(a.color) : SW[S.accounts.length % 8];
  applyProvider();
  if (a) {
    el("aIH").value = a.imapHost || "";
    el("aIP").value = a.imapPort || 993;
    el("aIS").value = a.imapSecurity || "tls";
    el("aSH").value = a.smtpHost || "";
    el("aSP").value = a.smtpPort || 465;
    el("aSS").value = a.smtpSecurity || "tls";
    el("aAppend").checked = !!a.appendSent;
    el("aAdv").open = false;
  }
  autoHost = !editing();
  provTouched = false;
  found = null;
  cancelDetect();
  openModal("m-account");
  prevAcc();
  prevSig();
  showStep(1);
  if (editing()) later(() => el("aName").focus(), 30);
}
