// The browser tests, by idiom. Each gets the Playwright page (already signed in with the token) and the
// running velt-files; add a case by adding an entry.

import http from "node:http";
import assert from "node:assert/strict";
import { copyFileSync, mkdirSync, writeFileSync } from "node:fs";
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

// PhotoLibrary/Trip: four pictures (resource images under photo names) and a movie, which counts in
// the album's number but takes no tile.
const kResourceImages = path.resolve(path.dirname(new URL(import.meta.url).pathname), "../../resources/images");
function seedPhotoLibrary(home) {
  const album = path.join(home, "PhotoLibrary", "Trip");
  mkdirSync(album, { recursive: true });
  ["albumPoster.png", "photo_folder.png", "checkmark.png", "photo_album_sub-folder_02.png"].forEach((image, i) => {
    copyFileSync(path.join(kResourceImages, image), path.join(album, `IMG_000${i + 1}.png`));
  });
  writeFileSync(path.join(album, "clip.mp4"), Buffer.from([0, 0, 0, 0x18, ...Buffer.from("ftypmp42"), 0, 0, 0, 0]));
}

// What each idiom's home holds before the program starts.
export const prepareHome = { ipad: seedDeepTree, iphone: seedDeepTree, "ipad-photos": seedPhotoLibrary };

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
  "ipad-photos": [
    ["Photos lists the album, the album shows drawn thumbnails, and two marks survive a rotation", async ({ page }) => {
      await page.waitForSelector("body[data-ready]");
      await (await rowNamed(page, "Photos")).click();
      const album = await rowNamed(page, "Trip");
      assert.match(await album.innerText(), /5 Photos/);
      await album.click();
      const tiles = page.locator('#screen [data-role="ScrollView"] [data-role="ImageView"]');
      await page.waitForFunction(() => {
        const drawn = [...document.querySelectorAll('#screen [data-role="ScrollView"] [data-role="ImageView"]')]
          .filter((el) => el.style.backgroundImage.includes("/pictures/"));
        return drawn.length === 4;
      }, null, { timeout: 15000 });
      assert.equal(await tiles.count(), 4, "the movie takes no tile");
      // What the page is sent for a tile is a thumbnail, never the full picture.
      const sides = await tiles.evaluateAll(async (els) => Promise.all(els.map(async (el) => {
        const img = new Image();
        img.src = el.style.backgroundImage.slice(5, -2);
        await img.decode();
        return Math.max(img.naturalWidth, img.naturalHeight);
      })));
      assert.ok(sides.every((side) => side > 0 && side <= 160), "tile pictures: " + sides.join(", "));
      const checks = page.locator('#screen [data-role="ScrollView"] [data-role="Button"]');
      await tiles.nth(0).click();
      await checks.first().waitFor({ state: "visible", timeout: 15000 });
      await tiles.nth(2).click();
      await page.waitForFunction(() => document.querySelectorAll('#screen [data-role="ScrollView"] [data-role="Button"]').length === 2, null, { timeout: 15000 });
      await page.locator("#device").screenshot({ path: path.join(process.env.VELT_ARTIFACTS || ".", "page-ipad-photos-marked.png") });

      await page.click('#rotate button[data-orientation="3"]');
      await page.waitForFunction(() => document.getElementById("screen").style.width === "1024px", null, { timeout: 15000 });
      await page.waitForFunction(() => document.querySelectorAll('#screen [data-role="ScrollView"] [data-role="ImageView"]').length === 4, null, { timeout: 15000 });
      assert.equal(await checks.count(), 2, "the marks are drawn again after the rotation");
      await page.locator("#screen .item", { hasText: "Save" }).first().click();
      // The destination screen takes over the copy; until it exists the grid says so.
      const answer = page.locator('#screen [data-role="AlertView"], #screen [data-role="Popover"]').first();
      await answer.waitFor({ state: "visible", timeout: 15000 });
      assert.ok(!(await answer.innerText()).includes("Please select photos"), "Save saw the marks");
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
