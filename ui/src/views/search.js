// The search box: typing filters the list (180 ms after the last key), the drop-down of
// operator chips and recent searches (mail-recent, saved 1.5 s after the last key), the
// header's token chips, clearing, and the server search button. Writes the list store's
// search text; the box follows it on "view" and "list". Runs closeSettings.
// Commands: list_conversations through data/loads.js, server_search.
import { invoke } from "../base/bridge.js";
import { $, errText, html, setHtml } from "../base/dom.js";
import { ic } from "../base/icons.js";
import { debounce } from "../base/clock.js";
import { readJson, writeJson } from "../base/storage.js";
import { cleanRecent, dropChipLit, hasFreeText, recentAfter, toggleToken } from "../base/tokens.js";
import { cssColor } from "../base/blocks.js";
import { run } from "../base/commands.js";
import { drawn } from "../model/hub.js";
import { S } from "../model/state.js";
import { setQuery as storeQuery } from "../model/list.js";
import { clearTicks } from "../model/selection.js";
import { refreshAll } from "../data/loads.js";
import { toast } from "../parts/overlays.js";

const SHOW = [
  ["is:unread", "Unread"],
  ["has:attachment", "With attachment"],
  ["is:starred", "Starred"],
];
const IN = [
  ["in:inbox", "Inbox"],
  ["in:archived", "Archived"],
  ["in:sent", "Sent"],
  ["in:spam", "Spam"],
  ["in:trash", "Trash"],
];

export const recent = () => cleanRecent(readJson("mail-recent"));
export const setRecent = (list) => writeJson("mail-recent", list);

export const saveRecent = debounce((text) => {
  const next = recentAfter(recent(), text);
  if (next) setRecent(next);
}, 1500);

const refreshKeepingReader = () => refreshAll(true).catch(() => {});
export const runSearch = debounce(refreshKeepingReader, 180);

// The box's text, classes and clear button from the current search text.
export function renderSearchBox() {
  const q = $("#q");
  if (q.value !== S.query) q.value = S.query;
  syncSearchBox();
}

// Classes and the clear button of the box from the current text.
function syncSearchBox() {
  const box = $("#sbox");
  box.classList.toggle("has", S.query !== "");
  box.classList.toggle("typing", hasFreeText(S.query));
  $("#qClear").hidden = S.query === "";
}

export function renderSdrop() {
  const chip = (token, label, swatch) =>
    html`<button class="chip${dropChipLit(S.query, token) ? " on" : ""}" data-tok="${token}">${swatch || ""}${label}</button>`;
  const line = (title, chips) =>
    html`<div class="sline"><div class="shd">${title}</div><div class="schips">${chips}</div></div>`;
  const accounts =
    S.accounts.length > 1
      ? line(
          "Account",
          S.accounts.map((a) =>
            chip(
              "account:" + String(a.email).toLowerCase(),
              a.name,
              html`<span class="sw" style="--c:${cssColor(a.color)}"></span>`,
            ),
          ),
        )
      : "";
  const list = recent();
  const recentHtml = list.length
    ? html`<div class="srec"><div class="shd">Recent<button class="link" data-rclear>Clear all</button></div>${list.map(
        (text) =>
          html`<div class="ritem"><button class="rtext" data-recent="${text}">${ic("clock", 14)}<span>${text}</span></button><button class="ibtn rdel" data-rdel="${text}" title="Remove from recent searches" aria-label="Remove ${text} from recent searches">${ic("x", 14)}</button></div>`,
      )}</div>`
    : "";
  setHtml(
    $("#sdrop"),
    html`${accounts}${line(
      "Show",
      SHOW.map(([t, l]) => chip(t, l)),
    )}${line(
      "In",
      IN.map(([t, l]) => chip(t, l)),
    )}${recentHtml}
    <div class="stip">Searches senders, recipients, subjects, text and attachment names in all folders and accounts. Tip: <code>from:name</code></div>`,
  );
  syncSearchBox();
}

function setQuery(text) {
  storeQuery(text);
  $("#q").value = text;
}

export function toggleTokenCmd(token) {
  setQuery(toggleToken(S.query, token));
  refreshKeepingReader();
}

export function clearSearch() {
  setQuery("");
  $("#sbox").classList.remove("typing");
  if (document.activeElement && document.activeElement !== document.body) document.activeElement.blur();
  clearTicks();
  refreshAll(false).catch(() => {});
}

export async function serverSearch(button) {
  if (button) {
    button.disabled = true;
    setHtml(button, html`${ic("search", 13)}<span>Searching the servers…</span>`);
  }
  try {
    const n = await invoke("server_search", { query: S.query });
    await refreshAll(true).catch(() => {});
    toast(
      n >= 1
        ? "Found " + n + " more " + (n === 1 ? "message" : "messages") + " on the server."
        : "Nothing more on the server.",
    );
  } catch (e) {
    toast(errText(e));
    if (button && button.isConnected) {
      button.disabled = false;
      setHtml(button, html`${ic("search", 13)}<span>Search on the server</span>`);
    }
  }
}

export function focusSearch() {
  const q = $("#q");
  q.focus();
  q.select();
}

export function wireSearch() {
  const q = $("#q");
  q.addEventListener(
    "input",
    drawn(() => {
      storeQuery(q.value);
      run("closeSettings");
      renderSdrop();
      runSearch();
      saveRecent(q.value);
    }),
  );
  q.addEventListener("focus", drawn(renderSdrop));
  $("#qClear").addEventListener("click", drawn(clearSearch));
  const drop = $("#sdrop");
  drop.addEventListener(
    "mousedown",
    drawn((e) => e.preventDefault()),
  ); // keep the focus in the field
  drop.addEventListener(
    "click",
    drawn((e) => {
      const t = e.target;
      run("closeSettings");
      const del = t.closest("[data-rdel]");
      if (del) {
        setRecent(recent().filter((x) => x !== del.dataset.rdel));
        return renderSdrop();
      }
      if (t.closest("[data-rclear]")) {
        setRecent([]);
        return renderSdrop();
      }
      const tok = t.closest("[data-tok]");
      if (tok) {
        toggleTokenCmd(tok.dataset.tok);
        return renderSdrop();
      }
      const entry = t.closest("[data-recent]");
      if (entry) {
        setQuery(entry.dataset.recent);
        renderSdrop();
        refreshKeepingReader();
      }
    }),
  );
}
