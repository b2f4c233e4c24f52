// The browser tests, by idiom. Each gets the Playwright page (already signed in with the token) and the
// running velt-files; add a case by adding an entry.

import http from "node:http";
import assert from "node:assert/strict";
import { mkdirSync, writeFileSync } from "node:fs";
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

// The same folders d1/.../d11, each dN up to d10 holding fN.txt, in each emulated cloud account, written into
// the emulator's stores before the program starts them (the demo accounts are then not made).
function seedCloudTrees(home) {
  seedDeepTree(home);
  const root = path.join(home, "Library", "Application Support", "cloud-emulator");
  const text = (n) => `file at level ${n}\n`;
  const now = Date.now();

  let folder = path.join(root, "dropbox", "files");
  for (let n = 1; n <= 10; n++) {
    folder = path.join(folder, `d${n}`);
    mkdirSync(folder, { recursive: true });
    writeFileSync(path.join(folder, `f${n}.txt`), text(n));
  }
  mkdirSync(path.join(folder, "d11"));

  const graph = path.join(root, "graph");
  mkdirSync(path.join(graph, "content"), { recursive: true });
  const graphItems = [{ id: "seedroot", sequence: 1, name: "root", parentId: "", folder: true, created: now, modified: now }];
  let sequence = 1;
  for (let n = 1, parent = "seedroot"; n <= 10; n++) {
    const id = `seedd${n}`;
    graphItems.push({ id, sequence: ++sequence, name: `d${n}`, parentId: parent, folder: true, created: now, modified: now });
    graphItems.push({ id: `seedf${n}`, sequence: ++sequence, name: `f${n}.txt`, parentId: id, folder: false,
                      size: text(n).length, created: now, modified: now });
    writeFileSync(path.join(graph, "content", String(sequence)), text(n));
    parent = id;
  }
  graphItems.push({ id: "seedd11", sequence: ++sequence, name: "d11", parentId: "seedd10", folder: true, created: now, modified: now });
  writeFileSync(path.join(graph, "index.json"), JSON.stringify({ rootId: "seedroot", nextSequence: sequence + 1, items: graphItems }));

  const drive = path.join(root, "gdrive");
  mkdirSync(path.join(drive, "blobs"), { recursive: true });
  const stamp = new Date(now).toISOString();
  const folderType = "application/vnd.google-apps.folder";
  const driveItems = [{ id: "seedroot", name: "My Drive", mimeType: folderType, parents: [], createdTime: stamp, modifiedTime: stamp }];
  for (let n = 1, parent = "seedroot"; n <= 10; n++) {
    const id = `seedd${n}`;
    driveItems.push({ id, name: `d${n}`, mimeType: folderType, parents: [parent], createdTime: stamp, modifiedTime: stamp });
    driveItems.push({ id: `seedf${n}`, name: `f${n}.txt`, mimeType: "text/plain", parents: [id], createdTime: stamp,
                      modifiedTime: stamp, size: text(n).length });
    writeFileSync(path.join(drive, "blobs", `seedf${n}`), text(n));
    parent = id;
  }
  driveItems.push({ id: "seedd11", name: "d11", mimeType: folderType, parents: ["seedd10"], createdTime: stamp, modifiedTime: stamp });
  writeFileSync(path.join(drive, "index.json"), JSON.stringify({ rootId: "seedroot", items: driveItems }));
}

// What each idiom's home holds before the program starts.
export const prepareHome = { ipad: seedDeepTree, iphone: seedDeepTree, "ipad-deep-clouds": seedCloudTrees };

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

// Taps a folder row and waits until the level it opens lists `expected`. A list rebuilds its rows once
// more just after it appears (on the iPhone); a tap that lands on a row while it is being replaced is
// not delivered, so such a tap is made again.
async function openFolder(page, name, expected) {
  for (let attempt = 0; ; attempt++) {
    await (await rowNamed(page, name)).click();
    try {
      await page.locator('#screen [data-role="TableViewCell"]', { hasText: expected }).first().waitFor({ state: "visible", timeout: 4000 });
      return;
    } catch (error) {
      if (attempt === 2) throw error;
    }
  }
}

// Opens d1 at the root and each folder below it down to the tenth level, checking the rows at each
// step; the tenth folder's folder row then opens nothing.
async function goTenLevelsDeep(page) {
  await page.waitForSelector("body[data-ready]");
  for (let n = 1; n <= 10; n++) {
    await openFolder(page, `d${n}`, `f${n}.txt`);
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

const kSettle = 1500;

function alertBox(page) {
  return page.locator('#screen [data-role="AlertView"]');
}

async function pressAlertButton(page, title) {
  const box = alertBox(page).filter({ has: page.locator('[data-role="Button"]', { hasText: title }) }).last();
  await box.locator('[data-role="Button"]', { hasText: title }).first().click();
}

// The iPhone's tab bar.
async function tab(page, title) {
  const item = page.locator("#screen .tab", { hasText: title }).first();
  await item.waitFor({ timeout: 15000 });
  await item.click();
}

// Signs in to one cloud from the accounts popover of the storage menu, through the emulator's
// consent page, and lists that storage.
async function signInAndShow(page, popoverButton, menuRow) {
  await page.locator("#screen .r-Button", { hasText: "Add" }).first().click();
  const choice = page.locator("#screen .r-Button", { hasText: new RegExp(`^${popoverButton}$`) }).first();
  await choice.waitFor({ timeout: 15000 });
  await consentInNewTab(page, choice);
  await (await rowNamed(page, menuRow)).click();
}

// The sign-in page `choice` opens in a tab of its own: allowed there, and the tab closed.
async function consentInNewTab(page, choice) {
  const signIn = page.context().waitForEvent("page", { timeout: 15000 });
  await choice.click();
  const consent = await signIn;
  await consent.locator("#allow").click();
  await consent.getByText("Signed in").waitFor({ timeout: 15000 });
  await consent.close();
}

// Holds a row for 2 s and gives it the new name in the rename prompt; the row then reads so.
async function renameRow(page, name, newName, shownAs) {
  // A list rebuilds its rows just after it appears: the row held is one that stays.
  await page.waitForTimeout(500);
  const row = await rowNamed(page, name);
  const box = await row.boundingBox();
  await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
  await page.mouse.down();
  const prompt = alertBox(page).filter({ hasText: "Enter New Name" }).last();
  await prompt.waitFor({ state: "visible", timeout: 6000 });
  await page.mouse.up();
  await page.waitForTimeout(300);
  await prompt.locator("input").fill(newName);
  // The typed text reaches the program before the button does.
  await page.waitForTimeout(300);
  await prompt.locator('[data-role="Button"]', { hasText: "Rename" }).click();
  await rowNamed(page, shownAs);
}

// The iPhone's New Folder tab makes a folder in the folder shown.
async function createFolderHere(page, name) {
  await tab(page, "New Folder");
  const prompt = alertBox(page).filter({ hasText: "Enter New Folder Name" }).last();
  await prompt.waitFor({ state: "visible", timeout: 15000 });
  // The field takes typing once the prompt has settled.
  await page.waitForTimeout(300);
  await prompt.locator("input").fill(name);
  await page.waitForTimeout(300);
  await prompt.locator('[data-role="Button"]', { hasText: "OK" }).click();
  await rowNamed(page, name);
}

async function previewShows(page, name, text) {
  await (await rowNamed(page, name)).click();
  const viewer = page.locator('#screen [data-role="Preview"] [data-preview]');
  await viewer.waitFor({ timeout: 15000 });
  const answer = await page.request.get(new URL(await viewer.getAttribute("src"), page.url()).href);
  assert.equal(await answer.text(), text);
  await page.locator("#screen .item.back", { hasText: "Back" }).first().click();
  await rowNamed(page, name);
}

// From the storage's root browser down to the tenth folder: a rename at level 3, a preview at level 6
// where asked, and at level 10 a new folder that a tap opens nothing on, and a renamed file.
async function tenLevelsDownIn(page, storage, { previewAtSix }) {
  await rowNamed(page, "d1");
  for (let n = 1; n <= 10; n++) {
    await openFolder(page, `d${n}`, `f${n}.txt`);
    if (n === 3) await renameRow(page, "f3.txt", "three", "three.txt");
    if (n === 6 && previewAtSix) await previewShows(page, "f6.txt", "file at level 6\n");
  }
  await tenthLevelFolderTapSaysNothing(page, storage, "d11");
  await renameRow(page, "f10.txt", "ten", "ten.txt");
}

// A folder row of the tenth level: the tap opens nothing and puts up no message.
async function tenthLevelFolderTapSaysNothing(page, storage, folder) {
  await (await rowNamed(page, folder)).click();
  await page.waitForTimeout(kSettle);
  assert.equal(await alertBox(page).count(), 0, `${storage}: a folder tap at the tenth level says nothing`);
  // Still the tenth level: its file and the folder tapped are listed.
  await rowNamed(page, "f10.txt");
  await rowNamed(page, folder);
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
    ["linking Dropbox in the sign-in tab lists its demo folder", async ({ page }) => {
      await page.waitForSelector("body[data-ready]");
      await page.locator("#screen .r-Button", { hasText: "Add" }).first().click();
      const dropbox = page.locator("#screen .r-Button", { hasText: /^Dropbox$/ }).first();
      await dropbox.waitFor({ timeout: 15000 });
      await consentInNewTab(page, dropbox);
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
  "ipad-deep-clouds": [
    ["Documents: ten levels deep, renames at the third and the tenth, the tenth level's folder opens nothing", async ({ page }) => {
      await page.waitForSelector("body[data-ready]");
      await tenLevelsDownIn(page, "Documents", { previewAtSix: false });
    }],
    ["Dropbox: ten levels deep, a preview at the sixth, renames at the third and the tenth", async ({ page }) => {
      await signInAndShow(page, "Dropbox", "Dropbox");
      await tenLevelsDownIn(page, "Dropbox", { previewAtSix: true });
    }],
    ["Google Drive: ten levels deep, a preview at the sixth, renames at the third and the tenth", async ({ page }) => {
      await signInAndShow(page, "Google Drive", "GoogleDrive");
      await tenLevelsDownIn(page, "GoogleDrive", { previewAtSix: true });
    }],
    ["SkyDrive: ten levels deep, renames at the third and the tenth", async ({ page }) => {
      await signInAndShow(page, "SkyDrive", "SkyDrive");
      await tenLevelsDownIn(page, "SkyDrive", { previewAtSix: false });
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
    ["the New Folder tab makes a folder at the tenth level, which opens nothing, and a file there is renamed", async ({ page }) => {
      await createFolderHere(page, "made-at-ten");
      await tenthLevelFolderTapSaysNothing(page, "Documents", "made-at-ten");
      await renameRow(page, "f10.txt", "ten", "ten.txt");
    }],
  ],
};
