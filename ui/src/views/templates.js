// Templates: the composer's template menu (tplm, its entries in tplList) and the template
// editor overlay (m-tpl) with its visual and HTML views. Owns tplEdit (the template being
// edited); the list is the prefs store's (data/loads.js loads it). Runs useTemplate,
// templateFromComposer, leaveForSettings and settings.
// Commands: save_template, delete_template, pick_files.
import { invoke } from "../base/bridge.js";
import { $, cleaned, errText, html, setHtml, fmtSize } from "../base/dom.js";
import { ic } from "../base/icons.js";
import { later } from "../base/clock.js";
import { isNarrow } from "../base/layout.js";
import { htmlViewText } from "../base/compose_rules.js";
import { run } from "../base/commands.js";
import { drawn } from "../model/hub.js";
import { S } from "../model/state.js";
import { setTab } from "../model/prefs.js";
import { loadTemplates } from "../data/loads.js";
import { ask, closeMenus, openModal, toast } from "../parts/overlays.js";
import { tplClean } from "../parts/body.js";
import { fmtBar, linkUI, wireFormatting } from "../parts/format.js";

let tplEdit = { id: 0, attachments: [] };
let tplWired = false;

// ---- the menu ----

export function openTplMenu(button) {
  closeMenus();
  const menu = $("#tplm");
  const list = S.templates;
  setHtml(
    $("#tplList"),
    html`<div class="mh">Templates</div>${
      list.length
        ? list.map((t, i) => {
            const n = Array.isArray(t.attachments) ? t.attachments.length : 0;
            return html`<button type="button" class="tpli" data-tpli="${i}"><b>${t.name}</b>${t.subject ? html`<small>${t.subject}</small>` : html``}${n ? html`<span class="tpln">${ic("clip", 13)}${String(n)}</span>` : html``}</button>`;
          })
        : html`<p class="mhint">No templates yet. Write the text once, then save it here.</p>`
    }<div class="msep"></div>
    <button type="button" data-tpldo="save">${ic("plus", 14)}Save this message as a template</button>
    <button type="button" data-tpldo="manage">${ic("sliders", 14)}Manage templates</button>`,
  );
  menu.hidden = false;
  menu.style.left = menu.style.top = "";
  if (isNarrow()) return;
  const frame = $("#frame").getBoundingClientRect();
  const b = button.getBoundingClientRect();
  const w = menu.offsetWidth;
  const h = menu.offsetHeight;
  const left = Math.max(8, Math.min(b.left - frame.left, frame.width - w - 8));
  let top = b.bottom - frame.top + 6;
  if (top + h > frame.height - 8) top = Math.max(8, b.top - frame.top - 6 - h);
  menu.style.left = left + "px";
  menu.style.top = top + "px";
}

function onMenuClick(e) {
  const b = e.target.closest("button");
  if (!b) return;
  closeMenus();
  if (b.dataset.tpli !== undefined) {
    const t = S.templates[Number(b.dataset.tpli)];
    if (t) run("useTemplate", t);
  } else if (b.dataset.tpldo === "save") run("templateFromComposer");
  else if (b.dataset.tpldo === "manage") {
    run("leaveForSettings");
    setTab("templates");
    run("settings");
  }
}

// ---- the editor ----

function editorHtml() {
  return html`<div class="mhead"><h2 id="tplTitle"></h2><button class="ibtn" data-close aria-label="Close">${ic("x", 18)}</button></div>
  <div class="mbody tpled">
    <label class="fl" for="tName">Name (only you see it)</label><input id="tName" placeholder="e.g. Quote follow-up" maxlength="60" autocomplete="off">
    <label class="fl" for="tSubj">Subject (filled in when the message has none yet)</label><input id="tSubj" autocomplete="off">
    <div class="tmhead"><span class="fl">Message</span><div class="seg" id="tModes" role="group"><button type="button" data-tmode="visual" class="on" aria-pressed="true">Visual</button><button type="button" data-tmode="html" aria-pressed="false">HTML</button></div></div>
    <div class="tedit"><div id="tToolBox">${fmtBar("t")}</div>
    <div id="tBody" class="cbody" contenteditable="true" role="textbox" aria-multiline="true" aria-label="Template text"></div>
    <textarea id="tHtml" hidden spellcheck="false" aria-label="Template HTML" placeholder="<p>Hello,</p>"></textarea></div>
    <span class="fl">Attachments (sent along every time)</span><div class="tatt"><div id="tAtt" class="catt"></div><button type="button" class="btn sm" id="tAdd">${ic("clip", 14)}Add file</button></div>
  </div>
  <div class="mfoot"><button type="button" class="btn danger" id="tDel">Delete</button><span class="sp"></span><button type="button" class="btn" data-close>Cancel</button><button type="button" class="btn primary" id="tSave">Save template</button></div>`;
}

function tplChips() {
  setHtml(
    $("#tAtt"),
    html`${tplEdit.attachments.map((f, i) => html`<span class="achip">${ic("clip", 14)}<span class="cname">${f.name}</span><span class="csize">${fmtSize(f.size)}</span><button type="button" class="ibtn" data-trm="${i}" aria-label="Remove attachment">${ic("x", 14)}</button></span>`)}`,
  );
}

const htmlShown = () => !$("#tHtml").hidden;

function tplMode(mode) {
  if ((mode === "html") === htmlShown()) return;
  const body = $("#tBody");
  const text = $("#tHtml");
  if (mode === "html") text.value = htmlViewText(body.innerHTML);
  else setHtml(body, cleaned(tplClean(text.value)));
  text.hidden = mode !== "html";
  body.hidden = mode === "html";
  $("#tToolBox").hidden = mode === "html";
  for (const b of $("#tModes").querySelectorAll("button")) {
    b.classList.toggle("on", b.dataset.tmode === mode);
    b.setAttribute("aria-pressed", String(b.dataset.tmode === mode));
  }
  (mode === "html" ? text : body).focus();
}

const tplBodyHtml = () => tplClean(htmlShown() ? $("#tHtml").value : $("#tBody").innerHTML);

function wireEditor() {
  if (tplWired) return;
  tplWired = true;
  const ov = $("#m-tpl");
  wireFormatting(ov);
  ov.addEventListener(
    "click",
    drawn((e) => {
      const t = e.target;
      const mode = t.closest("[data-tmode]");
      if (mode) return tplMode(mode.dataset.tmode);
      const rm = t.closest("[data-trm]");
      if (rm) {
        tplEdit.attachments.splice(Number(rm.dataset.trm), 1);
        return tplChips();
      }
      if (t.closest("#tAdd")) return addFiles();
      if (t.closest("#tSave")) return saveTpl();
      if (t.closest("#tDel")) return deleteTpl();
    }),
  );
  $("#tBody").addEventListener(
    "keydown",
    drawn((e) => {
      if ((e.ctrlKey || e.metaKey) && !e.altKey && e.key.toLowerCase() === "k") {
        e.preventDefault();
        e.stopPropagation();
        linkUI();
      }
    }),
  );
}

export function openTplEditor(t) {
  const box = $("#m-tpl .modal");
  if (!$("#tBody")) setHtml(box, editorHtml());
  wireEditor();
  tplEdit = { id: (t && t.id) || 0, attachments: ((t && t.attachments) || []).map((f) => ({ ...f })) };
  openModal("m-tpl");
  $("#tplTitle").textContent = tplEdit.id ? "Edit template" : "New template";
  $("#tName").value = (t && t.name) || "";
  $("#tSubj").value = (t && t.subject) || "";
  $("#tHtml").hidden = true;
  $("#tBody").hidden = false;
  $("#tToolBox").hidden = false;
  $("#tLink").hidden = true;
  for (const b of $("#tModes").querySelectorAll("button")) {
    b.classList.toggle("on", b.dataset.tmode === "visual");
    b.setAttribute("aria-pressed", String(b.dataset.tmode === "visual"));
  }
  setHtml($("#tBody"), cleaned(t ? tplClean(t.bodyHtml) : ""));
  $("#tDel").hidden = !tplEdit.id;
  tplChips();
  later(() => $("#tName").focus(), 30);
}

async function addFiles() {
  try {
    const files = await invoke("pick_files");
    if (Array.isArray(files)) tplEdit.attachments.push(...files);
    tplChips();
  } catch (e) {
    toast(errText(e));
  }
}

async function afterChange(message) {
  $("#m-tpl").hidden = true;
  await loadTemplates();
  toast(message);
}

async function saveTpl() {
  const template = {
    id: tplEdit.id,
    name: $("#tName").value.trim(),
    subject: $("#tSubj").value.trim(),
    bodyHtml: tplBodyHtml(),
    attachments: tplEdit.attachments,
  };
  if (!template.name) {
    $("#tName").focus();
    toast("Give the template a name.");
    return;
  }
  const button = $("#tSave");
  button.disabled = true;
  try {
    await invoke("save_template", { template });
  } catch (e) {
    toast(errText(e));
    button.disabled = false;
    return;
  }
  button.disabled = false;
  await afterChange("Template “" + template.name + "” saved.");
}

async function deleteTpl() {
  const t = S.templates.find((x) => x.id === tplEdit.id);
  if (!t) return;
  const ok = await ask(
    "Delete “" + t.name + "”?",
    html`The template and its attachments are removed from this device. Messages you already sent are not affected.`,
    "Delete template",
    true,
  );
  if (!ok) return;
  try {
    await invoke("delete_template", { id: t.id });
  } catch (e) {
    toast(errText(e));
    return;
  }
  await afterChange("Template deleted.");
}

export function wireTemplates() {
  $("#tplm").addEventListener("click", drawn(onMenuClick));
}
