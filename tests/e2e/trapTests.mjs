// The browser tests that no screen traps a person and that nothing of the program's insides reaches
// them: the sheets' ways out, the mail composer, the sign-in returns and cards, the review page, the
// quiet terminal. They run after each idiom's page tests, in the same page.

import assert from "node:assert/strict";
import { existsSync, readFileSync } from "node:fs";
import path from "node:path";
import { textsWhole } from "./pageTests.mjs";
import { kSignInLanding, tapUntil } from "./touches.mjs";

const kWait = { timeout: 15000 };

// Every toast the page shows from here on, in window.veltToasts.
async function watchToasts(page) {
  await page.evaluate(() => {
    if (window.veltToasts) return;
    window.veltToasts = [];
    const toast = document.getElementById("toast");
    new MutationObserver(() => { if (!toast.hidden) window.veltToasts.push(toast.textContent); })
      .observe(toast, { attributes: true, childList: true, characterData: true, subtree: true });
  });
}

async function toastsShown(page) {
  return page.evaluate(() => window.veltToasts.splice(0));
}

// A tap at a place of the device's screen, given as fractions of its width and height.
async function tapScreenAt(page, fx, fy) {
  const box = await page.locator("#screen").boundingBox();
  await page.mouse.click(box.x + box.width * fx, box.y + box.height * fy);
}

function row(page, title) {
  return page.locator('#screen [data-role="TableViewCell"]', { hasText: title }).first();
}

function sheet(page) {
  return page.locator('#screen [data-role="ActionSheet"]').last();
}

function sheetButton(page, title) {
  return sheet(page).locator(".r-Button", { hasText: new RegExp(`^\\s*${title}\\s*$`) }).first();
}

// The iPad's "?" item at the top of the storage menu.
function supportItem(page) {
  return page.locator('#screen .item:has(img[src*="support"])').first();
}

// A tap on an element the screen has just replaced, as when a finger lands on a row being redrawn:
// the program refuses it, and the page must drop it without a word.
async function staleTap(page) {
  const refused = page.waitForResponse((r) => r.url().endsWith("/api/action") && r.status() === 409, kWait);
  await page.evaluate(() => {
    const ghost = Object.assign(document.createElement("div"), { style: "position:absolute;left:0;top:0;width:4px;height:4px" });
    ghost.dataset.id = "987654321";
    ghost.dataset.role = "Button";
    document.getElementById("screen").appendChild(ghost);
    for (const type of ["pointerdown", "pointerup"]) ghost.dispatchEvent(new PointerEvent(type, { bubbles: true, button: 0 }));
    ghost.remove();
  });
  await refused;
}

// Opens the sign-in tab from `choose`, allows it there and checks what the tab says; answers the
// address the tab came back to.
async function linkInTab(page, choose) {
  const opened = page.context().waitForEvent("page", kWait);
  await choose();
  const tab = await opened;
  await tab.locator("#allow").click();
  await tab.getByText("Signed in. You can close this tab.").waitFor(kSignInLanding);
  const returned = tab.url();
  await tab.close();
  return returned;
}

async function signInCards(page) {
  return page.locator("#tray .card", { hasText: "Sign in" }).count();
}

async function landingOf(page, url) {
  const answer = await page.request.get(url);
  return { status: answer.status(), text: await answer.text() };
}

export const tests = {
  ipad: [
    ["the \"?\" sheet closes on a tap beside it, and a stale tap or a touch under a box says nothing", async ({ page }) => {
      await watchToasts(page);
      for (const [fx, fy] of [[0.8, 0.6], [0.05, 0.97]]) {
        await supportItem(page).click();
        await sheetButton(page, "Report a problem").waitFor(kWait);
        await tapScreenAt(page, fx, fy);
        await sheet(page).waitFor({ state: "detached", ...kWait });
      }
      await staleTap(page);
      assert.deepEqual(await toastsShown(page), []);
    }],
    ["\"Share some love!\" without a review address says so instead of opening a dead tab", async ({ page }) => {
      let tabs = 0;
      const count = () => { tabs++; };
      page.context().on("page", count);
      await supportItem(page).click();
      await sheetButton(page, "Share some love!").click();
      const alert = page.locator('#screen [data-role="AlertView"]', { hasText: "No review page is set up" });
      await alert.waitFor(kWait);
      await page.screenshot({ path: path.join(process.env.VELT_ARTIFACTS || "test-artifacts", "no-review-page-ipad.png") });
      await alert.locator(".r-Button", { hasText: "OK" }).click();
      await alert.waitFor({ state: "detached", ...kWait });
      page.context().off("page", count);
      assert.equal(tabs, 0);
    }],
    ["the mail composer shows the message and both of its ways out, and works after a reload", async ({ page, velt }) => {
      await watchToasts(page);
      const composer = page.locator('#screen [data-role="MailComposer"]');
      const open = async () => {
        await supportItem(page).click();
        await sheetButton(page, "Report a problem").click();
        await composer.waitFor(kWait);
      };
      await open();
      for (const label of ["To:", "Cc:", "Subject:", "Cancel", "Send"]) {
        await composer.getByText(label, { exact: true }).first().waitFor(kWait);
      }
      const fields = composer.locator('[data-role="TextField"]');
      assert.match(await fields.nth(0).locator("input").inputValue(), /@/);
      await page.screenshot({ path: path.join(process.env.VELT_ARTIFACTS || "test-artifacts", "mail-composer-ipad.png") });

      // Cancel offers to delete or save; a tap beside that popover goes back to writing.
      await composer.locator(".r-Button", { hasText: "Cancel" }).click();
      await sheetButton(page, "Save Draft").waitFor(kWait);
      await sheetButton(page, "Delete Draft").waitFor(kWait);
      await tapScreenAt(page, 0.8, 0.9);
      await sheet(page).waitFor({ state: "detached", ...kWait });
      await fields.nth(2).locator("input").fill("It stopped");
      await fields.nth(3).locator("textarea").fill("After the second tap.\nEvery time.");
      // Typing reaches the program a moment later; a draft saved before that would miss it.
      await page.waitForFunction(() => JSON.stringify(window.veltLatestSnapshot()).includes("Every time."), null, kWait);
      await composer.locator(".r-Button", { hasText: "Cancel" }).click();
      await sheetButton(page, "Save Draft").click();
      await composer.waitFor({ state: "detached", ...kWait });
      const drafts = path.join(velt.home, "Outbox", "Drafts");
      assert.ok(existsSync(drafts), "the draft is saved");

      // A reload finds the composer working, and Send sends it.
      await open();
      await page.reload();
      await composer.waitFor(kWait);
      await composer.locator(".r-Button", { hasText: "Send" }).click();
      await composer.waitFor({ state: "detached", ...kWait });
      await page.locator("#tray .card", { hasText: "Mail kept in the Outbox" }).locator("a").first().waitFor(kWait);
      await watchToasts(page);
      assert.deepEqual(await toastsShown(page), []);
    }],
  ],
  "iphone-emulated-clouds": [
    ["every button of the iPhone \"Add Cloud\" sheet answers, and the three clouds link from it", async ({ page, velt }) => {
      await page.waitForSelector("body[data-ready]");
      await watchToasts(page);
      await page.locator("#screen .tab", { hasText: "Clouds" }).click();
      const add = page.locator("#screen .item", { hasText: "Add" }).first();
      await tapUntil(page, add, sheetButton(page, "Cancel"));
      await sheetButton(page, "Cancel").click();
      await sheet(page).waitFor({ state: "detached", ...kWait });
      velt.returns = [];
      for (const [choice, cloud] of [["Add DropBox", "Dropbox"], ["Add MS SkyDrive", "SkyDrive"], ["Add GoogleDrive", "GoogleDrive"]]) {
        await tapUntil(page, add, sheetButton(page, choice));
        velt.returns.push(await linkInTab(page, () => sheetButton(page, choice).click()));
        await row(page, cloud).waitFor(kWait);
      }
      await page.screenshot({ path: path.join(process.env.VELT_ARTIFACTS || "test-artifacts", "clouds-linked-iphone.png") });
      await textsWhole(page.locator('#screen [data-role="TableViewCell"] [data-role="Label"] > span'), "the clouds' names");
      assert.equal(await signInCards(page), 0, "a tab that opened leaves no card behind");
      assert.deepEqual(await toastsShown(page), []);
    }],
    ["a forged or used sign-in return never says \"Signed in\"", async ({ page, velt }) => {
      for (const url of [new URL("/oauth/dropbox?state=forged&code=x", velt.origin).href, ...velt.returns]) {
        const landing = await landingOf(page, url);
        assert.equal(landing.status, 400, url);
        assert.match(landing.text, /This sign-in is not in progress\. Close this tab and start again from Velt Files\./);
        assert.doesNotMatch(landing.text, /Signed in/);
      }
    }],
    ["a sign-in page the browser would not open waits on a card, which goes when its sign-in ends", async ({ page, velt }) => {
      // As a browser that blocks tabs the page did not open on a click.
      await page.evaluate(() => { window.open = () => null; });
      await page.locator("#screen .tab", { hasText: "Clouds" }).click();
      await tapUntil(page, page.locator("#screen .item", { hasText: "Edit" }).first(), sheetButton(page, "Unlink Dropbox"));
      await sheetButton(page, "Unlink Dropbox").click();
      await row(page, "Dropbox").waitFor({ state: "detached", ...kWait });
      await tapUntil(page, page.locator("#screen .item", { hasText: "Add" }).first(), sheetButton(page, "Add DropBox"));
      await sheetButton(page, "Add DropBox").click();
      const card = page.locator("#tray .card", { hasText: "Sign in" });
      await card.waitFor(kWait);
      await page.screenshot({ path: path.join(process.env.VELT_ARTIFACTS || "test-artifacts", "sign-in-card-iphone.png") });
      const signInPage = await card.locator("a").getAttribute("href");
      const tab = await page.context().newPage();
      await tab.goto(signInPage);
      await tab.locator("#allow").click();
      await tab.getByText("Signed in. You can close this tab.").waitFor(kSignInLanding);
      await tab.close();
      await card.waitFor({ state: "detached", ...kWait });
      await row(page, "Dropbox").waitFor(kWait);
    }],
    ["the terminal shows the address and no running notes, which are in the log file", async ({ velt }) => {
      const terminal = velt.terminal();
      assert.match(terminal, /http:\/\/127\.0\.0\.1:\d+\/\?token=/);
      for (const note of ["App linked successfully!", "DropBoxPath", "listing of", "screen not available", "application home"]) {
        assert.ok(!terminal.includes(note), `"${note}" on the terminal:\n${terminal}`);
      }
      const logged = readFileSync(path.join(velt.home, "Library", "Logs", "velt-files.log"), "utf8");
      assert.match(logged, /App linked successfully!/);
    }],
  ],
};
