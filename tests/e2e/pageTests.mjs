// The browser tests, by idiom. Each gets the Playwright page (already signed in with the token) and the
// running velt-files; add a case by adding an entry.

import http from "node:http";
import assert from "node:assert/strict";
import { existsSync, mkdirSync, readdirSync, readFileSync, renameSync, statSync, writeFileSync } from "node:fs";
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

// Documents/work with three files, and Documents/work/inner/tree: files at two depths, one of them
// binary, for the edit-mode actions.
function seedWorkFolder(home) {
  const work = path.join(home, "Documents", "work");
  const tree = path.join(work, "inner", "tree");
  mkdirSync(path.join(tree, "sub"), { recursive: true });
  for (const name of ["a.txt", "b.txt", "keep.txt"]) writeFileSync(path.join(work, name), `${name}\n`);
  writeFileSync(path.join(tree, "x.txt"), "top file\n");
  writeFileSync(path.join(tree, "sub", "y.bin"), Buffer.from(Array.from({ length: 70000 }, (_, i) => (i * 7919) % 256)));
}

// Every file below `folder` by its relative path, with its bytes.
function filesBelow(folder, prefix = "") {
  const files = {};
  for (const name of readdirSync(folder).sort()) {
    const full = path.join(folder, name);
    if (statSync(full).isDirectory()) Object.assign(files, filesBelow(full, prefix + name + "/"));
    else files[prefix + name] = readFileSync(full).toString("base64");
  }
  return files;
}

// What each idiom's home holds before the program starts.
export const prepareHome = { ipad: seedDeepTree, iphone: seedDeepTree, "ipad-edit": seedWorkFolder };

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
    // A tap made before the page has drawn a screen that has just replaced another lands on the
    // replaced screen's row and is not delivered, so such a tap is made again.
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
  "ipad-edit": [
    ["at a level, two ticked files are deleted after the confirmation and are gone from disk", async ({ page, velt }) => {
      await page.waitForSelector("body[data-ready]");
      await (await rowNamed(page, "work")).click();
      await rowNamed(page, "keep.txt");
      await page.locator("#screen .item", { hasText: /^Edit$/ }).last().click();
      await (await rowNamed(page, "a.txt")).click();
      await (await rowNamed(page, "b.txt")).click();
      await page.locator("#screen .r-Button", { hasText: /^Delete$/ }).first().click();
      const question = page.locator('#screen [data-role="AlertView"]', { hasText: "This can't be undone. Delete files?" });
      await question.waitFor({ timeout: 15000 });
      await question.locator('[data-role="Button"]', { hasText: /^Delete$/ }).click();
      await page.locator('#screen [data-role="TableViewCell"]', { hasText: "a.txt" }).first().waitFor({ state: "detached", timeout: 15000 });
      await rowNamed(page, "keep.txt");
      const work = path.join(velt.home, "Documents", "work");
      assert.equal(existsSync(path.join(work, "a.txt")), false);
      assert.equal(existsSync(path.join(work, "b.txt")), false);
      assert.equal(existsSync(path.join(work, "keep.txt")), true);
      assert.equal(await page.locator('#screen [data-role="TableViewCell"]', { hasText: "b.txt" }).count(), 0);
    }],
    ["a folder zipped at a level unzips into the same tree, byte for byte", async ({ page, velt }) => {
      const inner = path.join(velt.home, "Documents", "work", "inner");
      await (await rowNamed(page, "inner")).click();
      await rowNamed(page, "tree");
      await page.locator("#screen .item", { hasText: /^Edit$/ }).last().click();
      await (await rowNamed(page, "tree")).click();
      await page.locator("#screen .r-Button", { hasText: /^Zip$/ }).first().click();
      await rowNamed(page, "tree.zip");
      // The original goes aside; the archive alone must bring the tree back.
      const original = filesBelow(path.join(inner, "tree"));
      renameSync(path.join(inner, "tree"), path.join(velt.home, "Documents", "tree-original"));
      await (await rowNamed(page, "tree.zip")).click();
      const question = page.locator('#screen [data-role="AlertView"]', { hasText: "Do you want to UnZIP File" });
      await question.waitFor({ timeout: 15000 });
      await question.locator('[data-role="Button"]', { hasText: /^OK$/ }).click();
      // Waited for on disk: the tree is back once every file is there with its bytes.
      const unpacked = path.join(inner, "tree");
      const same = () => existsSync(unpacked) && JSON.stringify(filesBelow(unpacked)) === JSON.stringify(original);
      for (const deadline = Date.now() + 15000; !same() && Date.now() < deadline;) await new Promise((r) => setTimeout(r, 200));
      assert.deepEqual(filesBelow(unpacked), original);
      assert.deepEqual(Object.keys(original), ["sub/y.bin", "x.txt"]);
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
    ["a 2 s hold begun the moment the first tab shows the list opens the rename prompt", async ({ page }) => {
      // The Clouds tab is shown (the test before): the file row appears only with the new list, and
      // the finger goes down on it at once, while the list rebuilds itself just after appearing.
      await page.locator("#screen .tab").first().click();
      const row = page.locator('#screen [data-role="TableViewCell"]', { hasText: kFolderFile }).first();
      await row.waitFor({ state: "visible", timeout: 15000 });
      const box = await row.boundingBox();
      await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
      await page.mouse.down();
      const prompt = page.locator('#screen [data-role="AlertView"]', { has: page.locator("input") });
      try {
        await prompt.waitFor({ state: "visible", timeout: 3900 });
      } finally {
        await page.mouse.up();
      }
      await prompt.locator('[data-role="Button"]', { hasText: "Cancel" }).click();
      await prompt.waitFor({ state: "detached", timeout: 15000 });
    }],
    ["folder rows open the next level ten levels deep on the iPhone too", async ({ page }) => {
      await page.locator("#screen .tab").first().click();
      await goTenLevelsDeep(page);
    }],
  ],
};
