// The page's local storage, every read and write guarded: a failure or unreadable JSON counts
// as nothing stored, and a failed write is simply lost. Keys: tovrel-theme, tovrel-boot,
// mail-expanded, mail-recent, mail-widths.

function store() {
  try {
    return globalThis.localStorage || null;
  } catch {
    return null;
  }
}

export function readText(key) {
  try {
    const s = store();
    return s ? s.getItem(key) : null;
  } catch {
    return null;
  }
}

export function readJson(key) {
  const text = readText(key);
  if (text === null) return null;
  try {
    return JSON.parse(text);
  } catch {
    return null;
  }
}

export function writeText(key, text) {
  try {
    const s = store();
    if (s) s.setItem(key, text);
  } catch {
    // lost
  }
}

export const writeJson = (key, value) => writeText(key, JSON.stringify(value));

export function remove(key) {
  try {
    const s = store();
    if (s) s.removeItem(key);
  } catch {
    // lost
  }
}
