// Colour markers: `data-dk` on elements whose own text colour is too dark for the dark theme
// (luminance below 0.35) and `data-lt` on those too light for the light theme (above 0.75),
// so that the style sheet can give such text the surrounding colour where it would be hard
// to read. Colours are resolved by the browser itself on one hidden probe element, so every
// form CSS accepts (names, rgb(), hsl(), short hex) is judged alike.
let probe = null;

function probeEl() {
  if (!probe || !probe.isConnected) {
    probe = document.createElement("span");
    probe.style.display = "none";
    document.body.appendChild(probe);
  }
  return probe;
}

// The luminance of a colour as CSS gives it, from 0 to 1, or null when the computed colour
// holds no numbers.
export function luminanceOf(colour) {
  const p = probeEl();
  p.style.color = "";
  p.style.color = colour;
  const nums = (getComputedStyle(p).color.match(/[\d.]+/g) || []).map(Number);
  if (nums.length < 3) return null;
  return (0.2126 * nums[0] + 0.7152 * nums[1] + 0.0722 * nums[2]) / 255;
}

// Marks every element under `root` (itself included when an element) that has an inline
// colour, or a font element's color attribute. Markers already there stay.
export function markColors(root) {
  const all = [...(root.nodeType === 1 ? [root] : []), ...root.querySelectorAll("[style], font[color]")];
  for (const el of all) {
    const colour = (el.style && el.style.color) || (el.tagName === "FONT" ? el.getAttribute("color") : "") || "";
    if (!colour) continue;
    const l = luminanceOf(colour);
    if (l === null) continue;
    if (l < 0.35) el.setAttribute("data-dk", "");
    else if (l > 0.75) el.setAttribute("data-lt", "");
  }
}
