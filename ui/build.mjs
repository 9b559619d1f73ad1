// node build.mjs OUT_DIR
//
// Builds the five files the program embeds (index.html, boot.js, style.css, app.js,
// LICENSE-lucide.txt) into OUT_DIR:
//   app.js     esbuild's bundle of src/main.js, one strict script without source maps; the
//              module "virtual:icon-bodies" is made here from lucide-static's drawings of the
//              keys that src/icon_names.js lists, so only those drawings are carried; the
//              support address comes from the environment's TOVREL_SUPPORT_ADDRESS
//   style.css  the files of style/ joined in name order
//   the rest   copied as they are; the licence text is lucide-static's own
// A file whose content did not change is not written again.
import { build } from "esbuild";
import { mkdir, readFile, readdir, writeFile } from "node:fs/promises";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

import { ICON_NAMES } from "./src/icon_names.js";

const here = dirname(fileURLToPath(import.meta.url));
const lucide = join(here, "node_modules", "lucide-static");

// The inner part of a Lucide SVG file: its drawing elements, without the outer <svg> and the
// licence comment, with white space between tags dropped.
export function svgBody(text) {
  const open = text.indexOf(">", text.indexOf("<svg"));
  const close = text.lastIndexOf("</svg>");
  if (open < 0 || close < 0) throw new Error("not an SVG file");
  return text.slice(open + 1, close).replace(/\s*\n\s*/g, "").trim();
}

async function iconBodies() {
  const bodies = {};
  for (const [key, name] of Object.entries(ICON_NAMES)) {
    const file = join(lucide, "icons", name + ".svg");
    bodies[key] = svgBody(await readFile(file, "utf8"));
  }
  return "export default " + JSON.stringify(bodies, null, 1) + ";\n";
}

const iconPlugin = {
  name: "icon-bodies",
  setup(b) {
    b.onResolve({ filter: /^virtual:icon-bodies$/ }, () => ({ path: "icon-bodies", namespace: "icons" }));
    b.onLoad({ filter: /.*/, namespace: "icons" }, async () => ({ contents: await iconBodies(), loader: "js" }));
  },
};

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
    entryPoints: [join(here, "src", "main.js")],
    bundle: true,
    write: false,
    format: "iife",
    target: "es2022",
    banner: { js: '"use strict";' },
    legalComments: "none",
    charset: "utf8",
    plugins: [iconPlugin],
    define: { __TOVREL_SUPPORT__: JSON.stringify(process.env.TOVREL_SUPPORT_ADDRESS || "") },
    logLevel: "warning",
  });
  await writeIfChanged(join(out, "app.js"), bundle.outputFiles[0].contents);

  const styleDir = join(here, "style");
  const sheets = (await readdir(styleDir)).filter((n) => n.endsWith(".css")).sort();
  const parts = [];
  for (const name of sheets) parts.push(`/* ${name} */\n` + (await readFile(join(styleDir, name), "utf8")));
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
