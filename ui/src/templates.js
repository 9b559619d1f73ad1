// Templates: the composer's template menu (tplm, its entries in tplList), putting a template
// into the open message, saving the message as a template, and the template editor overlay
// (m-tpl) with its visual and HTML views. Owns S.templates (the loaded list) and tplEdit (the
// template being edited).
// Commands: list_templates, save_template, delete_template, pick_files.
import { invoke } from "./bridge.js";
import { $, cleaned, errText, html, setHtml } from "./dom.js";
import { ic } from "./icons.js";
import { S } from "./state.js";
import { later } from "./clock.js";
import { ask, closeMenus, openModal, toast } from "./modal.js";
import { fmtSize } from "./settings_rows.js";
import { cleanHtml } from "./body.js";
import { fmtBar, inBody, linkUI, wireFormatting } from "./format.js";
import { htmlViewText, isReplyLine, templateAdded, tplSubject } from "./compose_rules.js";
import { attChips, autosave, leaveForSettings } from "./composer.js";
import { isMobile } from "./reader.js";
import { openSettings, renderSettings } from "./settings.js";

let tplEdit = { id: 0, attachments: [] };
let tplWired = false;

// Every template HTML passes the mail cleaner (remote pictures kept, no colour markers).
export const tplClean = (text) => cleanHtml(text, true, false);

export async function loadTemplates() {
  try {
    const list = await invoke("list_templates");
    S.templates = Array.isArray(list) ? list : [];
  } catch {
    S.templates = [];
  }
}

const composerBody = () => (S.comp ? $("#cBody") : null);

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
  if (isMobile()) return;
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
    if (t) useTemplate(t);
  } else if (b.dataset.tpldo === "save") tplFromCompose();
  else if (b.dataset.tpldo === "manage") {
    leaveForSettings();
    S.setTab = "templates";
    openSettings();
  }
}

// ---- the part the user wrote ----

function isEmptyNode(n) {
  if (n.nodeType === 3) return !n.textContent.trim();
  if (n.nodeType !== 1) return true;
  return !n.textContent.trim() && n.tagName !== "IMG" && !n.querySelector("img");
}

// The HTML of the part of a message body the user wrote: signatures, the quote and what follows
// it, and empty nodes at both ends cut.
export function ownPart(body) {
  const copy = body.cloneNode(true);
  for (const el of copy.querySelectorAll(".sig")) el.remove();
  const nodes = Array.from(copy.childNodes);
  const at = nodes.findIndex(
    (n) =>
      n.nodeType === 1 &&
      (n.tagName === "BLOCKQUOTE" ||
        isReplyLine(n.textContent.trim()) ||
        n.textContent.trim().startsWith("---------- Forwarded message")),
  );
  if (at >= 0) for (const n of nodes.slice(at)) n.remove();
  while (copy.firstChild && isEmptyNode(copy.firstChild)) copy.firstChild.remove();
  while (copy.lastChild && isEmptyNode(copy.lastChild)) copy.lastChild.remove();
  return copy.innerHTML;
}

// ---- using a template ----

const fromHtml = (text) => {
  const box = document.createElement("div");
  setHtml(box, cleaned(text));
  return box;
};

export function useTemplate(t) {
  const body = composerBody();
  if (!body) return;
  const tplHtml = tplClean(t.bodyHtml);
  if (tplHtml) {
    const typed = fromHtml(ownPart(body)).textContent.trim();
    if (typed && inBody()) {
      body.focus();
      document.execCommand("insertHTML", false, tplHtml);
    } else {
      const block = fromHtml(tplHtml);
      body.insertBefore(block, body.firstChild);
      const a = block.nextSibling;
      const b = a && a.nextSibling;
      if (!typed && a && b && isEmptyNode(a) && isEmptyNode(b)) a.remove();
      const r = document.createRange();
      r.setStartAfter(block);
      r.collapse(true);
      const sel = document.getSelection();
      sel.removeAllRanges();
      sel.addRange(r);
    }
  }
  const subj = $("#cSubj");
  if (t.subject && subj && !subj.value.trim()) {
    subj.value = t.subject;
    S.comp.subject = t.subject;
  }
  const atts = Array.isArray(t.attachments) ? t.attachments : [];
  for (const f of atts) {
    if (!S.comp.attachments.some((x) => x.path === f.path)) S.comp.attachments.push({ ...f });
  }
  attChips();
  S.comp.bodyHtml = body.innerHTML;
  autosave();
  toast(templateAdded(t.name, atts.length));
}

export function tplFromCompose() {
  const body = composerBody();
  if (!body) return;
  openTplEditor({
    id: 0,
    name: "",
    subject: tplSubject($("#cSubj").value),
    bodyHtml: ownPart(body),
    attachments: S.comp.attachments,
  });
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
  ov.addEventListener("click", (e) => {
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
  });
  $("#tBody").addEventListener("keydown", (e) => {
    if ((e.ctrlKey || e.metaKey) && !e.altKey && e.key.toLowerCase() === "k") {
      e.preventDefault();
      e.stopPropagation();
      linkUI();
    }
  });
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
  if (S.insettings) renderSettings();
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
  $("#tplm").addEventListener("click", onMenuClick);
}
