// The contrast of what the page offers to be tapped: every enabled control with a text (buttons, bar
// items, tabs, the choices of alerts and sheets) must reach 4.5:1 against what is drawn behind its
// text (WCAG AA). The background is measured from the rendered pixels with the text hidden, so
// pictures and gradients count as they are seen.

import assert from "node:assert/strict";
import { inflateSync } from "node:zlib";

// The controls a person can reach: enabled, shown, with a text, and not covered at their centre.
const kControls = "#screen .r-Button:not(.disabled), #screen .item:not(.disabled), #screen .tab";

function markControls(selector) {
  const found = [];
  document.querySelectorAll("[data-contrast-probe]").forEach((el) => delete el.dataset.contrastProbe);
  let n = 0;
  for (const el of document.querySelectorAll(selector)) {
    const text = [...el.querySelectorAll(":scope > span:not(.badge)")].find((s) => s.textContent.trim());
    if (!text) continue;
    const box = text.getBoundingClientRect();
    if (box.width < 1 || box.height < 1) continue;
    const outer = el.getBoundingClientRect();
    const top = document.elementFromPoint(outer.x + outer.width / 2, outer.y + outer.height / 2);
    if (!top || !(el === top || el.contains(top))) continue;
    let opacity = 1;
    for (let e = text; e && e !== document.body; e = e.parentElement) opacity *= Number(getComputedStyle(e).opacity);
    const colour = getComputedStyle(text).color.match(/[\d.]+/g).map(Number);
    text.dataset.contrastProbe = String(n++);
    found.push({ name: text.textContent.trim(), colour: colour.slice(0, 3), alpha: (colour[3] ?? 1) * opacity,
                 box: { x: box.x, y: box.y, width: box.width, height: box.height } });
  }
  return found;
}

// The pixels of a screenshot: an 8-bit, non-interlaced RGB or RGBA PNG, as the browser writes them.
function decodePng(png) {
  let width = 0, height = 0, channels = 0;
  const data = [];
  for (let at = 8; at < png.length;) {
    const length = png.readUInt32BE(at);
    const type = png.toString("latin1", at + 4, at + 8);
    const body = png.subarray(at + 8, at + 8 + length);
    if (type === "IHDR") {
      width = body.readUInt32BE(0);
      height = body.readUInt32BE(4);
      assert.equal(body[8], 8, "an 8-bit screenshot");
      channels = { 2: 3, 6: 4 }[body[9]];
      assert.ok(channels && body[12] === 0, "an RGB or RGBA screenshot without interlace");
    } else if (type === "IDAT") data.push(body);
    at += 12 + length;
  }
  const raw = inflateSync(Buffer.concat(data));
  const stride = width * channels;
  const pixels = Buffer.alloc(height * stride);
  for (let y = 0; y < height; y++) {
    const filter = raw[y * (stride + 1)];
    const line = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
    for (let x = 0; x < stride; x++) {
      const left = x >= channels ? pixels[y * stride + x - channels] : 0;
      const up = y > 0 ? pixels[(y - 1) * stride + x] : 0;
      const corner = x >= channels && y > 0 ? pixels[(y - 1) * stride + x - channels] : 0;
      const guess = left + up - corner;
      const nearest = [left, up, corner].reduce((best, c) => (Math.abs(guess - c) < Math.abs(guess - best) ? c : best));
      const predicted = [0, left, up, (left + up) >> 1, nearest][filter];
      pixels[y * stride + x] = (line[x] + predicted) & 0xff;
    }
  }
  return { pixels, channels };
}

const linear = (c) => { c /= 255; return c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4; };
const luminance = ([r, g, b]) => 0.2126 * linear(r) + 0.7152 * linear(g) + 0.0722 * linear(b);

// The contrast ratio of the text against each background pixel, lowest first.
function ratiosOver(png, colour, alpha) {
  const { pixels, channels } = decodePng(png);
  const ratios = [];
  for (let i = 0; i < pixels.length; i += channels) {
    const back = [pixels[i], pixels[i + 1], pixels[i + 2]];
    const text = colour.map((c, k) => c * alpha + back[k] * (1 - alpha));
    const [a, b] = [luminance(text), luminance(back)];
    ratios.push((Math.max(a, b) + 0.05) / (Math.min(a, b) + 0.05));
  }
  return ratios.sort((x, y) => x - y);
}

// Each reachable control whose text falls below 4.5:1 over most of its background, as
// "name: ratio". A tenth of the pixels may be lower: the edge of a button's frame, a gloss line.
export async function lowContrastControls(page) {
  const controls = await page.evaluate(markControls, kControls);
  const low = [];
  for (const [i, control] of controls.entries()) {
    const probe = page.locator(`[data-contrast-probe="${i}"]`);
    await probe.evaluate((el) => { el.style.setProperty("color", "transparent", "important"); el.style.setProperty("text-shadow", "none", "important"); });
    const png = await page.screenshot({ clip: control.box, animations: "disabled" });
    await probe.evaluate((el) => { el.style.removeProperty("color"); el.style.removeProperty("text-shadow"); });
    const ratios = ratiosOver(png, control.colour, control.alpha);
    const ratio = ratios[Math.floor(ratios.length / 10)];
    if (ratio < 4.5) low.push(`${control.name}: ${ratio.toFixed(2)}:1`);
  }
  return low;
}
