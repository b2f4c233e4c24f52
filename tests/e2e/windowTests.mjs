// The browser tests of the page around the device: in a window of any size, from a phone's to a
// large screen's, the device is zoomed to fit it on each idiom and in each orientation; and two
// programs open in one browser each keep their own session. Each size leaves a screenshot of the
// whole window in test-artifacts/.

import assert from "node:assert/strict";
import path from "node:path";
import { boxOf, inside } from "./pageTests.mjs";
import { tapTaken } from "./touches.mjs";
import { startVelt } from "./velt.mjs";

const kWait = { timeout: 15000 };
// A phone's window and the narrowest phone's, a narrow desktop window, a full HD screen and a short
// wide window.
const kWindows = [[390, 844], [360, 640], [560, 767], [1920, 1080], [1024, 600]];

// Where the page lays out the device and the tray, in the browser: the boxes, the stage's padding and
// the gap beside the tray, the layout ("beside" or "below"), and how the device is scaled.
function placement() {
  const box = (id) => {
    const r = document.getElementById(id).getBoundingClientRect();
    return { x: r.x, y: r.y, width: r.width, height: r.height };
  };
  const stage = document.getElementById("stage");
  const style = getComputedStyle(stage);
  const device = document.getElementById("device");
  return {
    window: { width: innerWidth, height: innerHeight, scrolls: document.scrollingElement.scrollWidth > innerWidth },
    controls: box("controls"),
    device: box("device"),
    tray: box("tray"),
    layout: stage.dataset.layout,
    padding: parseFloat(style.paddingTop),
    gap: parseFloat(style.columnGap),
    transform: getComputedStyle(device).transform,
    zoom: getComputedStyle(device).zoom,
  };
}

// The device lies in the window as large as the window allows: it reaches the stage's edges on the side
// that binds. Beside the tray only the height may bind, else the tray below would leave it larger.
function fitted(p) {
  const room = { width: p.window.width - 2 * p.padding, height: p.window.height - p.controls.height - 2 * p.padding };
  const trayBelow = p.layout === "below" && p.tray.height > 0 ? p.tray.height + p.gap : 0;
  const byHeight = p.device.height >= room.height - trayBelow - 1;
  const byWidth = p.device.width >= room.width - 1;
  return p.layout === "beside" ? byHeight : byHeight || byWidth;
}

// Where the page has laid the device out for a window of `width` by `height`, once it has fitted the
// device to it (the page zooms it when the resize reaches the stage), or as it is after the wait.
// Each look waits for the page's next frame: the headless browser draws, and so lays out and tells the
// page of its new size, only when something asks for a frame.
async function placedFor(page, width, height) {
  for (const deadline = Date.now() + kWait.timeout; ;) {
    await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => resolve())));
    const p = await page.evaluate(placement);
    if ((p.window.width === width && p.window.height === height && fitted(p)) || Date.now() > deadline) return p;
  }
}

async function fitsEveryWindow(page, artifacts, name) {
  const original = page.viewportSize();
  try {
    for (const [width, height] of kWindows) {
      await page.setViewportSize({ width, height });
      const p = await placedFor(page, width, height);
      const at = `${name} at ${width}x${height} (page ${p.window.width}x${p.window.height}, zoom ${p.zoom}, ${p.layout})`;
      const view = { x: 0, y: 0, width, height };
      inside(p.device, view, `the device, ${at}`);
      assert.ok(p.device.y >= p.controls.y + p.controls.height - 0.5, `${at}: the device goes under the controls`);
      assert.ok(fitted(p), `${at}: the device (${Math.round(p.device.width)}x${Math.round(p.device.height)}, tray ${p.layout}) is smaller than the window allows`);
      assert.equal(p.window.scrolls, false, `${at}: the page is wider than the window`);
      // The device is zoomed, laid out again at its size so that its text stays sharp, not scaled as a picture.
      assert.equal(p.transform, "none");
      // A tray that holds cards lies in the window beside or below the device, clear of it.
      if (p.tray.width > 0 && p.tray.height > 0) {
        inside(p.tray, view, `the tray, ${at}`);
        if (p.layout === "beside") assert.ok(p.tray.x >= p.device.x + p.device.width, `${at}: the tray lies over the device`);
        else assert.ok(p.tray.y >= p.device.y + p.device.height, `${at}: the tray lies over the device`);
      }
      // Centred: the device with the tray beside it, or the device alone above the tray.
      const right = p.layout === "beside" ? p.tray.x + p.tray.width : p.device.x + p.device.width;
      assert.ok(Math.abs(p.device.x - (width - right)) <= 2, `${at}: not centred, ${p.device.x} px left of it, ${width - right} px right`);
      const toast = await page.evaluate(() => {
        const t = document.getElementById("toast");
        t.textContent = "A message the person has to read";
        t.hidden = false;
        const r = t.getBoundingClientRect();
        t.hidden = true;
        return { x: r.x, y: r.y, width: r.width, height: r.height };
      });
      inside(toast, view, `a toast, ${at}`);
      await page.screenshot({ path: path.join(artifacts, `window-${name}-${width}x${height}.png`) });
    }
  } finally {
    await page.setViewportSize(original);
  }
}

// The window sizes on every idiom the configuration shows, in each orientation it allows.
async function fitsEveryWindowTurned(page, artifacts, name) {
  await page.waitForSelector("body[data-ready]");
  await fitsEveryWindow(page, artifacts, name);
  if (!(await page.locator("#rotate").isVisible())) return;
  for (const [orientation, width, turned] of [["3", "1024px", `${name}-landscape`], ["1", "768px", null]]) {
    await page.click(`#rotate button[data-orientation="${orientation}"]`);
    await page.waitForFunction((w) => document.getElementById("screen").style.width === w, width, kWait);
    if (turned) await fitsEveryWindow(page, artifacts, turned);
  }
}

// Taps the tab bar's tab `index` until the program takes it, and waits until it shows as chosen: the
// page's touches reach its program and its answers come back.
async function answersATap(page, index, what) {
  const tab = page.locator("#screen .tab").nth(index);
  await tapTaken(page, tab);
  await page.waitForFunction((i) => document.querySelectorAll("#screen .tab")[i]?.classList.contains("selected"), index, kWait)
    .catch(() => assert.fail(`${what}: a tap on a tab did not choose it`));
}

// A second program started beside the first and opened in the same browser: each page, reloaded too,
// still draws its own program's screen and takes touches.
async function twoProgramsInOneBrowser({ page, binary, artifacts }) {
  await page.waitForSelector("body[data-ready]");
  const second = await startVelt(binary, ["--idiom", "iphone"]);
  const other = await page.context().newPage();
  try {
    await other.goto(second.url);
    await other.waitForSelector("body[data-ready]", kWait);
    for (const [shown, what] of [[page, "the first program's page"], [other, "the second program's page"]]) {
      await shown.reload();
      await shown.waitForSelector('body[data-ready] #connection[data-state="open"]', kWait);
      await answersATap(shown, 1, what);
      await answersATap(shown, 0, what);
    }
    await page.screenshot({ path: path.join(artifacts, "two-programs-first.png") });
    await other.screenshot({ path: path.join(artifacts, "two-programs-second.png") });
  } finally {
    await other.close();
    await second.stop();
  }
  // The first page answers still once the second program has gone.
  await answersATap(page, 1, "the first program's page");
  await answersATap(page, 0, "the first program's page");
  assert.ok((await boxOf(page.locator("#device"))).width > 0);
}

const fitTest = (name) => [`the device fits every window from a phone's to a large screen's, centred (${name})`,
  ({ page, artifacts }) => fitsEveryWindowTurned(page, artifacts, name)];

export const tests = {
  ipad: [fitTest("ipad")],
  iphone: [fitTest("iphone5"), ["two programs open in one browser each keep their session and answer", twoProgramsInOneBrowser]],
  "iphone-small": [fitTest("iphone")],
};
