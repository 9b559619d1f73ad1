// The text form of a message (no DOM): paragraphs, line breaks and web links of plain text,
// with the quoted earlier mail, and on later messages the signature, folded behind a button.
import { esc, raw } from "./dom.js";

const QUOTE_START = [
  /^(On|Op|Am|Le|El|Il)\s.+(wrote|schreef|schrieb|écrit|escribió|scritto)\s?:\s*$/i,
  /^-{2,}\s*(Original Message|Oorspronkelijk bericht|Ursprüngliche Nachricht)/i,
  /^_{8,}\s*$/i,
];

export const foldButton = (title) => `<button class="qbtn" data-act="quoted" title="${esc(title)}">···</button>`;

const LINK_END = /[.,;:!?)\]]/;

// Links in escaped text: http(s) runs at a word boundary, without a trailing stop, comma or
// closing bracket.
export function linkify(escaped) {
  // The text is escaped: a quote, an apostrophe or an angle bracket stands as an entity, and
  // none of them belongs to a link.
  return escaped.replace(/\bhttps?:\/\/(?:(?!&(?:lt|gt|quot|#39);)[^\s<>"'])+/g, (run) => {
    let end = run.length;
    while (end > 0 && LINK_END.test(run[end - 1])) end--;
    const link = run.slice(0, end);
    if (!/^https?:\/\/.{2,}/.test(link)) return run;
    return `<a href="${link}">${link}</a>` + run.slice(end);
  });
}

export function paras(lines) {
  const text = lines
    .join("\n")
    .replace(/\n{3,}/g, "\n\n")
    .trim();
  if (!text) return "";
  return text
    .split(/\n\s*\n/)
    .map((p) => "<p>" + linkify(esc(p)).replace(/\n/g, "<br>") + "</p>")
    .join("");
}

function textCut(lines, foldSig) {
  for (let i = 1; i < lines.length; i++) {
    const line = lines[i];
    const l = line.trim();
    if (foldSig && /^--\s?$/.test(line)) return i;
    if (QUOTE_START.some((re) => re.test(l))) return i;
    if (
      /^(From|Van|Von):\s.+/i.test(l) &&
      lines.slice(i + 1, i + 5).some((n) => /^(Sent|Verzonden|Date|Datum|Gesendet|To|Aan|An):/i.test(n.trim()))
    )
      return i;
    if (l.startsWith(">") && lines.slice(i).every((n) => n.trim() === "" || n.trim().startsWith(">"))) return i;
  }
  return -1;
}

// The text form's HTML (markup).
export function textBody(text, foldSig) {
  const lines = String(text || "")
    .replace(/\r/g, "")
    .split("\n");
  const cut = textCut(lines, foldSig);
  const main = cut < 0 ? lines : lines.slice(0, cut);
  const rest = cut < 0 ? [] : lines.slice(cut);
  let out = paras(main) || "<p></p>";
  if (rest.some((l) => l.trim() !== "")) {
    const unquoted = rest.map((l) => l.replace(/^\s*>\s?/, ""));
    out += foldButton("Show quoted text") + `<div class="quoted" hidden>${paras(unquoted)}</div>`;
  }
  return raw(out);
}
