// Owns the page's view of time and size: the clock, timers and the frame's width are read
// through here only, so the node tests can put in a clock of their own (setClock) and the
// page's logic never reads Date.now, setTimeout or the layout directly.
//   debounce: trailing edge; each call restarts one timer, the last call's arguments win.

const real = {
  now: () => Date.now(),
  setTimeout: (fn, ms) => globalThis.setTimeout(fn, ms),
  clearTimeout: (id) => globalThis.clearTimeout(id),
  setInterval: (fn, ms) => globalThis.setInterval(fn, ms),
  clearInterval: (id) => globalThis.clearInterval(id),
  frameWidth: () => {
    const frame = globalThis.document && globalThis.document.getElementById("frame");
    return frame ? frame.clientWidth : 0;
  },
};
let impl = real;

// Replaces any of the functions above (tests); setClock(null) goes back to the real ones.
export function setClock(parts) {
  impl = parts ? { ...real, ...parts } : real;
}

export const now = () => impl.now();
export const later = (fn, ms) => impl.setTimeout(fn, ms);
export const cancel = (id) => impl.clearTimeout(id);
export const every = (fn, ms) => impl.setInterval(fn, ms);
export const stopEvery = (id) => impl.clearInterval(id);
export const frameWidth = () => impl.frameWidth();

export function debounce(fn, ms) {
  let timer = null;
  return (...args) => {
    if (timer !== null) cancel(timer);
    timer = later(() => {
      timer = null;
      fn(...args);
    }, ms);
  };
}
