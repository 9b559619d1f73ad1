// node build.mjs OUT_DIR
//
// Builds the five files the program embeds (index.html, boot.js, style.css, app.js,
// LICENSE-lucide.txt) into OUT_DIR:
//   app.js     esbuild's bundle of src/app/main.js, one strict script without source maps; the
//              support address comes from the environment's TOVREL_SUPPORT_ADDRESS
//   style.css  the files of style/ joined in name order, then the icon rules: per key of
//              src/icon_names.js one class whose mask is lucide-static's drawing of that key
//              (so only those drawings are carried)
//   the rest   copied as they are; the licence text is lucide-static's own
// A file whose content did not change is not written again.
import { build } from "esbuild";
import { mkdir, readFile, readdir, writeFile } from "node:fs/promises";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

import { ICON_NAMES } from "./src/base/icon_names.js";

const here = dirname(fileURLToPath(import.meta.url));
const lucide = join(here, "node_modules", "lucide-static");

// The inner part of a Lucide SVG file: its drawing elements, without the outer <svg> and the
// licence comment, with white space between tags dropped.
export function svgBody(text) {
  const open = text.indexOf(">", text.indexOf("<svg"));
  const close = text.lastIndexOf("</svg>");
  if (open < 0 || close < 0) throw new Error("not an SVG file");
  return text
    .slice(open + 1, close)
    .replace(/\s*\n\s*/g, "")
    .trim();
}

// A drawing as a CSS image: the SVG of the icon's look (view box 0 0 24 24, stroke width
// 1.75, round caps and joins), in black, so that its alpha is the mask; `fill` fills the
// shapes too.
export function maskUrl(body, fill = false) {
  const svg =
    `<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24" fill="${fill ? "#000" : "none"}" stroke="#000"` +
    ` stroke-width="1.75" stroke-linecap="round" stroke-linejoin="round">${body}</svg>`;
  return `url("data:image/svg+xml,${encodeURIComponent(svg).replace(/'/g, "%27")}")`;
}

// `dot` is not a Lucide drawing: a ring with a filled centre.
const DOT = '<circle cx="12" cy="12" r="9"/><circle cx="12" cy="12" r="5" fill="#000" stroke="none"/>';

// The icon rules of the style sheet: per key the mask of its drawing (an icon is a box in the
// text colour, 20-base.css); the starred star is the filled drawing (its colours are the list
// sheet's).
export async function iconRules() {
  const rules = [];
  const rule = (selector, url) => `${selector} { -webkit-mask-image: ${url}; mask-image: ${url}; }`;
  const bodies = { dot: DOT };
  for (const [key, name] of Object.entries(ICON_NAMES)) {
    bodies[key] = svgBody(await readFile(join(lucide, "icons", name + ".svg"), "utf8"));
  }
  for (const [key, body] of Object.entries(bodies)) rules.push(rule(`.i-${key}`, maskUrl(body)));
  rules.push(rule(".star.on .i-star", maskUrl(bodies.star, true)));
  return rules.join("\n") + "\n";
}

async function writeIfChanged(path, bytes) {
  try {
    const old = await readFile(path);
    if (Buffer.compare(old, Buffer.from(bytes)) === 0) return;
  } catch {
    // not there yet
  }
  await writeFile(path, bytes);
}

async function main() {
  const out = process.argv[2];
  if (!out) {
    console.error("usage: node build.mjs OUT_DIR");
    process.exit(2);
  }
  await mkdir(out, { recursive: true });

  const bundle = await build({
    entryPoints: [join(here, "src", "app", "main.js")],
    bundle: true,
    write: false,
    format: "iife",
    target: "es2022",
    banner: { js: '"use strict";' },
    legalComments: "none",
    charset: "utf8",
    define: { __TOVREL_SUPPORT__: JSON.stringify(process.env.TOVREL_SUPPORT_ADDRESS || "") },
    logLevel: "warning",
  });
  await writeIfChanged(join(out, "app.js"), bundle.outputFiles[0].contents);

  const styleDir = join(here, "style");
  const sheets = (await readdir(styleDir)).filter((n) => n.endsWith(".css")).sort();
  const parts = [];
  for (const name of sheets) parts.push(`/* ${name} */\n` + (await readFile(join(styleDir, name), "utf8")));
  parts.push("/* icons */\n" + (await iconRules()));
  await writeIfChanged(join(out, "style.css"), parts.join("\n"));

  await writeIfChanged(join(out, "index.html"), await readFile(join(here, "index.html")));
  await writeIfChanged(join(out, "boot.js"), await readFile(join(here, "boot.js")));
  await writeIfChanged(join(out, "LICENSE-lucide.txt"), await readFile(join(lucide, "LICENSE")));
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  main().catch((e) => {
    console.error("ui build: " + (e && e.message ? e.message : e));
    process.exit(1);
  });
}
