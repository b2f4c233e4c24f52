// The browser tests, by idiom. Each gets the Playwright page (already signed in with the token) and the
// running velt-files; add a case by adding an entry.

import http from "node:http";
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

// Documents/Box/Inner/inner.txt and Documents/Box/box.txt.
function seedBox(home) {
  const inner = path.join(home, "Documents", "Box", "Inner");
  mkdirSync(inner, { recursive: true });
  writeFileSync(path.join(inner, "inner.txt"), "inner\n");
  writeFileSync(path.join(home, "Documents", "Box", "box.txt"), "box\n");
}

// What each idiom's home holds before the program starts.
export const prepareHome = { ipad: seedDeepTree, iphone: seedDeepTree, "ipad-emulated-clouds": seedBox };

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
// A list rebuilds its rows once more just after it appears (on the iPhone); a tap that lands on a
// row while it is being replaced is not delivered, so such a tap is made again until `shown` appears.
async function tapRowUntil(page, name, shown) {
  for (let attempt = 0; ; attempt++) {
    await (await rowNamed(page, name)).click();
    try {
      await page.locator('#screen [data-role="TableViewCell"]', { hasText: shown }).first().waitFor({ state: "visible", timeout: 3000 });
      return;
    } catch (error) {
      if (attempt === 2) throw error;
    }
  }
}

async function goTenLevelsDeep(page) {
  await page.waitForSelector("body[data-ready]");
  for (let n = 1; n <= 10; n++) {
    await tapRowUntil(page, `d${n}`, `f${n}.txt`);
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

// The emulated service's sign-in, as a person does it from the accounts popover's Add menu.
async function linkCloud(page, button) {
  await page.locator("#screen .r-Button", { hasText: "Add" }).first().click();
  const service = page.locator("#screen .r-Button", { hasText: new RegExp(`^${button}$`) }).first();
  await service.waitFor({ timeout: 15000 });
  const signIn = page.context().waitForEvent("page", { timeout: 15000 });
  await service.click();
  const tab = await signIn;
  await tab.locator("#allow").click();
  await tab.getByText("Signed in").waitFor({ timeout: 15000 });
  await tab.close();
}

async function titleShows(page, title) {
  await page.waitForFunction((t) => document.getElementById("screen").innerText.includes(t), title, { timeout: 15000 });
}

// The toolbar's New Folder popover and its prompt, answered with `name`; the new row appears.
async function makeFolder(page, name) {
  await page.locator("#screen .r-Button", { hasText: /^New Folder$/ }).first().click();
  await page.locator("#screen .r-Button", { hasText: "Add new folder" }).first().click();
  const prompt = page.locator('#screen [data-role="AlertView"]', { has: page.locator("input") });
  await prompt.waitFor({ state: "visible", timeout: 15000 });
  await prompt.locator("input").fill(name);
  // The typed text travels a moment after the last key, as the page sends it; OK must come after it.
  await page.waitForTimeout(400);
  await prompt.locator('[data-role="Button"]', { hasText: /^OK$/ }).click();
  await prompt.waitFor({ state: "detached", timeout: 15000 });
  await rowNamed(page, name);
}

// In one storage: its folder at the root opens as the first level (title and rows checked), a folder
// made there appears, opens as the second level (empty), and the way back shows the first level again.
async function walkAndMake(page, { storageRow, folder, firstLevelRow, checkTitle, made }) {
  await tapRowUntil(page, storageRow, folder);
  await tapRowUntil(page, folder, firstLevelRow);
  if (checkTitle) await titleShows(page, folder);
  await makeFolder(page, made);
  await tapRowUntil(page, made, "Empty folder");
  if (checkTitle) await titleShows(page, made);
  await page.locator("#screen .item.back").first().click();
  await rowNamed(page, firstLevelRow);
  await rowNamed(page, made);
}

async function swipeAway(page, name) {
  const row = await rowNamed(page, name);
  const box = await row.boundingBox();
  await page.mouse.move(box.x + box.width - 20, box.y + box.height / 2);
  await page.mouse.down();
  await page.mouse.move(box.x + box.width - 120, box.y + box.height / 2, { steps: 5 });
  await page.mouse.up();
  await row.locator(".delete-button").click();
  await page.locator('#screen [data-role="TableViewCell"]', { hasText: name }).first().waitFor({ state: "detached", timeout: 15000 });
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
      const row = await rowNamed(page, kFolderFile);
      const box = await row.boundingBox();
      await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
      await page.mouse.down();
      const pressed = Date.now();
      const prompt = page.locator('#screen [data-role="AlertView"]', { has: page.locator("input") });
      // Before the recogniser's minimum could have run a second time (4 s), whatever the round trip takes.
      await prompt.waitFor({ state: "visible", timeout: 3900 });
      const shownAfter = Date.now() - pressed;
      await page.mouse.up();
      assert.ok(shownAfter >= 1900, `the prompt came after ${shownAfter} ms, before the hold was long enough`);
      await prompt.locator('[data-role="Button"]', { hasText: "Cancel" }).click();
      await prompt.waitFor({ state: "detached", timeout: 15000 });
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
    ["Documents: a folder and one inside it open with their titles and rows", async ({ page }) => {
      await page.waitForSelector("body[data-ready]");
      await tapRowUntil(page, "Box", "box.txt");
      await titleShows(page, "Box");
      await rowNamed(page, "Inner");
      await tapRowUntil(page, "Inner", "inner.txt");
      await titleShows(page, "Inner");
      await page.locator("#screen .item.back").first().click();
      await rowNamed(page, "box.txt");
    }],
    ["Documents: a folder made at the first level is on disk, and a swipe deletes it", async ({ page, velt }) => {
      await makeFolder(page, "Made here");
      assert.ok(existsSync(path.join(velt.home, "Documents", "Box", "Made here")), "the folder is on disk inside Box");
      await swipeAway(page, "Made here");
      assert.ok(!existsSync(path.join(velt.home, "Documents", "Box", "Made here")), "the swiped folder is gone from disk");
      await rowNamed(page, "box.txt");
    }],
    ["linking Dropbox in the sign-in tab lists its demo folder", async ({ page }) => {
      await linkCloud(page, "Dropbox");
      await (await rowNamed(page, "Dropbox")).click();
      await rowNamed(page, "Velt Demo");
    }],
    ["the Dropbox demo folder opens as the first level with its files", async ({ page }) => {
      await (await rowNamed(page, "Velt Demo")).click();
      await rowNamed(page, kFolderFile);
      assert.ok((await page.locator("#screen").innerText()).includes("Velt Demo"), "the level is titled by its folder");
    }],
    ["Dropbox: a folder made at the first level opens as the second level", async ({ page }) => {
      await walkAndMake(page, { storageRow: "Dropbox", folder: "Velt Demo", firstLevelRow: kFolderFile, checkTitle: true, made: "Made in Dropbox" });
    }],
    ["SkyDrive: its folder and a folder made inside it open level after level", async ({ page }) => {
      await linkCloud(page, "SkyDrive");
      await walkAndMake(page, { storageRow: "SkyDrive", folder: "Velt Demo", firstLevelRow: kFolderFile, checkTitle: true, made: "Made in SkyDrive" });
    }],
    ["Google Drive: its folder and a folder made inside it open level after level", async ({ page }) => {
      await linkCloud(page, "Google Drive");
      // A Google Drive level keeps no title of its own.
      await walkAndMake(page, { storageRow: "GoogleDrive", folder: "Velt Demo", firstLevelRow: kFolderFile, checkTitle: false, made: "Made in Drive" });
    }],
    ["the search bar narrows a first level to the names that begin with the typed text", async ({ page }) => {
      const search = page.locator('#screen input[data-input="search"]').first();
      await search.fill("made");
      await page.locator('#screen [data-role="TableViewCell"]', { hasText: kFolderFile }).first().waitFor({ state: "detached", timeout: 15000 });
      await rowNamed(page, "Made in Drive");
      await search.fill("");
      await rowNamed(page, kFolderFile);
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
    ["folder rows open the next level ten levels deep on the iPhone too", async ({ page }) => {
      await page.locator("#screen .tab").first().click();
      await goTenLevelsDeep(page);
    }],
  ],
};
