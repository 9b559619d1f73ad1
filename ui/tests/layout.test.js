// The layouts by frame width and the pane handles' limits.
import { test } from "node:test";
import assert from "node:assert/strict";
import { cleanWidths, layoutOf, listWidth, sideWidth } from "../src/base/layout.js";

test("the layout follows the frame's width", () => {
  const cases = [
    [380, "narrow"],
    [760, "narrow"],
    [761, "rail"],
    [1000, "rail"],
    [1100, "rail"],
    [1101, "wide"],
    [1400, "wide"],
  ];
  for (const [w, want] of cases) assert.equal(layoutOf(w), want, String(w));
});

test("the sidebar stays between 190 and 360 px", () => {
  const cases = [
    [0, 190],
    [189.6, 190],
    [250.4, 250],
    [360, 360],
    [900, 360],
  ];
  for (const [x, want] of cases) assert.equal(sideWidth(x), want, String(x));
});

test("the list keeps the reader 380 px and itself 300 px, the lower limit winning", () => {
  const cases = [
    // pointer distance, room from the list's left edge to the frame's right edge
    [420, 1200, 420],
    [1000, 1200, 820],
    [100, 1200, 300],
    [500, 600, 300], // 600 - 380 = 220 is below 300
    [400.5, 1000, 401],
  ];
  for (const [x, room, want] of cases) assert.equal(listWidth(x, room), want, `${x} in ${room}`);
});

test("stored widths keep whole numbers only", () => {
  assert.deepEqual(cleanWidths({ side: 250.4, list: "x", other: 3 }), { side: 250 });
  assert.deepEqual(cleanWidths(null), {});
});
