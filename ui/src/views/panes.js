// The two pane handles: dragging sets the sidebar's and the list's widths on the frame
// (--w-side, --w-list) within the limits of layout.js; releasing stores them under
// mail-widths, a double click forgets one. Writes the layout store; renders on "layout".
import { $ } from "../base/dom.js";
import { listWidth, sideWidth } from "../base/layout.js";
import { drawn } from "../model/hub.js";
import { S } from "../model/state.js";
import { keepWidths, setWidth } from "../model/layout.js";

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
  handle.addEventListener(
    "pointerdown",
    drawn((e) => {
      if (e.button !== 0) return;
      dragging = true;
      handle.setPointerCapture(e.pointerId);
      handle.classList.add("active");
      document.body.classList.add("nosel");
      e.preventDefault();
    }),
  );
  handle.addEventListener(
    "pointermove",
    drawn((e) => {
      if (!dragging) return;
      const frame = $("#frame").getBoundingClientRect();
      if (key === "side") {
        setWidth("side", sideWidth(e.clientX - frame.left));
      } else {
        const list = $("#list").getBoundingClientRect();
        setWidth("list", listWidth(e.clientX - list.left, frame.right - list.left));
      }
    }),
  );
  const end = () => {
    if (!dragging) return;
    dragging = false;
    handle.classList.remove("active");
    document.body.classList.remove("nosel");
    keepWidths();
  };
  handle.addEventListener("pointerup", drawn(end));
  handle.addEventListener("pointercancel", drawn(end));
  handle.addEventListener(
    "dblclick",
    drawn(() => setWidth(key, undefined, true)),
  );
}

export function wirePanes() {
  wireHandle($("#rzSide"), "side");
  wireHandle($("#rzList"), "list");
}
