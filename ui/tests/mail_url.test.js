// How addresses and style declarations of mail are judged before mail HTML enters the page's
// own markup: by the scheme the URL parser finds, whatever the spelling.
import { test } from "node:test";
import assert from "node:assert/strict";
import { isRemoteImage, keepDeclaration, urlKind } from "../src/base/mail_url.js";

test("an address is judged by its parsed scheme", () => {
  const cases = [
    ["https://example.org/a", "remote"],
    ["HTTP://example.org/a", "remote"],
    ["ht\ntp://127.0.0.1/x.png", "remote"], // a line feed inside the scheme
    ["  https://example.org/", "remote"],
    ["mailto:kim@example.org", "local"],
    ["cid:part1@example", "local"],
    ["data:image/png;base64,iVBORw0KGgo=", "local"],
    ["DATA:image/svg+xml,<svg/>", "local"],
    ["javascript:alert(1)", null],
    ["java\tscript:alert(1)", null], // "java&#9;script:" once the HTML parser decoded it
    ["JaVa\nScRiPt:alert(1)", null],
    ["\u0001javascript:alert(1)", null], // a control character in front
    ["  \u0000vbscript:msgbox", null],
    ["data:text/html,<script>x</script>", null],
    ["data:application/xhtml+xml,x", null],
    ["file:///etc/passwd", null],
    ["//127.0.0.1/x.png", null],
    ["relative/path.png", null],
    ["", null],
  ];
  for (const [text, want] of cases) assert.equal(urlKind(text), want, JSON.stringify(text));
  assert.equal(isRemoteImage("//127.0.0.1/x.png"), true);
  assert.equal(isRemoteImage("data:image/png;base64,AA=="), false);
});

test("a style declaration stays only when it loads nothing it may not", () => {
  const cases = [
    ["color", "red", false, true],
    ["position", "fixed", true, false],
    ["z-index", "9", true, false],
    ["top", "0px", true, false],
    ["left", "0px", true, false],
    ["background-image", 'url("http://127.0.0.1/bg.png")', false, false],
    ["background-image", 'url("http://127.0.0.1/bg.png")', true, true],
    ["background-image", 'url("data:image/png;base64,AA==")', false, true],
    ["background-image", 'url("javascript:x")', true, false],
    ["background-image", 'url("cid:x")', true, false],
    ["background-image", 'image-set("http://127.0.0.1/a.png" 1x)', true, false],
    ["background-image", '-webkit-image-set(url("http://127.0.0.1/a.png") 1x)', false, false],
    ["background", "var(--u)", true, false],
    ["--u", 'url("http://127.0.0.1/a.png")', true, false],
    ["background", 'u\\72l("http://127.0.0.1/a.png")', true, false],
    ["list-style-image", "url(http://127.0.0.1/li.png)", false, false],
    ["list-style-image", "url(http://127.0.0.1/li.png)", true, true],
  ];
  for (const [name, value, images, want] of cases)
    assert.equal(keepDeclaration(name, value, images), want, name + ": " + value);
});
