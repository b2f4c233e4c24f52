// The page as a newcomer reads it: every control that can be tapped reads clearly (4.5:1), names and
// titles are cut only where their row or button really ends, a stopped program says so, and the log
// holds what the README promises and no debug noise. By idiom, as the other test modules.

import assert from "node:assert/strict";
import { existsSync, readFileSync, writeFileSync } from "node:fs";
import path from "node:path";
import { lowContrastControls } from "./contrast.mjs";
import { textsWhole } from "./pageTests.mjs";
import { tapUntil } from "./touches.mjs";

const kWait = { timeout: 15000 };
const kLongName = "photo20261215093012.png";

function rowNamed(page, title) {
  return page.locator('#screen [data-role="TableViewCell"]', { hasText: title }).first();
}

function button(page, title) {
  return page.locator("#screen .r-Button", { hasText: new RegExp(`^${title}$`) }).first();
}

function barItem(page, title) {
  return page.locator("#screen .item", { hasText: new RegExp(`^${title}$`) }).last();
}

async function readsClearly(page, what) {
  assert.deepEqual(await lowContrastControls(page), [], `${what}: controls below 4.5:1`);
}

// The detail button of the row `name`; the list may rebuild its rows just after it appears, so a
// tap the program refused is made again.
async function openFileActions(page, name, opened) {
  await tapUntil(page, rowNamed(page, name).locator(".accessory.detail"), opened);
}

// The storage's top folder, listed afresh, with `name` among its rows. A plain click could land while
// the program still ends the test before's work and be refused, leaving the list where it was.
async function topOfDevice(page, menuRow, name) {
  const row = page.locator('#screen [data-role="TableViewCell"]', { has: page.locator('[data-role="Label"]', { hasText: new RegExp(`^${menuRow}$`) }) }).first();
  await tapUntil(page, row, rowNamed(page, name));
}

// Only the labels of rows: the file name, not the size under it.
function rowName(page, name) {
  return page.locator('#screen [data-role="TableViewCell"] [data-role="Label"] > span', { hasText: new RegExp(`^${name.replace(/\./g, "\\.")}$`) });
}

export const tests = {
  ipad: [
    ["every enabled control reads at 4.5:1 or better: the lists, the file actions, the destination menu, the accounts popover, a prompt and edit mode", async ({ page, velt, artifacts }) => {
      writeFileSync(path.join(velt.home, "Documents", kLongName), "picture");
      // The tests before may leave a popover open (the file actions after a mail was sent).
      const leftOpen = page.locator("#screen .popover-backdrop");
      if (await leftOpen.count()) {
        await leftOpen.first().click({ position: { x: 5, y: 5 } });
        await leftOpen.first().waitFor({ state: "detached", ...kWait });
      }
      await topOfDevice(page, "iPad", kLongName);
      await readsClearly(page, "the storage menu and the Documents list");

      const actions = page.locator('#screen [data-role="Popover"]', { hasText: "Manage file" });
      await openFileActions(page, kLongName, actions);
      await readsClearly(page, "the file actions");
      await page.locator("#device").screenshot({ path: path.join(artifacts, "contrast-ipad-file-actions.png") });
      await button(page, "Copy").click();
      await page.locator('#screen [data-role="Popover"]', { hasText: "Copy to..." }).waitFor(kWait);
      await readsClearly(page, "the destination menu");
      // Cancel in the destination menu goes back to the actions; their own Cancel closes the popover.
      await barItem(page, "Cancel").click();
      await actions.locator(".r-Button", { hasText: /^Copy$/ }).first().waitFor(kWait);
      await barItem(page, "Cancel").click();
      await actions.waitFor({ state: "detached", ...kWait });

      await button(page, "Add").click();
      const accounts = page.locator('#screen [data-role="Popover"]', { hasText: "Dropbox" });
      await accounts.waitFor(kWait);
      await readsClearly(page, "the accounts popover");
      await page.locator("#screen .popover-backdrop").click({ position: { x: 700, y: 300 } });
      await accounts.waitFor({ state: "detached", ...kWait });

      await button(page, "New Folder").click();
      await button(page, "Add new folder").click();
      const prompt = page.locator('#screen [data-role="AlertView"]', { hasText: "Enter New Folder Name" });
      await prompt.waitFor(kWait);
      await readsClearly(page, "the name prompt");
      await prompt.locator('[data-role="Button"]', { hasText: "Cancel" }).click();
      await prompt.waitFor({ state: "detached", ...kWait });

      await barItem(page, "Edit").click();
      await button(page, "Delete").waitFor(kWait);
      await readsClearly(page, "edit mode");
      await page.locator("#device").screenshot({ path: path.join(artifacts, "contrast-ipad-edit.png") });
      await barItem(page, "Edit").click();
      await button(page, "Delete").waitFor({ state: "hidden", ...kWait });
    }],
    ["names and toolbar titles are cut only where their row or button ends", async ({ page, velt }) => {
      await topOfDevice(page, "iPad", kLongName);
      await textsWhole(rowName(page, "Quick Start Manual.pdf"), "the manual's name");
      await textsWhole(rowName(page, kLongName), "the camera picture's name");
      await barItem(page, "Edit").click();
      await textsWhole(button(page, "Sync").locator(":scope > span"), "edit mode's Sync");
      await barItem(page, "Edit").click();
      await button(page, "Delete").waitFor({ state: "hidden", ...kWait });
      await tapUntil(page, rowNamed(page, "Photos"), button(page, "New Album"));
      await textsWhole(button(page, "New Album").locator(":scope > span"), "the albums' New Album");
      await page.locator("#screen .item.back").first().click();
      await rowNamed(page, kLongName).waitFor(kWait);
      assert.ok(existsSync(path.join(velt.home, "Documents", kLongName)));
    }],
    ["the toolbar's Support opens the support sheet beside it", async ({ page }) => {
      await button(page, "Support").click();
      const sheet = page.locator('#screen [data-role="ActionSheet"]', { hasText: "Report a problem" });
      await sheet.waitFor(kWait);
      await page.locator("#screen .popover-backdrop").click({ position: { x: 5, y: 5 } });
      await sheet.waitFor({ state: "detached", ...kWait });
    }],
  ],
  iphone: [
    ["every enabled control reads at 4.5:1 or better on the iPhone: the list, its tab bar, the file actions, the copy panel and edit mode", async ({ page, velt, artifacts }) => {
      writeFileSync(path.join(velt.home, "Documents", kLongName), "picture");
      await page.locator("#screen .tab", { hasText: "Clouds" }).click();
      await page.locator("#screen .tab", { hasText: "iPhone" }).click();
      await rowNamed(page, kLongName).waitFor({ state: "visible", ...kWait });
      await readsClearly(page, "the list and the tab bar");
      // The camera picture's name needs more than the iPhone's row: that one is cut where the row ends.
      await textsWhole(rowName(page, "Quick Start Manual.pdf"), "the manual's name");

      await barItem(page, "Edit").click();
      await button(page, "Zip").waitFor({ state: "visible", ...kWait });
      await readsClearly(page, "edit mode");
      await textsWhole(button(page, "Sync").locator(":scope > span"), "edit mode's Sync");
      await page.locator("#device").screenshot({ path: path.join(artifacts, "contrast-iphone-edit.png") });
      await barItem(page, "Edit").click();
      await button(page, "Zip").waitFor({ state: "hidden", ...kWait });

      const copy = page.locator('#screen [data-role="ActionSheet"] [data-role="Button"]', { hasText: /^Copy$/ }).first();
      await openFileActions(page, kLongName, copy);
      await readsClearly(page, "the file actions");
      await copy.click();
      await rowNamed(page, "Sky Drive").waitFor({ state: "visible", ...kWait });
      await readsClearly(page, "the copy panel");
      await page.locator("#device").screenshot({ path: path.join(artifacts, "contrast-iphone-copy-panel.png") });
      await barItem(page, "Cancel").click();
      await rowNamed(page, "Sky Drive").waitFor({ state: "detached", ...kWait });
    }],
  ],
  "ipad-transfer-clouds": [
    ["the log names the screens shown and holds no debug noise", async ({ page, velt }) => {
      await page.waitForSelector("body[data-ready]");
      const log = readFileSync(path.join(velt.home, "Library", "Logs", "velt-files.log"), "utf8");
      assert.match(log, /Screen shown: RightViewController/);
      for (const noise of [/didReceiveData is/, /scopeText is/, /DropBoxPath:\s*$/m, /SYNCING COMPLETED/]) {
        assert.doesNotMatch(log, noise);
      }
    }],
  ],
  // Last in its idiom: the program is stopped here.
  "ipad-edit": [
    ["after the program stops the device is greyed, takes no touch and says the program has stopped", async ({ page, velt, artifacts }) => {
      await page.waitForSelector("body[data-ready]");
      await velt.stop();
      const notice = page.locator("#stopped");
      await notice.waitFor(kWait);
      assert.match(await notice.innerText(), /Velt Files has stopped/);
      assert.equal(await page.locator("#connection").innerText(), "Stopped");
      const screen = await page.locator("#screen").evaluate((el) => ({ filter: getComputedStyle(el).filter, touch: getComputedStyle(el).pointerEvents }));
      assert.match(screen.filter, /grayscale/);
      assert.equal(screen.touch, "none");
      await page.screenshot({ path: path.join(artifacts, "page-stopped.png") });
    }],
  ],
};
