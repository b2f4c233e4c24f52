// The browser tests of waits, Cancels and prompts, on the iPad, the 4-inch and the 3.5-inch iPhone with
// emulated clouds: a service that asks a folder copy's file or a replace's finish to wait has the wait
// shown whole and counting down, and a Cancel during it answers at once (each wait is far longer than
// the test waits for the answer); on the iPad the banner's Cancel reaches it with the destination
// chooser open; the chooser's own Cancel during a copy stops it; a prompt takes typing at once. Each
// leaves a screenshot of what it checked in test-artifacts/.

import assert from "node:assert/strict";
import { existsSync, mkdirSync, readFileSync, readdirSync, symlinkSync, writeFileSync } from "node:fs";
import path from "node:path";
import { textsWhole } from "./pageTests.mjs";
import { emulatorControl } from "./velt.mjs";
import { holdUntil, kSignInLanding, listed, settled, tapUntil } from "./touches.mjs";

const kWait = { timeout: 15000 };
// Far below every wait the service asks for here: an answer within it did not sit the wait out.
const kAtOnce = { timeout: 8000 };
const kAskedSeconds = { backOff: 45, finish: 30 };

const emulatorStore = (home, service) => path.join(home, "Library", "Application Support", "cloud-emulator", service);

// Documents/Waits (a folder to copy), Documents/Shared and, in Dropbox, Target/Shared to replace.
function seedWaits(home) {
  const documents = path.join(home, "Documents");
  mkdirSync(path.join(documents, "Waits"), { recursive: true });
  writeFileSync(path.join(documents, "Waits", "w.txt"), "a file that waits\n");
  mkdirSync(path.join(documents, "Shared"), { recursive: true });
  writeFileSync(path.join(documents, "Shared", "new.txt"), "the new tree\n");
  const old = path.join(emulatorStore(home, "dropbox"), "files", "Target", "Shared");
  mkdirSync(old, { recursive: true });
  writeFileSync(path.join(old, "old.txt"), "the old tree\n");
}

// For the push sync as well two synced pairs: Beta, and Alpha, whose device folder can't be read (a
// link to itself, which refuses even the administrator the program runs as in CI).
function seedPadWaits(home) {
  seedWaits(home);
  const documents = path.join(home, "Documents");
  mkdirSync(path.join(documents, "Beta"), { recursive: true });
  writeFileSync(path.join(documents, "Beta", "b.txt"), "beta\n");
  symlinkSync("Alpha", path.join(documents, "Alpha"));
  for (const folder of ["Alpha", "Beta"]) mkdirSync(path.join(emulatorStore(home, "dropbox"), "files", folder), { recursive: true });
  const pairs = ["Alpha", "Beta"].map((name) => `<key>${path.join(documents, name)}</key><string>/${name}</string>`).join("");
  mkdirSync(path.join(home, "Library", "Preferences"), { recursive: true });
  writeFileSync(path.join(home, "Library", "Preferences", "VeltFiles.plist"),
    `<?xml version="1.0" encoding="UTF-8"?>\n<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">\n` +
    `<plist version="1.0"><dict><key>DropBoxPath</key><dict>${pairs}</dict></dict></plist>\n`);
}

const exactly = (text) => new RegExp(`^\\s*${text.replace(/[.*+?^${}()|[\]\\]/g, "\\$&")}\\s*$`);
const row = (scope, title) =>
  scope.locator('[data-role="TableViewCell"]', { has: scope.page().locator('[data-role="Label"]', { hasText: exactly(title) }) }).first();
const alertBox = (page, text) => page.locator('#screen [data-role="AlertView"]', { hasText: text }).last();
const shot = (page, artifacts, name) => page.locator("#device").screenshot({ path: path.join(artifacts, `${name}.png`) });

// Where the emulated clouds answer, as the page's sign-in showed it, per page.
const emulatorOrigins = new WeakMap();

async function fault(page, data) {
  const answer = await page.request.post(`${emulatorOrigins.get(page)}/_control/faults`, emulatorControl(data));
  assert.equal(answer.status(), 204);
}

// Dropbox linked through the emulator's consent page, from the iPad's Add popover or the iPhone's
// Clouds tab; the device's own list is shown then.
async function linkDropbox(page, pad) {
  await page.waitForSelector("body[data-ready]");
  let choice;
  if (pad) {
    await page.locator("#screen .r-Button", { hasText: "Add" }).first().click();
    choice = page.locator("#screen .r-Button", { hasText: /^Dropbox$/ }).first();
  } else {
    await page.locator("#screen .tab", { hasText: "Clouds" }).click();
    choice = page.locator('#screen [data-role="ActionSheet"]').last().locator(".r-Button", { hasText: exactly("Add DropBox") }).first();
    await tapUntil(page, page.locator("#screen .item", { hasText: /^Add$/ }).first(), choice);
  }
  await choice.waitFor(kWait);
  const opened = page.context().waitForEvent("page", kWait);
  await choice.click();
  const consent = await opened;
  await consent.locator("#allow").waitFor(kWait);
  emulatorOrigins.set(page, new URL(consent.url()).origin);
  await consent.locator("#allow").click();
  await consent.getByText("Signed in").waitFor(kSignInLanding);
  await consent.close();
  await showDevice(page, pad);
}

async function showDevice(page, pad) {
  const screen = page.locator("#screen");
  if (pad) await tapUntil(page, row(screen, "iPad"), row(screen, "Waits"));
  else await tapUntil(page, page.locator("#screen .tab").first(), row(screen, "Waits"));
}

// The list's edit mode on or off, as asked, whatever it was.
async function editMode(page, on) {
  await settled(page);
  const circles = page.locator('#screen [data-role="TableViewCell"] img[src*="whiteCircleImage"], #screen [data-role="TableViewCell"] img[src*="checkButton"]').first();
  if ((await circles.isVisible()) === on) return;
  const toggle = page.locator("#screen .item", { hasText: /^(Edit|Done)$/ }).last();
  if (on) return tapUntil(page, toggle, circles);
  await toggle.click();
  await circles.waitFor({ state: "detached", ...kWait });
}

// `name` ticked in edit mode and handed to Copy; the chooser's Dropbox, then Target, listed, and
// Copy Here pressed (YES to the replace question when `replaces`). Answers the chooser.
async function copyIntoTarget(page, name, { replaces = false } = {}) {
  const screen = page.locator("#screen");
  await editMode(page, true);
  await row(screen, name).click();
  await row(screen, name).locator('img[src*="checkButton"]').waitFor(kWait);
  await page.locator("#screen .r-Button", { hasText: /^Copy$/ }).last().click();
  const dropbox = page.locator("#screen .r-Button", { hasText: /^Dropbox$/ }).last();
  await dropbox.waitFor(kWait);
  const chooser = page.locator(`#screen [data-id="${await dropbox.locator('xpath=ancestor::*[.//*[@data-role="NavigationBar"]][1]').getAttribute("data-id")}"]`);
  await dropbox.click();
  await tapUntil(page, row(chooser, "Target"), chooser.locator('[data-role="NavigationBar"]', { hasText: "Target" }).first());
  await listed(chooser);
  if (replaces) await row(chooser, "Shared").waitFor(kWait);
  await settled(page);
  await chooser.locator(".r-Button", { hasText: /^Copy Here$/ }).first().click();
  if (replaces) {
    const question = alertBox(page, "Do you want to replace it?");
    await question.locator('[data-role="Button"]', { hasText: /^YES$/ }).click();
  }
  return chooser;
}

// The wait the service asked for shows whole in the chooser's overlay, and on the banner, and counts
// down; answers the overlay's line. The run meets the service's wait only after what it sends first
// (a replace's whole new tree), which a loaded machine is slow over: the line is waited for as long.
async function waitShownCountingDown(page, chooser, artifacts, name) {
  const line = chooser.locator('[data-role="Label"]', { hasText: /^Waiting \d+ s: Dropbox asked to wait$/ }).first();
  await line.waitFor({ timeout: 60000 });
  const first = Number((await line.innerText()).match(/\d+/)[0]);
  await page.waitForFunction((el) => Number(el.textContent.match(/\d+/)[0]) < Number(el.dataset.first),
    await line.evaluateHandle((el, n) => { el.dataset.first = n; return el; }, first), kWait);
  const words = page.locator('#screen [data-role="Label"]:visible > span', { hasText: /^Waiting \d+ s: Dropbox asked to wait$/ });
  await textsWhole(words, "the wait's words");
  // To the fraction of a pixel, which a whole-pixel width hides: the text is no wider than its room.
  const cut = await words.evaluateAll((spans) => spans.filter((span) => {
    const text = document.createRange();
    text.selectNodeContents(span);
    return text.getBoundingClientRect().width > span.getBoundingClientRect().width + 0.01;
  }).map((span) => span.textContent));
  assert.deepEqual(cut, [], "the wait's words are cut short");
  assert.equal(await page.locator('#screen [data-role="Label"]:visible', { hasText: /^Waiting \d+ s: Dropbox asked to wait$/ }).count(), 2,
    "the wait is not on both the overlay and the banner");
  await shot(page, artifacts, name);
  return line;
}

// The banner's Cancel, where a person taps it: beside the wait's words on the banner.
async function pressBannerCancel(page, chooser) {
  const place = await page.evaluate((chooserId) => {
    const screen = document.getElementById("screen");
    const inChooser = (el) => !!el.closest(`[data-id="${chooserId}"]`);
    const label = [...screen.querySelectorAll('[data-role="Label"]')]
      .find((el) => /^Waiting \d+ s/.test(el.textContent.trim()) && !inChooser(el));
    for (let at = label && label.parentElement; at && at !== screen; at = at.parentElement) {
      const button = [...at.querySelectorAll('[data-role="Button"]')].find((b) => b.textContent.trim() === "Cancel");
      if (button) {
        const r = button.getBoundingClientRect();
        return { x: r.x + r.width / 2, y: r.y + r.height / 2 };
      }
    }
    return null;
  }, await chooser.getAttribute("data-id"));
  assert.ok(place, "no Cancel on the banner beside the wait");
  await page.mouse.click(place.x, place.y);
}

async function closeAlert(page, box) {
  await box.locator('[data-role="Button"]').first().click();
  await box.waitFor({ state: "detached", ...kWait });
}

const dropboxFolder = (velt, folder) => path.join(emulatorStore(velt.home, "dropbox"), "files", folder);

// The folder copy whose file the service asks to wait: stopped by the banner's Cancel on the iPad (the
// chooser stays open beside it) and by the overlay's Cancel on the iPhone.
function backOffCancel(idiom, pad) {
  return [`a Cancel during a folder copy's back-off answers at once (${idiom})`, async ({ page, velt, artifacts }) => {
    await linkDropbox(page, pad);
    await fault(page, { action: "fail", path: "files/upload", count: 1, status: 429, retryAfter: String(kAskedSeconds.backOff) });
    const chooser = await copyIntoTarget(page, "Waits");
    await waitShownCountingDown(page, chooser, artifacts, `waits-backoff-${idiom}`);
    if (pad) await pressBannerCancel(page, chooser);
    else await chooser.locator(".r-Button", { hasText: /^Cancel$/ }).first().click();
    const told = alertBox(page, "Copy cancelled: nothing was copied.");
    await told.waitFor(kAtOnce);
    if (pad) assert.ok(await chooser.isVisible(), "the banner's Cancel closed the chooser");
    await shot(page, artifacts, `waits-backoff-cancelled-${idiom}`);
    await closeAlert(page, told);
    assert.deepEqual(readdirSync(dropboxFolder(velt, "Target")), ["Shared"], "the cancelled copy left something in Target");
    await fault(page, { action: "clear" });
    await chooser.locator('[data-role="NavigationBar"] .item', { hasText: /^Cancel$/ }).first().click();
    if (pad) await chooser.locator('[data-role="NavigationBar"] .item', { hasText: /^Cancel$/ }).first().click();
    await chooser.waitFor({ state: "detached", ...kWait });
    await editMode(page, false);
  }];
}

// On the iPad, Manage file > Copy into Dropbox, whose upload the service asks to wait, with the chooser
// open: one tap on the banner's Cancel stops the copy and says so, and nothing is left open but the
// chooser, which its own Cancel closes.
const fileActionsBannerCancel = ["the banner's Cancel of a file's copy during a wait cancels at one tap and says so (ipad)", async ({ page, velt, artifacts }) => {
  const screen = page.locator("#screen");
  await settled(page);
  await fault(page, { action: "fail", path: "files/upload", count: 1, status: 429, retryAfter: String(kAskedSeconds.backOff) });
  const popover = page.locator('#screen [data-role="Popover"]');
  await tapUntil(page, row(screen, "Waits"), row(screen, "w.txt"));
  await settled(page);
  await tapUntil(page, row(screen, "w.txt").locator(".accessory.detail"), popover.locator(".r-Button", { hasText: /^Copy$/ }).first());
  await popover.locator(".r-Button", { hasText: /^Copy$/ }).first().click();
  await row(popover, "Dropbox").click();
  await tapUntil(page, row(popover, "Target"), popover.locator('[data-role="NavigationBar"]', { hasText: "Target" }).first());
  await listed(popover);
  await settled(page);
  await popover.locator(".r-Button", { hasText: /^Copy Here$/ }).first().click();
  await page.locator('#screen [data-role="Label"]:visible', { hasText: /^Waiting \d+ s: Dropbox asked to wait$/ }).first().waitFor(kWait);
  await pressBannerCancel(page, popover);
  const told = alertBox(page, "Copy cancelled: nothing was copied.");
  await told.waitFor(kAtOnce);
  await shot(page, artifacts, "waits-file-actions-cancelled-ipad");
  await closeAlert(page, told);
  assert.equal(await page.locator('#screen [data-role="Label"]:visible', { hasText: /^Waiting \d+ s/ }).count(), 0, "the wait is still shown");
  assert.equal(await page.locator('#screen [data-role="AlertView"]').count(), 0, "a box was left open");
  assert.deepEqual(readdirSync(dropboxFolder(velt, "Target")), ["Shared"], "the cancelled copy left something in Target");
  await fault(page, { action: "clear" });
  const cancel = popover.locator('[data-role="NavigationBar"] .item', { hasText: /^Cancel$/ }).first();
  await cancel.click();
  await popover.locator(".r-Button", { hasText: /^Preview$/ }).first().waitFor(kWait);
  await cancel.click();
  await popover.waitFor({ state: "detached", ...kWait });
}];

// The replace whose finish the service asks to wait: the chooser's own Cancel goes back to its
// storages, and its Cancel there stops the run, the old folder put back.
function finishCancel(idiom, pad) {
  return [`the chooser's Cancel during a replace's finish stops it at once (${idiom})`, async ({ page, velt, artifacts }) => {
    await fault(page, { action: "fail", path: "files/delete", count: 1, status: 429, retryAfter: String(kAskedSeconds.finish) });
    const chooser = await copyIntoTarget(page, "Shared", { replaces: true });
    await waitShownCountingDown(page, chooser, artifacts, `waits-finish-${idiom}`);
    const cancel = chooser.locator('[data-role="NavigationBar"] .item', { hasText: /^Cancel$/ }).first();
    await cancel.click();
    await chooser.locator('[data-role="NavigationBar"]', { hasText: "Manage file" }).first().waitFor(kWait);
    await settled(page);
    await cancel.click();
    const told = alertBox(page, "Copy cancelled");
    await told.waitFor(kAtOnce);
    await shot(page, artifacts, `waits-finish-cancelled-${idiom}`);
    await closeAlert(page, told);
    assert.deepEqual(readdirSync(dropboxFolder(velt, "Target")), ["Shared"]);
    assert.equal(readFileSync(path.join(dropboxFolder(velt, "Target"), "Shared", "old.txt"), "utf8"), "the old tree\n",
      "the old folder was not put back");
    assert.ok(!existsSync(path.join(dropboxFolder(velt, "Target"), "Shared", "new.txt")));
    await fault(page, { action: "clear" });
    await cancel.click();
    await chooser.waitFor({ state: "detached", ...kWait });
    await editMode(page, false);
  }];
}

// New Folder and Rename take what the person types at once, without a tap on their field first.
function typingAtOnce(idiom, pad) {
  return [`New Folder and Rename take typing at once (${idiom})`, async ({ page, artifacts }) => {
    const screen = page.locator("#screen");
    await settled(page);
    if (pad) {
      await page.locator("#screen .r-Button", { hasText: /^New Folder$/ }).first().click();
      await page.locator("#screen .r-Button", { hasText: "Add new folder" }).first().click();
    } else {
      await page.locator("#screen .tab", { hasText: "New Folder" }).click();
    }
    const prompt = alertBox(page, "Enter New Folder Name");
    await prompt.waitFor(kWait);
    await page.waitForFunction(() => document.activeElement && document.activeElement.closest('[data-role="AlertView"]'), null, kWait);
    await page.keyboard.type("Typed at once");
    await shot(page, artifacts, `waits-new-folder-typed-${idiom}`);
    await prompt.locator('[data-role="Button"]', { hasText: /^OK$/ }).click();
    await row(screen, "Typed at once").waitFor(kWait);

    const rename = alertBox(page, "Enter New Name");
    await holdUntil(page, row(screen, "Typed at once"), rename);
    await page.waitForFunction(() => document.activeElement && document.activeElement.closest('[data-role="AlertView"]'), null, kWait);
    await page.keyboard.type("Renamed at once");
    await shot(page, artifacts, `waits-rename-typed-${idiom}`);
    await rename.locator('[data-role="Button"]', { hasText: /^Rename$/ }).click();
    await row(screen, "Renamed at once").waitFor(kWait);
  }];
}

// On the iPad a push sync one of whose pairs can't be read says which and why, and its banner says how
// many folders synced.
const pushSyncRefusal = ["the iPad's push sync that refuses a pair says which and why", async ({ page, velt, artifacts }) => {
  // The pairs' changed-file check at the start finds Dropbox not linked yet, and says so.
  await page.waitForSelector("body[data-ready]");
  const notLinked = alertBox(page, "The account is not linked.");
  await notLinked.waitFor(kWait).then(() => closeAlert(page, notLinked), () => {});
  await linkDropbox(page, true);
  await settled(page);
  await page.locator('#screen [data-role="Button"]:has(img[src*="sync"])').first().click();
  await page.locator("#screen .r-Button", { hasText: "Push Sync Update" }).first().click();
  const told = alertBox(page, "Alpha");
  await told.waitFor({ timeout: 60000 });
  await page.waitForFunction(() => document.getElementById("screen").innerText.includes("1 of 2 folders synced with Dropbox"), null,
    { timeout: 60000 });
  await textsWhole(page.locator('#screen [data-role="Label"]:visible > span', { hasText: "folders synced with Dropbox" }), "the banner's end");
  await shot(page, artifacts, "waits-push-sync-refused-ipad");
  await closeAlert(page, told);
  assert.ok(existsSync(path.join(dropboxFolder(velt, "Beta"), "b.txt")), "the readable pair did not sync");
}];

const forIdiom = (idiom, pad) => [backOffCancel(idiom, pad), finishCancel(idiom, pad), typingAtOnce(idiom, pad)];

export const homes = { "ipad-waits": seedWaits, "ipad-push-sync": seedPadWaits, "iphone-waits": seedWaits, "iphone-small-waits": seedWaits };
export const tests = {
  "ipad-waits": [...forIdiom("ipad", true), fileActionsBannerCancel],
  "ipad-push-sync": [pushSyncRefusal],
  "iphone-waits": forIdiom("iphone5", false),
  "iphone-small-waits": forIdiom("iphone", false),
};
export const configurations = {
  "ipad-waits": ["--idiom", "ipad", "--clouds", "emulated"],
  "ipad-push-sync": ["--idiom", "ipad", "--clouds", "emulated"],
  "iphone-waits": ["--idiom", "iphone5", "--clouds", "emulated"],
  "iphone-small-waits": ["--idiom", "iphone", "--clouds", "emulated"],
};
