// The two pane handles: dragging sets the sidebar's and the list's widths on the frame
// (--w-side, --w-list) within the limits of layout.js; releasing stores them under
// mail-widths, a double click forgets one. Owns S.W.
import { $ } from "./dom.js";
import { S } from "./state.js";
import { writeJson } from "./storage.js";
import { listWidth, sideWidth } from "./layout.js";

export function applyWidths() {
  const frame = $("#frame");
  for (const [key, prop] of [
    ["side", "--w-side"],
    ["list", "--w-list"],
  ]) {
    if (Number.isFinite(S.W[key])) frame.style.setProperty(prop, S.W[key] + "px");
    else frame.style.removeProperty(prop);
  }
}

function wireHandle(handle, key) {
  let dragging = false;
  handle.addEventListener("pointerdown", (e) => {
    if (e.button !== 0) return;
    dragging = true;
    handle.setPointerCapture(e.pointerId);
    handle.classList.add("active");
    document.body.classList.add("nosel");
    e.preventDefault();
  });
  handle.addEventListener("pointermove", (e) => {
    if (!dragging) return;
    const frame = $("#frame").getBoundingClientRect();
    if (key === "side") {
      S.W.side = sideWidth(e.clientX - frame.left);
    } else {
      const list = $("#list").getBoundingClientRect();
      S.W.list = listWidth(e.clientX - list.left, frame.right - list.left);
    }
    applyWidths();
  });
  const end = () => {
    if (!dragging) return;
    dragging = false;
    handle.classList.remove("active");
    document.body.classList.remove("nosel");
    writeJson("mail-widths", S.W);
  };
  handle.addEventListener("pointerup", end);
  handle.addEventListener("pointercancel", end);
  handle.addEventListener("dblclick", () => {
    delete S.W[key];
    applyWidths();
    writeJson("mail-widths", S.W);
  });
}

export function wirePanes() {
  wireHandle($("#rzSide"), "side");
  wireHandle($("#rzList"), "list");
}
