// The page's modules import downwards only: app -> views -> parts -> data -> model -> base.
// Every module sits in one of those folders; none imports a module of a higher layer, a view
// never imports another view, and the imports form no circle.
import { test } from "node:test";
import assert from "node:assert/strict";
import { readFileSync, readdirSync, statSync } from "node:fs";
import { dirname, join, relative, resolve } from "node:path";
import { fileURLToPath } from "node:url";

const SRC = resolve(dirname(fileURLToPath(import.meta.url)), "..", "src");
export const LAYERS = ["base", "model", "data", "parts", "views", "app"];

function modules(dir = SRC) {
  return readdirSync(dir).flatMap((name) => {
    const path = join(dir, name);
    if (statSync(path).isDirectory()) return modules(path);
    return name.endsWith(".js") ? [path] : [];
  });
}

// The local modules a source imports or re-exports, as paths.
export function importsOf(path, text = readFileSync(path, "utf8")) {
  const found = [];
  for (const m of text.matchAll(/^\s*(?:import|export)\b[^;]*?\bfrom\s+["'](\.[^"']+)["']/gms)) {
    found.push(resolve(dirname(path), m[1]));
  }
  for (const m of text.matchAll(/^\s*import\s+["'](\.[^"']+)["']/gm)) found.push(resolve(dirname(path), m[1]));
  return found;
}

const layerOf = (path) => relative(SRC, path).split("/")[0];
const name = (path) => relative(SRC, path);

const graph = new Map(modules().map((p) => [p, importsOf(p)]));

test("every module sits in a layer's folder", () => {
  const outside = [...graph.keys()].filter((p) => !LAYERS.includes(layerOf(p))).map(name);
  assert.deepEqual(outside, []);
});

test("every import names a module that exists", () => {
  const missing = [];
  for (const [from, targets] of graph)
    for (const t of targets) if (!graph.has(t)) missing.push(name(from) + " -> " + name(t));
  assert.deepEqual(missing, []);
});

test("imports run from a higher layer to a lower one or within a layer, never upwards", () => {
  const upwards = [];
  for (const [from, targets] of graph) {
    for (const t of targets) {
      if (LAYERS.indexOf(layerOf(t)) > LAYERS.indexOf(layerOf(from))) upwards.push(name(from) + " -> " + name(t));
    }
  }
  assert.deepEqual(upwards, []);
});

test("no view imports another view", () => {
  const across = [];
  for (const [from, targets] of graph) {
    if (layerOf(from) !== "views") continue;
    for (const t of targets) if (layerOf(t) === "views") across.push(name(from) + " -> " + name(t));
  }
  assert.deepEqual(across, []);
});

test("the imports form no circle", () => {
  const state = new Map(); // path -> "open" while on the walk's path, "done" after
  const circles = [];
  const walk = (p, trail) => {
    if (state.get(p) === "done") return;
    if (state.get(p) === "open") {
      circles.push([...trail.slice(trail.indexOf(p)), p].map(name).join(" -> "));
      return;
    }
    state.set(p, "open");
    for (const t of graph.get(p) || []) walk(t, [...trail, p]);
    state.set(p, "done");
  };
  for (const p of graph.keys()) walk(p, []);
  assert.deepEqual(circles, []);
});
