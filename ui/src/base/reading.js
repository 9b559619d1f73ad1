// The reader's logic over records: sizes, initials, which messages of a conversation show,
// and copying messages as Markdown (htmlToMd parses with the page's DOMParser; the rest needs
// no DOM).
import { fullDate } from "./dates.js";

export function initials(name) {
  const words = String(name || "")
    .replace(/[^\p{L}\p{N} ]/gu, " ")
    .trim()
    .split(/\s+/)
    .filter(Boolean);
  if (!words.length) return "?";
  const first = [...words[0]][0];
  const last = words.length > 1 ? [...words[words.length - 1]][0] : "";
  return (first + last).toUpperCase();
}

// For each message ({ pending, attach }) whether it shows; a lone hidden message between two
// shown ones shows too, so a fold always hides two or more.
export function shownIndexes(msgs, openMsgs, foldOpen) {
  const n = msgs.length;
  const shown = msgs.map(
    (m, i) => n < 4 || i === 0 || i === n - 1 || openMsgs.has(i) || m.pending || m.attach || foldOpen.has(i),
  );
  return shown.map((s, i) => s || ((i === 0 || shown[i - 1]) && (i === n - 1 || shown[i + 1])));
}

// ---- HTML to Markdown ----

const escText = (s) => s.replace(/\s+/g, " ").replace(/([*_`\\])/g, "\\$1");
const hidden = (el) => /display\s*:\s*none/i.test(el.getAttribute("style") || "");
const blank = "\n\n";

function wrapEmph(content, mark) {
  if (!content.trim()) return content;
  return mark + content.trim() + mark + (/\s$/.test(content) ? " " : "");
}

function conv(node, depth) {
  if (node.nodeType === 3) return escText(node.nodeValue);
  if (node.nodeType !== 1) return "";
  const el = node;
  if (hidden(el)) return "";
  const tag = el.tagName.toLowerCase();
  const content = () => [...el.childNodes].map((c) => conv(c, depth)).join("");
  switch (tag) {
    case "br":
      return "  \n";
    case "hr":
      return blank + "---" + blank;
    case "h1":
    case "h2":
    case "h3":
    case "h4":
    case "h5":
    case "h6": {
      const c = content().trim();
      return c ? blank + "#".repeat(Number(tag[1])) + " " + c + blank : "";
    }
    case "p":
      return blank + content().trim() + blank;
    case "div":
    case "section":
    case "article":
    case "header":
    case "footer":
    case "center":
    case "table":
    case "thead":
    case "tbody":
    case "tr": {
      const c = content();
      return c.trim() ? "\n" + c + "\n" : "";
    }
    case "td":
    case "th": {
      const c = content().trim();
      return c ? c + " " : "";
    }
    case "strong":
    case "b":
      return wrapEmph(content(), "**");
    case "em":
    case "i":
      return wrapEmph(content(), "*");
    case "code":
      return "`" + el.textContent + "`";
    case "pre":
      return blank + "```\n" + el.textContent.replace(/\n+$/, "") + "\n```" + blank;
    case "a": {
      const c = content().trim();
      if (!c) return "";
      const href = el.getAttribute("href") || "";
      if (!/^(https?|mailto):/i.test(href)) return c;
      const bare = href.replace(/^mailto:/i, "");
      if (c === href || c === bare) return "<" + bare + ">";
      return "[" + c + "](" + href + ")";
    }
    case "img": {
      const alt = (el.getAttribute("alt") || "").trim();
      return alt ? "[" + alt + "]" : "";
    }
    case "ul":
    case "ol": {
      let k = 0;
      const lines = [];
      for (const li of el.children) {
        if (li.tagName.toLowerCase() !== "li") continue;
        k++;
        const item = [...li.childNodes]
          .map((c) => conv(c, depth + 1))
          .join("")
          .trim();
        lines.push("  ".repeat(depth) + (tag === "ol" ? k + ". " : "- ") + item);
      }
      return blank + lines.join("\n") + blank;
    }
    case "blockquote":
      return (
        blank +
        content()
          .trim()
          .split("\n")
          .map((l) => "> " + l.trim())
          .join("\n") +
        blank
      );
    default:
      return content();
  }
}

export function htmlToMd(text) {
  const doc = new DOMParser().parseFromString(String(text || ""), "text/html");
  for (const el of [...doc.querySelectorAll("script,style,head,title,meta,link")]) el.remove();
  const out = conv(doc.body || doc.documentElement, 0);
  return out
    .split("\n")
    .map((l) => {
      if (/^\s*(- |\d+\. )/.test(l)) return l.replace(/\s+$/, "");
      if (/\S  $/.test(l)) return l.replace(/^\s+/, "");
      return l.trim();
    })
    .join("\n")
    .replace(/\n{3,}/g, "\n\n")
    .trim();
}

const addr = (a) => (a.name ? a.name + " <" + a.email + ">" : a.email);

export function msgMarkdown(m, subject) {
  const head = ["**From:** " + (m.isSelf ? "You" : m.fromName ? m.fromName + " <" + m.fromEmail + ">" : m.fromEmail)];
  if (m.to && m.to.length) head.push("**To:** " + m.to.map(addr).join(", "));
  if (m.cc && m.cc.length) head.push("**Cc:** " + m.cc.map(addr).join(", "));
  head.push("**Date:** " + fullDate(m.date));
  if (subject !== undefined) head.push("**Subject:** " + subject);
  const body = m.html ? htmlToMd(m.html) : String(m.text || "").trim();
  return head.join("  \n") + "\n\n" + body;
}

export const messageCopy = (m, subject) => msgMarkdown(m, subject);

// The conversation without its messages waiting in the outbox: { text, count }.
export function threadCopy(t) {
  const msgs = t.messages.filter((m) => !m.pending);
  const text = "# " + t.subject + "\n\n" + msgs.map((m) => msgMarkdown(m)).join("\n\n---\n\n");
  return { text: msgs.length ? text : "# " + t.subject, count: msgs.length };
}
