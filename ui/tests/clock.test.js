// The page's timers through a clock the test drives by hand.
import { test } from "node:test";
import assert from "node:assert/strict";
import { debounce, setClock } from "../src/base/clock.js";

// A clock whose time moves only when the test says so.
function manualClock() {
  let t = 0;
  let next = 1;
  const timers = new Map();
  return {
    parts: {
      now: () => t,
      setTimeout: (fn, ms) => (timers.set(next, { at: t + ms, fn }), next++),
      clearTimeout: (id) => timers.delete(id),
    },
    advance(ms) {
      const end = t + ms;
      for (;;) {
        const due = [...timers.entries()].filter(([, x]) => x.at <= end).sort((a, b) => a[1].at - b[1].at)[0];
        if (!due) break;
        timers.delete(due[0]);
        t = due[1].at;
        due[1].fn();
      }
      t = end;
    },
  };
}

test("debounce runs once, the delay after the last call, with the last call's arguments", () => {
  const cases = [
    // delay, gaps between calls, then how long to wait; the runs expected (time, argument)
    { delay: 350, gaps: [0, 30, 30, 30, 30, 30, 30, 30, 30, 30], wait: 400, runs: [[620, 9]] },
    {
      delay: 180,
      gaps: [0, 200, 200],
      wait: 200,
      runs: [
        [180, 0],
        [380, 1],
        [580, 2],
      ],
    },
    { delay: 1500, gaps: [0, 1499], wait: 1500, runs: [[2999, 1]] },
    { delay: 1000, gaps: [0], wait: 999, runs: [] },
  ];
  for (const c of cases) {
    const clock = manualClock();
    setClock(clock.parts);
    const runs = [];
    const d = debounce((x) => runs.push([clock.parts.now(), x]), c.delay);
    c.gaps.forEach((gap, i) => {
      clock.advance(gap);
      d(i);
    });
    clock.advance(c.wait);
    assert.deepEqual(runs, c.runs, JSON.stringify(c));
  }
  setClock(null);
});
