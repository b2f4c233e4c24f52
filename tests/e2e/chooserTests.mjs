// The browser tests of the choosers, panels and popovers laid over a list. On the 3.5-inch iPhone
// (320x480), where they have the least room, a copy, a move and a photo save into each cloud finish,
// every chooser's Cancel leaves the list as it was, and what a person taps is what lies on top; on
// the iPad the file actions popover turns with its row. The check that no enabled control lies under
// another serves every idiom.

import assert from "node:assert/strict";
import { copyFileSync, existsSync, mkdirSync, readdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import path from "node:path";
import { storeItems } from "./storeItems.mjs";
import { emulatorControl } from "./velt.mjs";
import { kSignInLanding, listed, tapTaken, tapUntil } from "./touches.mjs";

const kWait = { timeout: 15000 };
const kResourceImages = path.resolve(path.dirname(new URL(import.meta.url).pathname), "../../resources/images");

const kBoxBinary = Buffer.from(Array.from({ length: 5000 }, (_, i) => (i * 31) % 256));

// Documents/notes.txt to copy, Documents/Box (two files and a folder) to move, Documents/Later to
// open, and an album of three pictures.
export function seedPhoneHome(home) {
  const box = path.join(home, "Documents", "Box");
  mkdirSync(path.join(box, "inner"), { recursive: true });
  writeFileSync(path.join(home, "Documents", "notes.txt"), "notes to copy\n");
  writeFileSync(path.join(box, "a.txt"), "a in box\n");
  writeFileSync(path.join(box, "inner", "b.bin"), kBoxBinary);
  mkdirSync(path.join(home, "Documents", "Later"), { recursive: true });
  writeFileSync(path.join(home, "Documents", "Later", "l.txt"), "for later\n");
  const album = path.join(home, "PhotoLibrary", "Trip");
  mkdirSync(album, { recursive: true });
  ["albumPoster.png", "photo_folder.png", "checkmark.png"].forEach((image, i) => {
    copyFileSync(path.join(kResourceImages, image), path.join(album, `IMG_000${i + 1}.png`));
  });
}

const emulatorStore = (home, service) => path.join(home, "Library", "Application Support", "cloud-emulator", service);
const itemsOf = (home, service) => storeItems(emulatorStore(home, service));

async function eventually(check, what, ms = 30000) {
  for (const deadline = Date.now() + ms; !check();) {
    if (Date.now() > deadline) assert.fail(`${what} did not happen within ${ms / 1000} s`);
    await new Promise((r) => setTimeout(r, 50));
  }
}

const exactly = (text) => new RegExp(`^\\s*${text.replace(/[.*+?^${}()|[\]\\]/g, "\\$&")}\\s*$`);

// The row whose name is `title`, in `scope`.
function row(scope, title) {
  return scope.locator('[data-role="TableViewCell"]', { has: scope.page().locator('[data-role="Label"]', { hasText: exactly(title) }) }).first();
}

function sheetButton(page, title) {
  return page.locator('#screen [data-role="ActionSheet"]').last().locator(".r-Button", { hasText: exactly(title) }).first();
}

// Where the emulated clouds answer, as the page's last sign-in showed it, per page.
const emulatorOrigins = new WeakMap();

// Holds back the answers of the next `count` requests whose path holds `part`, until released (the
// limit only bounds a test that failed before it let them go).
async function holdEmulatorAnswers(page, part, count) {
  const answer = await page.request.post(`${emulatorOrigins.get(page)}/_control/faults`, emulatorControl({ action: "delay", path: part, count, seconds: 180 }));
  assert.equal(answer.status(), 204);
}

async function releaseEmulatorAnswers(page, part) {
  const answer = await page.request.post(`${emulatorOrigins.get(page)}/_control/faults`, emulatorControl({ action: "release", path: part }));
  assert.equal(answer.status(), 204);
}

// Links a cloud from the Clouds tab's Add sheet through the emulator's consent page.
async function linkCloud(page, choice, listed) {
  await page.locator("#screen .tab", { hasText: "Clouds" }).click();
  await tapUntil(page, page.locator("#screen .item", { hasText: /^Add$/ }).first(), sheetButton(page, choice));
  const opened = page.context().waitForEvent("page", kWait);
  await sheetButton(page, choice).click();
  const tab = await opened;
  await tab.locator("#allow").waitFor(kWait);
  emulatorOrigins.set(page, new URL(tab.url()).origin);
  await tab.locator("#allow").click();
  await tab.getByText("Signed in").waitFor(kSignInLanding);
  await tab.close();
  await row(page.locator("#screen"), listed).waitFor(kWait);
}

// The iPhone tab's list, with `name` among its rows.
async function deviceList(page, name) {
  await page.locator("#screen .tab").first().click();
  await row(page.locator("#screen"), name).waitFor(kWait);
}

// The chooser laid over the list: the nearest element around both its own navigation bar and `inside`,
// found again by its own id whatever it shows next.
async function panelAround(page, inside) {
  const around = inside.locator('xpath=ancestor::*[.//*[@data-role="NavigationBar"]][1]');
  await around.waitFor(kWait);
  return page.locator(`#screen [data-id="${await around.getAttribute("data-id")}"]`);
}

// The controls that are enabled and shown inside `scope` (an element or the whole screen), and which
// of them another element covers at its centre. Controls scrolled out of their list or behind a bar
// the list reaches under are not shown and count for nothing.
async function coveredControls(scopeHandle) {
  return scopeHandle.evaluate((scope) => {
    const screen = document.getElementById("screen");
    const shownArea = screen.getBoundingClientRect();
    // A view fading out takes no touch while it is still drawn: it is no control to cover.
    const faded = (el) => {
      if (getComputedStyle(el).pointerEvents === "none") return true;
      for (let at = el; at && at !== screen; at = at.parentElement) {
        if (getComputedStyle(at).opacity === "0" || getComputedStyle(at).visibility === "hidden") return true;
      }
      return false;
    };
    const describe = (el) => `${el.dataset.role || el.className} "${(el.innerText || el.value || "").trim().slice(0, 30)}"`;
    const covered = [];
    const controls = scope.querySelectorAll('.r-Button:not(.disabled), .item:not(.disabled), .tab, .accessory.detail, [data-role="TableViewCell"], input, textarea');
    for (const el of controls) {
      const r = el.getBoundingClientRect();
      if (r.width < 2 || r.height < 2 || faded(el)) continue;
      const x = r.left + r.width / 2, y = r.top + r.height / 2;
      if (x < shownArea.left || x >= shownArea.right || y < shownArea.top || y >= shownArea.bottom) continue;
      const list = el.parentElement.closest(".r-TableView, .r-ScrollView");
      if (list) {
        const l = list.getBoundingClientRect();
        if (x < l.left || x >= l.right || y < l.top || y >= l.bottom) continue;
      }
      const top = document.elementFromPoint(x, y);
      if (!top || el.contains(top) || top.contains(el) && top.dataset.role === "Button") continue;
      if (list && top.closest(".r-TabBar, .r-Toolbar, .r-NavigationBar, .r-SearchBar") && !list.contains(top)) continue;
      covered.push(`${describe(el)} under ${describe(top)}`);
    }
    return covered;
  });
}

// No enabled control inside `scope` (default: the whole screen) lies under another element: a tap on
// it reaches it.
export async function controlsOnTop(page, what, scope = page.locator("#screen")) {
  const handle = await scope.elementHandle();
  assert.deepEqual(await coveredControls(handle), [], `${what}: controls another element covers`);
}

// The chooser around `inside` lies wholly on the screen between the screen's own navigation bar and
// the bar at its foot (the tab bar, or the edit toolbar in its place), and every control of it is on
// top. Answers the chooser.
async function panelBetweenBars(page, inside, what) {
  const panel = await panelAround(page, inside);
  const placed = await (await panel.elementHandle()).evaluate((el) => {
    const box = (e) => e.getBoundingClientRect();
    const screen = box(document.getElementById("screen"));
    const bars = [...document.querySelectorAll('#screen [data-role="NavigationBar"]')].filter((bar) => !el.contains(bar));
    const top = Math.max(...bars.map((bar) => box(bar).bottom).filter((b) => b < screen.top + screen.height / 2));
    const feet = [...document.querySelectorAll("#screen .r-TabBar, #screen .r-Toolbar")].filter((bar) => !el.contains(bar) && box(bar).height > 0);
    const foot = Math.min(...feet.map((bar) => box(bar).top).filter((t) => t > screen.top + screen.height / 2));
    const p = box(el);
    return { panel: [p.left, p.top, p.right, p.bottom], screen: [screen.left, screen.right], top, foot };
  });
  const [left, top, right, bottom] = placed.panel;
  assert.ok(left >= placed.screen[0] && right <= placed.screen[1] + 0.5, `${what}: the chooser [${placed.panel}] leaves the screen [${placed.screen}]`);
  assert.ok(top >= placed.top - 0.5, `${what}: the chooser starts at ${top}, above the navigation bar's foot at ${placed.top}`);
  assert.ok(bottom <= placed.foot + 0.5, `${what}: the chooser ends at ${bottom}, below the top of the bar at the foot at ${placed.foot}`);
  await controlsOnTop(page, what, panel);
  return panel;
}

// Nothing of a chooser, sheet or popover is left over the list, whose rows are on top again.
async function nothingLeftOver(page, what, listRow) {
  await page.locator('#screen [data-role="ActionSheet"], #screen [data-role="Popover"], #screen [data-role="AlertView"]').first()
    .waitFor({ state: "detached", ...kWait });
  await page.waitForFunction(() => document.querySelectorAll('#screen [data-role="NavigationBar"]').length === 1, null, kWait)
    .catch(() => assert.fail(`${what}: a chooser's bar is still on the screen`));
  await row(page.locator("#screen"), listRow).waitFor(kWait);
  await controlsOnTop(page, what);
}

// The file actions sheet of a row, opened by its detail button; the list rebuilds its rows just after
// it appears, so a tap on a row it replaced is made again.
async function fileSheet(page, name) {
  await tapUntil(page, row(page.locator("#screen"), name).locator(".accessory.detail"), sheetButton(page, "Copy"));
}

async function pressAlert(page, text, button) {
  const box = page.locator('#screen [data-role="AlertView"]', { hasText: text }).last();
  await box.waitFor(kWait);
  await box.locator('[data-role="Button"]', { hasText: exactly(button) }).click();
  await box.waitFor({ state: "detached", ...kWait });
}

// The edit mode of the list shown, with `names` ticked.
async function tickInEditMode(page, names) {
  await tapUntil(page, page.locator("#screen .item", { hasText: /^Edit$/ }).last(),
    page.locator('#screen [data-role="TableViewCell"] img[src*="whiteCircleImage"]').first());
  for (const name of names) {
    const r = row(page.locator("#screen"), name);
    await r.click();
    await r.locator('img[src*="checkButton"]').waitFor(kWait);
  }
}

async function leaveEditMode(page) {
  await page.locator("#screen .item", { hasText: /^Edit$/ }).last().click();
  await page.locator('#screen [data-role="TableViewCell"] img[src*="whiteCircleImage"]').first().waitFor({ state: "detached", ...kWait });
}

// The Photos row of the iPhone tab, the album, and `marked` tiles marked.
async function markPhotos(page, marked) {
  await deviceList(page, "Photos");
  await tapUntil(page, row(page.locator("#screen"), "Photos"), row(page.locator("#screen"), "Trip"));
  await tapUntil(page, row(page.locator("#screen"), "Trip"), page.locator('#screen [data-role="ScrollView"] [data-role="ImageView"]').first());
  const tiles = page.locator('#screen [data-role="ScrollView"] [data-role="ImageView"]');
  for (const index of marked) await tiles.nth(index).click();
  await page.waitForFunction((n) => document.querySelectorAll('#screen [data-role="ScrollView"] [data-role="Button"]').length === n,
    marked.length, kWait);
}

// A chooser's storage, then the folder `name` in it, listed; Back, Cancel and the folder's rows belong to it.
async function openInChooser(panel, storage, name) {
  await panel.locator(".r-Button", { hasText: exactly(storage) }).or(row(panel, storage)).first().click();
  await tapUntil(panel.page(), row(panel, name), panel.locator('[data-role="NavigationBar"]', { hasText: name }).first());
  await listed(panel);
}

// The file actions sheet's Cancel; the Copy panel's Cancel from the storages and from inside the
// folder `actions` ([storage, folder]), and its Back from the storages; the edit mode's chooser's
// Cancel from its storages and from inside the folder `edit`, edit mode staying on. Each chooser lies
// between the bars, and each way out leaves the list with nothing over it.
async function cancelEachChooser(page, file, { actions, edit }) {
  await fileSheet(page, file);
  await sheetButton(page, "Cancel").click();
  await nothingLeftOver(page, "the file actions sheet's Cancel", file);
  for (const [way, into] of [["Cancel", null], ["Cancel", actions], ["Back", null]]) {
    await fileSheet(page, file);
    await sheetButton(page, "Copy").click();
    const panel = await panelBetweenBars(page, row(page.locator("#screen"), "Sky Drive"), "the storages of Copy");
    if (into) await openInChooser(panel, ...into);
    await panel.locator('[data-role="NavigationBar"] .item', { hasText: exactly(way) }).first().click();
    await nothingLeftOver(page, `the Copy panel's ${way}${into ? " in a folder" : ""}`, file);
  }
  for (const into of [null, edit]) {
    await tickInEditMode(page, [file]);
    await page.locator("#screen .r-Button", { hasText: /^Copy$/ }).first().click();
    const panel = await panelBetweenBars(page, page.locator("#screen .r-Button", { hasText: /^Dropbox$/ }).first(), "the edit mode's storages");
    if (into) {
      await openInChooser(panel, ...into);
      await panelBetweenBars(page, panel.locator(".r-Button", { hasText: /^Copy Here$/ }).first(), "the edit mode's folder");
    }
    await panel.locator('[data-role="NavigationBar"] .item', { hasText: /^Cancel$/ }).first().click();
    await nothingLeftOver(page, `the edit mode's chooser's Cancel${into ? " in a folder" : ""}`, file);
    await leaveEditMode(page);
  }
}

const shot = (page, artifacts, name) => page.locator("#device").screenshot({ path: path.join(artifacts, `${name}.png`) });

// From the chooser around `choices`: the storage, its folder Velt Demo, and the confirm button there,
// each step's chooser between the bars; the screen is kept as `name`. Answers the chooser.
async function confirmInDemoFolder(page, artifacts, choices, { storage, confirm, what, name }) {
  const panel = await panelBetweenBars(page, choices, `${what}: the storages`);
  await openInChooser(panel, storage, "Velt Demo");
  const here = panel.locator(".r-Button", { hasText: exactly(confirm) }).first();
  await panelBetweenBars(page, here, `${what}: the ${storage} folder`);
  await shot(page, artifacts, name);
  await here.click();
  return panel;
}

const smallPhone = [
  ["3.5-inch iPhone: the three clouds link, and the photo grid's three columns lie whole on the screen", async ({ page, artifacts }) => {
    await page.waitForSelector("body[data-ready]");
    await linkCloud(page, "Add DropBox", "Dropbox");
    await linkCloud(page, "Add MS SkyDrive", "SkyDrive");
    await linkCloud(page, "Add GoogleDrive", "GoogleDrive");
    await markPhotos(page, []);
    const tiles = await page.locator('#screen [data-role="ScrollView"] [data-role="ImageView"]').evaluateAll((els) => {
      const screen = document.getElementById("screen").getBoundingClientRect();
      return els.map((el) => { const r = el.getBoundingClientRect(); return { left: r.left - screen.left, right: screen.right - r.right }; });
    });
    assert.equal(tiles.length, 3);
    assert.ok(tiles.every((t) => t.left >= 0 && t.right >= 0), `a tile is cut at an edge: ${JSON.stringify(tiles)}`);
    await controlsOnTop(page, "the photo grid");
    await shot(page, artifacts, "iphone-small-photo-grid");
  }],
  ["3.5-inch iPhone: a device file copied through the file actions lands in a Dropbox folder", async ({ page, velt, artifacts }) => {
    await deviceList(page, "notes.txt");
    await fileSheet(page, "notes.txt");
    await controlsOnTop(page, "the file actions sheet", page.locator('#screen [data-role="ActionSheet"]').last());
    await sheetButton(page, "Copy").click();
    await confirmInDemoFolder(page, artifacts, row(page.locator("#screen"), "Sky Drive"),
      { storage: "Dropbox", confirm: "Copy Here", what: "the file actions' Copy", name: "iphone-small-copy-panel" });
    const copied = path.join(emulatorStore(velt.home, "dropbox"), "files", "Velt Demo", "notes.txt");
    await eventually(() => existsSync(copied) && readFileSync(copied, "utf8") === "notes to copy\n", "the copy in Dropbox");
    assert.ok(existsSync(path.join(velt.home, "Documents", "notes.txt")), "a copy keeps the original");
    // The banner goes with the copy's end; the panel closes and the copy is said over the list.
    await page.locator("#screen").getByText(/Uploaded \d/).first().waitFor({ state: "hidden", timeout: 15000 });
    await pressAlert(page, "File successfully copied", "OK");
    await nothingLeftOver(page, "the end of the file actions' Copy", "notes.txt");
  }],
  ["3.5-inch iPhone: a folder moved in edit mode arrives whole in Google Drive and leaves the device", async ({ page, velt, artifacts }) => {
    await deviceList(page, "Box");
    await tickInEditMode(page, ["Box"]);
    await page.locator("#screen .r-Button", { hasText: /^Move$/ }).first().click();
    await confirmInDemoFolder(page, artifacts, page.locator("#screen .r-Button", { hasText: /^GoogleDrive$/ }).first(),
      { storage: "GoogleDrive", confirm: "Move Here", what: "the edit mode's Move", name: "iphone-small-edit-move" });
    await pressAlert(page, "File successfully moved", "OK");
    const items = () => itemsOf(velt.home, "gdrive").filter((item) => !item.trashed);
    const named = (name, parent) => items().find((item) => item.name === name && (item.parents || []).includes(parent?.id));
    const demo = items().find((item) => item.name === "Velt Demo");
    const box = named("Box", demo);
    assert.ok(box, "Box is in the Drive's Velt Demo");
    assert.equal(readFileSync(path.join(emulatorStore(velt.home, "gdrive"), "blobs", named("a.txt", box).id), "utf8"), "a in box\n");
    const inner = named("inner", box);
    assert.deepEqual(readFileSync(path.join(emulatorStore(velt.home, "gdrive"), "blobs", named("b.bin", inner).id)), kBoxBinary);
    await eventually(() => !existsSync(path.join(velt.home, "Documents", "Box")), "Box gone from the device");
    // The move closed the chooser: the list is on top again, without Box.
    await nothingLeftOver(page, "the end of the move", "notes.txt");
    await row(page.locator("#screen"), "Box").waitFor({ state: "detached", ...kWait });
  }],
  ["3.5-inch iPhone: while a copy's banner shows, the copy panel's buttons lie above it and its Cancel stops the copy", async ({ page, velt, artifacts }) => {
    await deviceList(page, "Later");
    await holdEmulatorAnswers(page, "upload", 5);
    try {
      await tickInEditMode(page, ["Later"]);
      await page.locator("#screen .r-Button", { hasText: /^Copy$/ }).first().click();
      const panel = await confirmInDemoFolder(page, artifacts, page.locator("#screen .r-Button", { hasText: /^Dropbox$/ }).first(),
        { storage: "Dropbox", confirm: "Copy Here", what: "the edit mode's Copy", name: "iphone-small-edit-copy" });
      await page.locator("#screen").getByText(/Uploaded \d/).first().waitFor(kWait);
      await shot(page, artifacts, "iphone-small-copy-under-banner");
      // The rows lie below the copy's progress while it runs; the buttons at the panel's foot stay free.
      await controlsOnTop(page, "the copy panel's foot while the banner shows", panel.locator(".r-Toolbar").first());
      // Back at the storages while the copy goes on, each storage button, scrolled to in the room the
      // short panel leaves below the copy's progress, lies clear of the banner.
      await tapTaken(page, panel.locator('[data-role="NavigationBar"] .item', { hasText: exactly("Cancel") }).first());
      const storages = panel.locator('[data-role="ScrollView"] .r-Button');
      await storages.first().waitFor(kWait);
      for (let i = 0, count = await storages.count(); i < count; i++) {
        const button = storages.nth(i);
        await button.scrollIntoViewIfNeeded();
        const shown = await button.evaluate((el) => {
          const b = el.getBoundingClientRect(), room = el.closest('[data-role="ScrollView"]').getBoundingClientRect();
          return b.top >= room.top - 0.5 && b.bottom <= room.bottom + 0.5;
        });
        assert.ok(shown, `the storage button ${i + 1} cannot be scrolled whole into view`);
        await controlsOnTop(page, `the storage chooser at its button ${i + 1} while the banner shows`, panel);
      }
      await shot(page, artifacts, "iphone-small-chooser-under-banner");
      await panel.locator(".r-Button", { hasText: exactly("Cancel") }).first().click();
      // A file whose every byte had gone is left to answer, so that the service cannot make the stopped
      // folder again after it was taken away: the held answers come now, as a live service's would.
      await releaseEmulatorAnswers(page, "upload");
      await page.locator("#screen").getByText(/Uploaded \d/).first().waitFor({ state: "hidden", ...kWait });
      // The Cancel says what it left: the folder had not yet taken its name there, so nothing.
      const cancelled = "Copy cancelled: nothing was copied.";
      await page.locator('#screen [data-role="AlertView"]', { hasText: cancelled }).last().waitFor(kWait);
      await shot(page, artifacts, "iphone-small-copy-cancelled");
      await pressAlert(page, cancelled, "OK");
    } finally {
      await releaseEmulatorAnswers(page, "upload");
    }
    const demo = path.join(emulatorStore(velt.home, "dropbox"), "files", "Velt Demo");
    await eventually(() => !readdirSync(demo).some((name) => name.startsWith("Later")), "the stopped copy taken away from Dropbox");
    assert.equal(readFileSync(path.join(velt.home, "Documents", "Later", "l.txt"), "utf8"), "for later\n", "the copy's source stays");
    // The stopped run ends the edit mode as a finished one does; the panel stays at its storages for
    // another choice, and its own Cancel then leaves the list with nothing over it.
    await panelAround(page, page.locator('#screen [data-role="ScrollView"] .r-Button').first());
    // Until the stopped run has settled (its answer may come after Dropbox let the copy go), the panel's
    // Cancel goes back to its storage chooser, whose Cancel then closes it.
    const bars = () => page.evaluate(() => document.querySelectorAll('#screen [data-role="NavigationBar"]').length);
    for (let press = 0; press < 5 && (await bars()) > 1; press++) {
      await tapTaken(page, page.locator('#screen [data-role="NavigationBar"] .item', { hasText: /^Cancel$/ }).last());
      await page.waitForFunction(() => document.querySelectorAll('#screen [data-role="NavigationBar"]').length === 1, null, { timeout: 3000 })
        .catch(() => {});
    }
    await nothingLeftOver(page, "the copy panel's Cancel after the stopped copy", "Later");
    await page.locator("#screen .tab").first().waitFor(kWait);
  }],
  ["3.5-inch iPhone: two marked photos saved into a SkyDrive folder arrive there as PNG files", async ({ page, velt, artifacts }) => {
    await markPhotos(page, [0, 2]);
    const firstTile = page.locator('#screen [data-role="ScrollView"] [data-role="ImageView"]').first();
    const before = await firstTile.boundingBox();
    await page.locator("#screen .item", { hasText: "Save" }).first().click();
    const choices = page.locator("#screen .r-Button", { hasText: /^Sky Drive$/ }).first();
    await choices.waitFor(kWait);
    assert.deepEqual(await firstTile.boundingBox(), before, "the grid stays where it was under the chooser");
    await confirmInDemoFolder(page, artifacts, choices,
      { storage: "Sky Drive", confirm: "Copy Here", what: "the photo save", name: "iphone-small-photo-save" });
    const items = () => itemsOf(velt.home, "graph");
    const demo = () => items().find((item) => item.name === "Velt Demo" && item.folder);
    const saved = (name) => items().find((item) => item.name === name && item.parentId === demo()?.id);
    await eventually(() => saved("IMG_0001.png") && saved("IMG_0003.png"), "both photos in the SkyDrive folder");
    assert.equal(saved("IMG_0002.png"), undefined, "the unmarked photo stays behind");
    // The save closes its chooser and says so over the grid.
    await pressAlert(page, "Photos successfully copied.", "DONE");
    await page.waitForFunction(() => document.querySelectorAll('#screen [data-role="NavigationBar"]').length === 1, null, kWait);
    await controlsOnTop(page, "the grid after the save");
    await shot(page, artifacts, "iphone-small-photo-saved");
  }],
  ["3.5-inch iPhone: Cancel of every chooser and sheet leaves the list with nothing left over", async ({ page, artifacts }) => {
    await deviceList(page, "notes.txt");
    await cancelEachChooser(page, "notes.txt", { actions: ["Dropbox", "Velt Demo"], edit: ["Dropbox", "Velt Demo"] });
    // The photo save's chooser.
    await markPhotos(page, [1]);
    for (const into of [null, "Dropbox"]) {
      await page.locator("#screen .item", { hasText: "Save" }).first().click();
      const panel = await panelBetweenBars(page, page.locator("#screen .r-Button", { hasText: /^Dropbox$/ }).first(), "the photo save's storages");
      if (into) await openInChooser(panel, into, "Velt Demo");
      await panel.locator('[data-role="NavigationBar"] .item', { hasText: /^Cancel$/ }).first().click();
      await page.waitForFunction(() => document.querySelectorAll('#screen [data-role="NavigationBar"]').length === 1, null, kWait);
      await controlsOnTop(page, `the photo save's Cancel${into ? " in a folder" : ""}`);
    }
    await shot(page, artifacts, "iphone-small-after-cancels");
  }],
  ["3.5-inch iPhone: under the edit mode's chooser the toolbar acts on nothing, and a gone file is said", async ({ page, velt, artifacts }) => {
    await toolbarUnderChooser(page, artifacts, "notes.txt", "iphone-small-toolbar-under-chooser");
    await tapUntil(page, row(page.locator("#screen"), "Later"), row(page.locator("#screen"), "l.txt"));
    await goneFileIsSaid(page, velt, artifacts, ["Later"], "iphone-small-gone-file");
  }],
];

// At the third level the file actions popover points at its row's detail button, before and after a
// turn to landscape, which moves the button; then it closes when its Preview takes the whole screen.
async function popoverAtDetailButton(page, name, what) {
  const popover = page.locator('#screen [data-role="Popover"]');
  await popover.waitFor(kWait);
  const [box, button] = await Promise.all([popover.boundingBox(), row(page.locator("#screen"), name).locator(".accessory.detail").boundingBox()]);
  const gap = button.x - (box.x + box.width);
  assert.ok(gap >= 0 && gap < 60, `${what}: the popover ends ${gap} px from the detail button`);
  assert.ok(button.y + button.height / 2 >= box.y && button.y + button.height / 2 <= box.y + box.height, `${what}: the popover is beside the button's row`);
  await controlsOnTop(page, what, popover);
}

// A file removed behind the list's back, in `folder` of the home: its row's tap says it is gone and
// the list loses the row; nothing is left over it. Kept as screenshot `name`.
async function goneFileIsSaid(page, velt, artifacts, folder, name) {
  const file = path.join(velt.home, "Documents", ...folder, "gone soon.txt");
  writeFileSync(file, "here a moment ago\n");
  const screen = page.locator("#screen");
  // The list is listed again by going into its folder once more.
  await page.locator("#screen .item.back").first().click();
  await tapUntil(page, row(screen, folder[folder.length - 1]), row(screen, "gone soon.txt"));
  rmSync(file);
  await row(screen, "gone soon.txt").click();
  const said = page.locator('#screen [data-role="AlertView"]', { hasText: '"gone soon.txt" is no longer in this folder.' }).last();
  await said.waitFor(kWait);
  await shot(page, artifacts, name);
  await said.locator('[data-role="Button"]', { hasText: exactly("OK") }).click();
  await said.waitFor({ state: "detached", ...kWait });
  await row(screen, "gone soon.txt").waitFor({ state: "detached", ...kWait });
  await controlsOnTop(page, "the list after the gone file");
}

// The file actions popover lies beside the row of `name` (see popoverAtDetailButton), and its arrow
// points into that row. Answers where the arrow and the row's detail button lie.
async function popoverBesideRow(page, name, what) {
  await popoverAtDetailButton(page, name, what);
  const [arrow, button, cell] = await Promise.all([page.locator('#screen [data-role="Popover"] .arrow').boundingBox(),
    row(page.locator("#screen"), name).locator(".accessory.detail").boundingBox(), row(page.locator("#screen"), name).boundingBox()]);
  const tip = arrow.y + arrow.height / 2;
  assert.ok(tip >= cell.y && tip <= cell.y + cell.height, `${what}: the arrow at ${tip} points outside the row [${cell.y}, ${cell.y + cell.height}]`);
  return { arrow, button };
}

// A copy from the open file actions popover into the device folder `folder`: from its actions through
// the picker's storages, or from the device's folders the picker shows; answers once Copy Here is pressed.
async function copyFromPopover(page, folder, { fromActions = true } = {}) {
  const popover = page.locator('#screen [data-role="Popover"]');
  if (fromActions) {
    await popover.locator(".r-Button", { hasText: /^Copy$/ }).first().click();
    await tapUntil(page, row(popover, "iPad"), row(popover, folder));
  }
  await tapUntil(page, row(popover, folder), popover.locator('[data-role="NavigationBar"]', { hasText: folder }).first());
  await listed(popover);
  await popover.locator(".r-Button", { hasText: /^Copy Here$/ }).first().click();
}

const padLevels = [
  ["iPad: the file actions popover of a third level turns with its row and closes when Preview takes the screen", async ({ page, artifacts }) => {
    const screen = page.locator("#screen");
    await tapUntil(page, row(screen, "tree"), row(screen, "x.txt"));
    await tapUntil(page, row(screen, "x.txt").locator(".accessory.detail"), page.locator('#screen [data-role="Popover"]'));
    await popoverAtDetailButton(page, "x.txt", "portrait");
    await page.click('#rotate button[data-orientation="3"]');
    await page.waitForFunction(() => document.getElementById("screen").style.width === "1024px", null, kWait);
    await popoverAtDetailButton(page, "x.txt", "landscape");
    await shot(page, artifacts, "ipad-popover-turned");
    await page.locator('#screen [data-role="Popover"] .r-Button', { hasText: /^Preview$/ }).click();
    await page.locator('#screen [data-role="Preview"]').waitFor(kWait);
    await page.locator('#screen [data-role="Popover"]').waitFor({ state: "detached", ...kWait });
    // One tap on Back is enough: nothing lies over it.
    await page.locator("#screen .item.back", { hasText: "Back" }).first().click();
    await row(screen, "x.txt").waitFor(kWait);
    await controlsOnTop(page, "the level after the preview");
    await page.click('#rotate button[data-orientation="1"]');
  }],
  ["iPad: a file gone since its folder was listed is said, and its row goes", async ({ page, velt, artifacts }) => {
    await goneFileIsSaid(page, velt, artifacts, ["work", "inner", "tree"], "ipad-gone-file");
  }],
  ["iPad: listed again under an open file popover, the popover stays at its own file's row, and goes with it", async ({ page, velt, artifacts }) => {
    const folder = path.join(velt.home, "Documents", "pop");
    mkdirSync(folder, { recursive: true });
    for (const name of ["a.txt", "b.txt", "c.txt"]) writeFileSync(path.join(folder, name), `${name}\n`);
    for (const into of ["Copies", "Again"]) mkdirSync(path.join(velt.home, "Documents", into), { recursive: true });
    const screen = page.locator("#screen");
    // The root lists the new folders when its storage is chosen again; the level is its first.
    await tapUntil(page, row(screen, "iPad"), row(screen, "pop"));
    await tapUntil(page, row(screen, "pop"), row(screen, "b.txt"));
    await tapUntil(page, row(screen, "b.txt").locator(".accessory.detail"), page.locator('#screen [data-role="Popover"]'));
    const before = await popoverBesideRow(page, "b.txt", "b.txt's popover as opened");

    // a.txt goes behind the program's back; the copy's end lists the level again, b.txt moves up a row.
    rmSync(path.join(folder, "a.txt"));
    await copyFromPopover(page, "Copies");
    await eventually(() => existsSync(path.join(velt.home, "Documents", "Copies", "b.txt")), "the copy of b.txt");
    await row(screen, "a.txt").waitFor({ state: "detached", ...kWait });
    const popover = page.locator('#screen [data-role="Popover"]');
    await page.waitForFunction(([name, y]) => {
      const cell = [...document.querySelectorAll('#screen [data-role="TableViewCell"]')]
        .find((c) => [...c.querySelectorAll('[data-role="Label"]')].some((l) => l.textContent.trim() === name));
      return cell && cell.getBoundingClientRect().y < y - 1;
    }, ["b.txt", before.button.y], kWait);
    assert.ok(await popover.isVisible(), "the popover went while its file is still listed");
    const after = await popoverBesideRow(page, "b.txt", "b.txt's popover after the relist");
    assert.ok(after.button.y < before.button.y, "b.txt's row did not move up");
    assert.ok(after.arrow.y < before.arrow.y, "the popover's arrow stayed where b.txt's row was");
    await shot(page, artifacts, "ipad-popover-after-relist");

    // Then b.txt itself goes: the next copy says so, the level is listed again and the popover goes.
    rmSync(path.join(folder, "b.txt"));
    await tapUntil(page, popover.locator('[data-role="NavigationBar"] .item', { hasText: /^Back$/ }).first(), row(popover, "Again"));
    await copyFromPopover(page, "Again", { fromActions: false });
    const said = page.locator('#screen [data-role="AlertView"]', { hasText: '"b.txt" is no longer in this folder.' }).last();
    await said.waitFor(kWait);
    await shot(page, artifacts, "ipad-popover-file-gone");
    await said.locator('[data-role="Button"]', { hasText: exactly("OK") }).click();
    await said.waitFor({ state: "detached", ...kWait });
    await popover.waitFor({ state: "detached", ...kWait });
    await row(screen, "b.txt").waitFor({ state: "detached", ...kWait });
    await row(screen, "c.txt").waitFor(kWait);
    assert.ok(!existsSync(path.join(velt.home, "Documents", "Again", "b.txt")), "something arrived from a file that is gone");
    await controlsOnTop(page, "the level after its file's popover went");
  }],
];

// The 4-inch iPhone's choosers, with no cloud linked: the device's folder d1 is the one opened.
const tallPhone = [
  ["4-inch iPhone: every chooser lies between the bars, and Cancel of each leaves the list with nothing left over", async ({ page }) => {
    await deviceList(page, "Quick Start Manual.pdf");
    await cancelEachChooser(page, "Quick Start Manual.pdf", { actions: ["iPad", "d1"], edit: ["On Ipad", "d1"] });
  }],
  ["4-inch iPhone: under the edit mode's chooser the toolbar acts on nothing, and a gone file is said", async ({ page, velt, artifacts }) => {
    await toolbarUnderChooser(page, artifacts, "Quick Start Manual.pdf", "iphone-toolbar-under-chooser");
    await tapUntil(page, row(page.locator("#screen"), "d1"), row(page.locator("#screen"), "f1.txt"));
    await goneFileIsSaid(page, velt, artifacts, ["d1"], "iphone-gone-file");
  }],
  ["4-inch iPhone: a file gone before its Copy Here is said to be gone, and the panel and its row go", async ({ page, velt, artifacts }) => {
    const file = path.join(velt.home, "Documents", "d1", "went.txt");
    writeFileSync(file, "here a moment ago\n");
    const screen = page.locator("#screen");
    await page.locator("#screen .item.back").first().click();
    await tapUntil(page, row(screen, "d1"), row(screen, "went.txt"));
    await fileSheet(page, "went.txt");
    await sheetButton(page, "Copy").click();
    const panel = await panelBetweenBars(page, row(screen, "iPad"), "the storages of Copy");
    await openInChooser(panel, "iPad", "d1");
    await tapUntil(page, row(panel, "d2"), panel.locator('[data-role="NavigationBar"]', { hasText: "d2" }).first());
    await listed(panel);
    rmSync(file);
    await panel.locator(".r-Button", { hasText: /^Copy Here$/ }).first().click();
    const said = page.locator('#screen [data-role="AlertView"]', { hasText: '"went.txt" is no longer in this folder.' }).last();
    await said.waitFor(kWait);
    await shot(page, artifacts, "iphone-copy-of-gone-file");
    await said.locator('[data-role="Button"]', { hasText: exactly("OK") }).click();
    await said.waitFor({ state: "detached", ...kWait });
    await nothingLeftOver(page, "the end of the copy of a gone file", "f1.txt");
    await row(screen, "went.txt").waitFor({ state: "detached", ...kWait });
    assert.ok(!existsSync(path.join(velt.home, "Documents", "d1", "d2", "went.txt")), "something arrived from a file that is gone");
  }],
];

// With the edit mode's Copy chooser up over `file` ticked, the toolbar's Delete asks nothing and only
// closes the chooser; the file stays.
async function toolbarUnderChooser(page, artifacts, file, name) {
  await deviceList(page, file);
  await tickInEditMode(page, [file]);
  await page.locator("#screen .r-Button", { hasText: /^Copy$/ }).first().click();
  await panelBetweenBars(page, page.locator("#screen .r-Button", { hasText: /^Dropbox$/ }).first(), "the edit mode's storages");
  await shot(page, artifacts, name);
  await page.locator("#screen .r-Button", { hasText: /^Delete$/ }).first().click();
  await page.waitForFunction(() => document.querySelectorAll('#screen [data-role="NavigationBar"]').length === 1, null, kWait);
  assert.equal(await page.locator('#screen [data-role="AlertView"]').count(), 0, "the toolbar acted under the chooser");
  await controlsOnTop(page, "the list after the toolbar's tap");
  await leaveEditMode(page);
  await row(page.locator("#screen"), file).waitFor(kWait);
}

export const tests = { "iphone-small": smallPhone, "iphone-file-actions": tallPhone, "ipad-edit": padLevels };
