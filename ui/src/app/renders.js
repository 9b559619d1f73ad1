// The topic-to-render table: which views draw again when a store announces a topic. The
// views' renders run once for all the topics announced in one turn of the page's work (a
// listener, or a command's answer), in the order below, before the browser paints;
// flushRenders (and every listener wrapped in `drawn`) draws what is pending at once.
import { listenTopics } from "../model/hub.js";
import { S } from "../model/state.js";
import { renderTheme } from "../views/theme.js";
import { renderSide } from "../views/sidebar.js";
import { renderSearchBox } from "../views/search.js";
import { renderList } from "../views/list.js";
import { renderReader, renderReaderTools } from "../views/reader.js";
import { collectComp, drawComposer } from "../views/composer.js";
import { renderStatus } from "../views/status.js";
import { renderSettings, renderSettingsPage } from "../views/settings.js";
import { applyWidths } from "../views/panes.js";

// The renders, in the order a frame draws them.
const DRAW = {
  theme: renderTheme,
  widths: applyWidths,
  side: renderSide,
  search: renderSearchBox,
  list: renderList,
  reader: () => {
    // What is typed in an open composer is kept before the pane is drawn again.
    collectComp();
    renderReader();
    drawComposer();
  },
  tools: (pending) => {
    if (!pending.has("reader")) renderReaderTools();
  },
  status: renderStatus,
  page: renderSettingsPage,
  settings: (pending) => {
    if (S.insettings && !pending.has("page")) renderSettings();
  },
  settingsIfChanged: (pending) => {
    if (S.insettings && !pending.has("page") && !pending.has("settings")) renderSettings(true);
  },
};

export const TOPICS = {
  accounts: ["side", "list", "status", "settings"],
  oauth: [],
  folders: ["side"],
  counts: ["side"],
  view: ["side", "search"],
  list: ["list", "side", "search"],
  ticks: ["list"],
  open: ["list"],
  thread: ["reader"],
  tools: ["tools"],
  composer: ["reader"],
  prefs: ["theme", "status", "settings"],
  page: ["page", "side", "reader"],
  settings: ["settings"],
  templates: ["settings"],
  status: ["status", "side", "settingsIfChanged"],
  update: ["status", "settings"],
  layout: ["widths"],
};

let pending = new Set();
let queued = false;

function flush() {
  queued = false;
  if (pending.size === 0) return;
  const drawing = pending;
  pending = new Set();
  for (const [key, draw] of Object.entries(DRAW)) {
    if (!drawing.has(key)) continue;
    try {
      draw(drawing);
    } catch (e) {
      // One view's fault leaves the others drawn; the page's console keeps the error.
      console.error("drawing", key, e);
    }
  }
}

function onTopics(topics) {
  for (const topic of topics) {
    const renders = TOPICS[topic];
    if (!renders) throw new Error("unknown topic " + topic);
    for (const r of renders) pending.add(r);
  }
  if (queued) return;
  queued = true;
  queueMicrotask(flush);
}

export function startRenders() {
  listenTopics(onTopics, flush);
}
