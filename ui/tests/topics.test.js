// Every topic a store or a view announces has its renders in the app's table, and the table
// names only renders it has: an announcement the table does not know would throw while the
// page runs. Read from the sources, since the table's module draws the DOM.
import { test } from "node:test";
import assert from "node:assert/strict";
import { readFileSync, readdirSync, statSync } from "node:fs";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";

const SRC = resolve(dirname(fileURLToPath(import.meta.url)), "..", "src");
const sources = (dir = SRC) =>
  readdirSync(dir).flatMap((name) => {
    const path = join(dir, name);
    if (statSync(path).isDirectory()) return sources(path);
    return name.endsWith(".js") ? [path] : [];
  });

const table = readFileSync(join(SRC, "app", "renders.js"), "utf8");
const block = (name) =>
  table.slice(table.indexOf("const " + name + " = {"), table.indexOf("\n};", table.indexOf("const " + name + " = {")));
const topics = new Map(
  [...block("TOPICS").matchAll(/^\s+(\w+): \[([^\]]*)\]/gm)].map((m) => [
    m[1],
    [...m[2].matchAll(/"(\w+)"/g)].map((r) => r[1]),
  ]),
);
const draws = new Set([...block("DRAW").matchAll(/^  (\w+): /gm)].map((m) => m[1]));

test("every announced topic has renders in the table", () => {
  const announced = new Set();
  for (const path of sources()) {
    const text = readFileSync(path, "utf8");
    for (const m of text.matchAll(/announce\(([^)]*)\)/g))
      for (const t of m[1].matchAll(/"(\w+)"/g)) announced.add(t[1]);
    for (const m of text.matchAll(/setThread\([^)]*?"(\w+)"/g)) announced.add(m[1]);
  }
  assert.ok(announced.size > 10, "the sources' announcements were found");
  assert.deepEqual(
    [...announced].filter((t) => !topics.has(t)),
    [],
  );
});

test("the table's topics name only renders it has", () => {
  assert.ok(topics.size > 10 && draws.size > 5, "the table was read");
  const unknown = [...topics].flatMap(([t, rs]) => rs.filter((r) => !draws.has(r)).map((r) => t + " -> " + r));
  assert.deepEqual(unknown, []);
});
