// The browser tests, by idiom. Each gets the Playwright page (already signed in with the token) and the
// running velt-files; add a case by adding an entry.

import http from "node:http";
import { spawnSync } from "node:child_process";
import { tmpdir } from "node:os";
import assert from "node:assert/strict";
import { existsSync, mkdirSync, writeFileSync } from "node:fs";
import path from "node:path";

export const kFolderFile = "Quick Start Manual.pdf";
const kDepth = 11;

// Documents/d1/d2/.../d11, each folder dN (N up to 10) holding the file fN.txt.
function seedDeepTree(home) {
  let folder = path.join(home, "Documents");
  for (let n = 1; n <= kDepth; n++) {
    folder = path.join(folder, `d${n}`);
    mkdirSync(folder, { recursive: true });
    if (n < kDepth) writeFileSync(path.join(folder, `f${n}.txt`), `file at level ${n}\n`);
  }
}

// What each idiom's home holds before the program starts.
export const prepareHome = { ipad: seedDeepTree, iphone: seedDeepTree };

function rawRequest(port, { method = "GET", path = "/", headers = {} }) {
  return new Promise((resolve, reject) => {
    const req = http.request({ host: "127.0.0.1", port, method, path, headers }, (res) => {
      res.resume();
      res.on("end", () => resolve(res));
    });
    req.on("error", reject);
    req.end(method === "POST" ? "{}" : undefined);
  });
}

async function rowNamed(page, title) {
  const row = page.locator('#screen [data-role="TableViewCell"]', { hasText: title }).first();
  await row.waitFor({ state: "visible", timeout: 15000 });
  return row;
}

// Opens d1 at the root and each folder below it down to the tenth level, checking the rows at each
// step; the tenth folder's folder row then opens nothing.
async function goTenLevelsDeep(page) {
  await page.waitForSelector("body[data-ready]");
  for (let n = 1; n <= 10; n++) {
    // A list rebuilds its rows once more just after it appears (on the iPhone); a tap that lands on a
    // row while it is being replaced is not delivered, so such a tap is made again.
    for (let attempt = 0; ; attempt++) {
      await (await rowNamed(page, `d${n}`)).click();
      try {
        await page.locator('#screen [data-role="TableViewCell"]', { hasText: `f${n}.txt` }).first().waitFor({ state: "visible", timeout: 3000 });
        break;
      } catch (error) {
        if (attempt === 2) throw error;
      }
    }
    await rowNamed(page, `d${n + 1}`);
  }
  await (await rowNamed(page, "d11")).click();
  // A later tap is answered after the earlier one: once the file's preview is up, the folder tap
  // has been handled, and it left the tenth level on screen.
  await (await rowNamed(page, "f10.txt")).click();
  const viewer = page.locator('#screen [data-role="Preview"]');
  await viewer.waitFor({ timeout: 15000 });
  await page.locator("#screen .item.back", { hasText: "Back" }).first().click();
  await rowNamed(page, "d11");
  await rowNamed(page, "f10.txt");
}

// The rectangle of an element on the page, and whether one lies inside another.
async function boxOf(locator) {
  const box = await locator.boundingBox();
  assert.ok(box, "the element is drawn");
  return box;
}
function inside(inner, outer, what) {
  assert.ok(inner.x >= outer.x - 0.5 && inner.y >= outer.y - 0.5 && inner.x + inner.width <= outer.x + outer.width + 0.5 &&
            inner.y + inner.height <= outer.y + outer.height + 0.5, `${what}: ${JSON.stringify(inner)} is not within ${JSON.stringify(outer)}`);
}

// At each window size the whole device, the tray beside it and a toast are in view, the device is
// zoomed (laid out again, so its text stays sharp) rather than scaled as a picture, and centred.
async function checkFitsWindows(page, artifacts, idiom, sizes) {
  const original = page.viewportSize();
  try {
    for (const [width, height] of sizes) {
      await page.setViewportSize({ width, height });
      const view = { x: 0, y: 0, width, height };
      await page.waitForFunction(([w, h]) => {
        const d = document.getElementById("device").getBoundingClientRect();
        return d.bottom <= h && d.right <= w && d.top >= 0;
      }, [width, height], { timeout: 5000 });
      const device = await boxOf(page.locator("#device"));
      inside(device, view, `the device at ${width}x${height}`);
      const tray = await boxOf(page.locator("#tray"));
      assert.ok(tray.x >= device.x + device.width, `the tray is beside the device at ${width}x${height}`);
      inside(tray, view, `the tray at ${width}x${height}`);
      const room = height - (await boxOf(page.locator("#controls"))).height;
      assert.ok(device.height >= room * 0.7 || device.width + tray.width >= width * 0.7, `the device fills the window at ${width}x${height}`);
      const left = device.x, right = width - (tray.x + tray.width);
      assert.ok(Math.abs(left - right) <= 2, `centred at ${width}x${height}: ${left} px left of it, ${right} px right`);
      const style = await page.locator("#device").evaluate((el) => ({ transform: getComputedStyle(el).transform, zoom: getComputedStyle(el).zoom }));
      assert.equal(style.transform, "none");
      assert.notEqual(style.zoom, "1");
      const toast = await page.evaluate(() => {
        const t = document.getElementById("toast");
        t.textContent = "A message the person has to read";
        t.hidden = false;
        const r = t.getBoundingClientRect();
        t.hidden = true;
        return { x: r.x, y: r.y, width: r.width, height: r.height };
      });
      inside(toast, view, `a toast at ${width}x${height}`);
      await page.screenshot({ path: path.join(artifacts, `page-${idiom}-${width}x${height}.png`) });
    }
  } finally {
    await page.setViewportSize(original);
  }
}

// Holds the row down until the rename prompt shows, then lifts the finger; answers the prompt.
async function holdForRenamePrompt(page, title) {
  const box = await (await rowNamed(page, title)).boundingBox();
  await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
  await page.mouse.down();
  const prompt = page.locator('#screen [data-role="AlertView"]', { has: page.locator("input") });
  // Before the recogniser's minimum could have run a second time (4 s), whatever the round trip takes.
  await prompt.waitFor({ state: "visible", timeout: 3900 });
  await page.mouse.up();
  return prompt;
}

export const tests = {
  ipad: [
    ["the iPad two-pane screen shows the storage menu and the Documents listing", async ({ page }) => {
      await page.waitForSelector("body[data-ready]");
      await rowNamed(page, kFolderFile);
      const rows = await page.locator('#screen [data-role="TableViewCell"]').allInnerTexts();
      assert.ok(rows.some((t) => /Documents|Local|iPad/i.test(t)), "storage menu rows: " + rows.join(" | "));
      assert.equal(await page.locator("#rotate").isVisible(), true);
    }],
    ["holding a row for 2 s opens the rename prompt while the finger is still down", async ({ page }) => {
      const pressed = Date.now();
      const prompt = await holdForRenamePrompt(page, kFolderFile);
      const shownAfter = Date.now() - pressed;
      assert.ok(shownAfter >= 1900, `the prompt came after ${shownAfter} ms, before the hold was long enough`);
      await prompt.locator('[data-role="Button"]', { hasText: "Cancel" }).click();
      await prompt.waitFor({ state: "detached", timeout: 15000 });
    }],
    ["a name typed into the rename prompt reaches the program before the tap on Rename that follows it", async ({ page, velt }) => {
      writeFileSync(path.join(velt.home, "Documents", "typed.txt"), "typed");
      await (await rowNamed(page, "iPad")).click();
      // Typed text held up on its way: the tap that follows must still find it.
      await page.route("**/api/action", async (route) => {
        if (/"typeText"/.test(route.request().postData() || "")) await new Promise((r) => setTimeout(r, 400));
        await route.continue();
      });
      try {
        const prompt = await holdForRenamePrompt(page, "typed.txt");
        await prompt.locator("input").click();
        await page.keyboard.press("ControlOrMeta+A");
        // The prompt keeps the file's extension.
        await page.keyboard.type("typed-first");
        await prompt.locator('[data-role="Button"]', { hasText: "Rename" }).click();
        await rowNamed(page, "typed-first.txt");
      } finally {
        await page.unroute("**/api/action");
      }
      assert.ok(existsSync(path.join(velt.home, "Documents", "typed-first.txt")), "the file has its typed name on disk");
      assert.ok(!existsSync(path.join(velt.home, "Documents", "typed.txt")), "the old name is gone");
    }],
    ["the iPad fits into the window at any size, with the tray beside it and toasts in view", async ({ page, artifacts }) => {
      await page.waitForSelector("body[data-ready]");
      await checkFitsWindows(page, artifacts, "ipad", [[1920, 1080], [1024, 640], [2560, 1440]]);
      await page.setViewportSize({ width: 1920, height: 1080 });
      try {
        // The left pane's bottom buttons, the lowest thing on the iPad, are in view.
        const add = await boxOf(page.locator("#screen .r-Button", { hasText: /^Add$/ }).first());
        inside(add, { x: 0, y: 0, width: 1920, height: 1080 }, "the Add button at 1920x1080");
      } finally {
        await page.setViewportSize({ width: 1400, height: 1200 });
      }
    }],
    ["alert boxes are opaque and popovers stay on screen with their frames", async ({ page, artifacts }) => {
      const prompt = await holdForRenamePrompt(page, kFolderFile);
      const colours = await prompt.evaluate((el) => [getComputedStyle(el).backgroundColor, getComputedStyle(el).opacity]);
      assert.match(colours[0], /^rgb\(/, `the box's colour ${colours[0]} lets what is behind show through`);
      assert.equal(colours[1], "1");
      await prompt.screenshot({ path: path.join(artifacts, "alert-ipad.png") });
      await prompt.locator('[data-role="Button"]', { hasText: "Cancel" }).click();
      await prompt.waitFor({ state: "detached", timeout: 15000 });
      for (const orientation of ["1", "3"]) {
        await page.click(`#rotate button[data-orientation="${orientation}"]`);
        await page.waitForFunction((o) => window.veltLatestSnapshot().device.orientation === Number(o), orientation, { timeout: 15000 });
        await page.locator("#screen .r-Button", { hasText: /^Add$/ }).first().click();
        const popover = page.locator('#screen [data-role="Popover"]');
        await popover.waitFor({ timeout: 15000 });
        const frameWidth = 8;
        const box = await boxOf(popover);
        const screen = await boxOf(page.locator("#screen"));
        const zoom = Number(await page.locator("#device").evaluate((el) => getComputedStyle(el).zoom));
        const framed = { x: box.x - frameWidth * zoom, y: box.y - frameWidth * zoom, width: box.width + 2 * frameWidth * zoom, height: box.height + 2 * frameWidth * zoom };
        inside(framed, screen, `the Add popover with its frame (orientation ${orientation})`);
        await page.screenshot({ path: path.join(artifacts, `popover-ipad-${orientation}.png`) });
        await page.locator('#screen .popover-backdrop').click({ position: { x: 700, y: 300 } });
        await popover.waitFor({ state: "detached", timeout: 15000 });
      }
      await page.click('#rotate button[data-orientation="1"]');
    }],
    ["tapping the file row previews it in the page", async ({ page }) => {
      await (await rowNamed(page, kFolderFile)).click();
      const viewer = page.locator('#screen [data-role="Preview"] [data-preview]');
      await viewer.waitFor({ timeout: 15000 });
      const src = await viewer.getAttribute("src");
      assert.match(src, /^\/files\/[A-Za-z0-9]+$/);
      const answer = await page.request.get(new URL(src, page.url()).href);
      assert.equal(answer.status(), 200);
      assert.equal(answer.headers()["content-type"], "application/pdf");
      await page.locator("#screen .item.back", { hasText: "Back" }).first().click();
      await rowNamed(page, kFolderFile);
    }],
    ["folder rows open the next level ten levels deep, and the tenth level's folder rows open nothing", async ({ page }) => {
      await goTenLevelsDeep(page);
    }],
    ["the search bar narrows the tenth folder to the names that begin with the typed text", async ({ page }) => {
      const search = page.locator('#screen input[data-input="search"]').first();
      await search.fill("F");
      await page.locator('#screen [data-role="TableViewCell"]', { hasText: "d11" }).first().waitFor({ state: "detached", timeout: 15000 });
      await rowNamed(page, "f10.txt");
      await search.fill("");
      await rowNamed(page, "d11");
    }],
    ["rotating the iPad turns the screen to landscape", async ({ page }) => {
      await page.click('#rotate button[data-orientation="3"]');
      await page.waitForFunction(() => document.getElementById("screen").style.width === "1024px", null, { timeout: 15000 });
      await page.click('#rotate button[data-orientation="1"]');
      await page.waitForFunction(() => document.getElementById("screen").style.width === "768px", null, { timeout: 15000 });
    }],
    ["a foreign Host header or a missing token is refused", async ({ page, velt }) => {
      const cookie = `velt_session=${velt.token}`;
      assert.equal((await rawRequest(velt.port, { headers: { Host: `attacker.example:${velt.port}`, Cookie: cookie } })).statusCode, 403);
      assert.equal((await rawRequest(velt.port, { headers: { Host: `127.0.0.1:${velt.port}` } })).statusCode, 403);
      assert.equal((await rawRequest(velt.port, { method: "POST", path: "/api/action", headers: { Host: `127.0.0.1:${velt.port}`, Cookie: cookie } })).statusCode, 403);
      const fromPage = await page.evaluate(async () => (await fetch("/api/action", { method: "POST", body: "{}" })).status);
      assert.equal(fromPage, 403);
      const res = await rawRequest(velt.port, { headers: { Host: `127.0.0.1:${velt.port}`, Cookie: cookie, Origin: "http://attacker.example" } });
      assert.equal(res.statusCode, 403);
      assert.equal(Object.keys(res.headers).some((h) => h.startsWith("access-control-")), false);
    }],
  ],
  "ipad-emulated-clouds": [
    ["linking Dropbox in the sign-in tab lists its demo folder", async ({ page }) => {
      await page.waitForSelector("body[data-ready]");
      await page.locator("#screen .r-Button", { hasText: "Add" }).first().click();
      const dropbox = page.locator("#screen .r-Button", { hasText: /^Dropbox$/ }).first();
      await dropbox.waitFor({ timeout: 15000 });
      const signIn = page.context().waitForEvent("page", { timeout: 15000 });
      await dropbox.click();
      const tab = await signIn;
      await tab.locator("#allow").click();
      await tab.getByText("Signed in").waitFor({ timeout: 15000 });
      await tab.close();
      await (await rowNamed(page, "Dropbox")).click();
      await rowNamed(page, "Velt Demo");
    }],
    ["the Dropbox demo folder opens as the first level with its files", async ({ page }) => {
      await (await rowNamed(page, "Velt Demo")).click();
      await rowNamed(page, kFolderFile);
      assert.ok((await page.locator("#screen").innerText()).includes("Velt Demo"), "the level is titled by its folder");
    }],
  ],
  "ipad-long-folder": [
    ["a folder of 3,000 files scrolls to its last row, which a tap previews", async ({ page, velt }) => {
      await page.waitForSelector("body[data-ready]");
      const count = 3000;
      const name = (i) => `long-${String(i).padStart(4, "0")}.txt`;
      for (let i = 0; i < count; i++) writeFileSync(path.join(velt.home, "Documents", name(i)), `row ${i}`);
      // The storage menu's row lists Documents again.
      await (await rowNamed(page, "iPad")).click();
      await rowNamed(page, name(0));
      // Held by its element: once scrolled, the first row that found it is gone.
      const table = await page.locator('#screen [data-role="TableView"]', { has: page.locator('[data-role="TableViewCell"]', { hasText: name(0) }) }).elementHandle();
      const drawn = await table.evaluate((el) => el.querySelectorAll('[data-role="TableViewCell"]').length);
      assert.ok(drawn < 200, `the page holds ${drawn} rows of ${count}, not only those around what it shows`);
      // A person's wheel, then a fling to the very end.
      await table.hover();
      await page.mouse.wheel(0, 5000);
      await rowNamed(page, name(100));
      await table.evaluate((el) => { el.scrollTop = el.scrollHeight; });
      const last = await rowNamed(page, name(count - 1));
      await last.click();
      const viewer = page.locator('#screen [data-role="Preview"] [data-preview]');
      await viewer.waitFor({ timeout: 15000 });
      const answer = await page.request.get(new URL(await viewer.getAttribute("src"), page.url()).href);
      assert.equal(await answer.text(), `row ${count - 1}`);
    }],
  ],
  iphone: [
    ["the iPhone tab bar switches to Clouds", async ({ page }) => {
      await page.waitForSelector("body[data-ready]");
      const tab = page.locator("#screen .tab", { hasText: "Clouds" });
      await tab.waitFor({ timeout: 15000 });
      await tab.click();
      await page.waitForSelector("#screen .tab.selected:has-text('Clouds')", { timeout: 15000 });
    }],
    ["the iPhone list draws its section title in the band above the first row", async ({ page, artifacts }) => {
      await page.waitForSelector("body[data-ready]");
      await page.locator("#screen .tab").first().click();
      const header = page.locator("#screen .section-header", { hasText: "Local Files" });
      await header.waitFor({ timeout: 15000 });
      const band = await boxOf(header);
      await rowNamed(page, "d1");
      const first = await header.evaluate((el) => ({ y: Math.min(...[...el.parentElement.querySelectorAll('[data-role="TableViewCell"]')].map((c) => c.getBoundingClientRect().y)) }));
      const zoom = Number(await page.locator("#device").evaluate((el) => getComputedStyle(el).zoom));
      assert.ok(band.height >= 20 * zoom, `the title's band is ${band.height} px tall`);
      assert.ok(Math.abs(band.y + band.height - first.y) <= 1, `the first row starts at ${first.y}, right under the title ending at ${band.y + band.height}`);
      await page.locator("#device").screenshot({ path: path.join(artifacts, "iphone-section-title.png") });
    }],
    ["the iPhone is upright only: no rotation is offered and a landscape start is refused", async ({ page, binary }) => {
      await page.waitForSelector("body[data-ready]");
      assert.equal(await page.locator("#rotate").isVisible(), false);
      const refused = spawnSync(binary, ["--idiom", "iphone5", "--orientation", "landscape", "--no-browser", "--port", "0", "--home", path.join(tmpdir(), "velt-never-made")], { encoding: "utf8", timeout: 30000 });
      assert.equal(refused.status, 2, refused.stderr);
      assert.match(refused.stderr, /iPhone is used upright only/);
      assert.doesNotMatch(refused.stdout, /http:/);
    }],
    ["the iPhone fits into the window at any size, with the tray beside it and toasts in view", async ({ page, artifacts }) => {
      await checkFitsWindows(page, artifacts, "iphone", [[1920, 1080], [800, 500]]);
    }],
    ["folder rows open the next level ten levels deep on the iPhone too", async ({ page }) => {
      await page.locator("#screen .tab").first().click();
      await goTenLevelsDeep(page);
    }],
  ],
};
