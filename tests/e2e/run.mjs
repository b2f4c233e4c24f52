// Runs the browser tests against velt-files with Debian's Chromium (never a downloaded browser), one
// fresh program, home and browser context per configuration, two configurations at a time; writes a
// screenshot of each idiom to test-artifacts/, the time each configuration took, and ends with
// "N passed, N failed".

import { chromium } from "playwright-core";
import { mkdirSync } from "node:fs";
import path from "node:path";
import { startVelt } from "./velt.mjs";
import { prepareHome, tests as pageTests } from "./pageTests.mjs";
import { tests as trapTests } from "./trapTests.mjs";
import { tests as readabilityTests } from "./readabilityTests.mjs";
import { controlsOnTop, seedPhoneHome, tests as chooserTests } from "./chooserTests.mjs";
import { kWalkSteps, walk, walkSeed } from "./walk.mjs";
import { configurations as waitConfigurations, homes as waitHomes, tests as waitTests } from "./waitTests.mjs";
import { tests as windowTests } from "./windowTests.mjs";

const root = path.resolve(path.dirname(new URL(import.meta.url).pathname), "../..");
const binary = process.env.VELT_FILES || path.join(root, "build", "velt-files");
const artifacts = process.env.VELT_ARTIFACTS || path.join(root, "test-artifacts");
const chromiumPath = process.env.CHROMIUM || "/usr/bin/chromium";
// Each idiom runs its page tests, then the tests that no screen traps a person, then those of the
// choosers and popovers laid over a list, in one page; the iPad and the 4-inch iPhone then check that
// what a person taps lies on top (the 3.5-inch one checks it at every step), and each idiom that the
// device fits windows of every size. The tests of how the page reads come last: the last of them may
// stop the program.
const onTop = [["no enabled control lies under another", ({ page }) => controlsOnTop(page, "the screen as the tests left it")]];
const sources = [pageTests, trapTests, chooserTests, { ipad: onTop, iphone: onTop }, windowTests, readabilityTests, waitTests];
const tests = Object.fromEntries(
  [...new Set(sources.flatMap(Object.keys))].map((idiom) => [idiom, sources.flatMap((source) => source[idiom] || [])]));
const homes = { ...prepareHome, "iphone-small": seedPhoneHome, ...waitHomes };
const idioms = {
  ipad: ["--idiom", "ipad"],
  iphone: ["--idiom", "iphone5"],
  "ipad-emulated-clouds": ["--idiom", "ipad", "--clouds", "emulated"],
  "ipad-long-folder": ["--idiom", "ipad"],
  "ipad-edit": ["--idiom", "ipad"],
  "ipad-deep-clouds": ["--idiom", "ipad", "--clouds", "emulated"],
  "iphone-emulated-clouds": ["--idiom", "iphone5", "--clouds", "emulated"],
  "ipad-photos": ["--idiom", "ipad"],
  "ipad-transfer-clouds": ["--idiom", "ipad", "--clouds", "emulated"],
  "ipad-file-actions": ["--idiom", "ipad", "--clouds", "emulated"],
  "ipad-replace": ["--idiom", "ipad", "--clouds", "emulated"],
  "ipad-destination-back": ["--idiom", "ipad", "--clouds", "emulated"],
  "ipad-guarded-delete": ["--idiom", "ipad", "--clouds", "emulated"],
  "ipad-interrupted-delete": ["--idiom", "ipad", "--clouds", "emulated"],
  "iphone-file-actions": ["--idiom", "iphone5"],
  "iphone-drive-detail": ["--idiom", "iphone5", "--clouds", "emulated"],
  "iphone-small": ["--idiom", "iphone", "--clouds", "emulated"],
  ...waitConfigurations,
};
// The random walks, on each idiom and orientation the screens allow (the iPhone is upright only).
// VELT_WALK=0 leaves them out; VELT_E2E_ONLY=REGEX runs only the configurations it matches.
const walks = {
  "walk-ipad": ["--idiom", "ipad", "--clouds", "emulated"],
  "walk-ipad-landscape": ["--idiom", "ipad", "--orientation", "landscape", "--clouds", "emulated"],
  "walk-iphone": ["--idiom", "iphone5", "--clouds", "emulated"],
};
if (process.env.VELT_WALK !== "0") {
  const seed = walkSeed();
  console.log(`walk seed ${seed} (replay: VELT_WALK_SEED=${seed}), ${kWalkSteps} actions per walk`);
  Object.entries(walks).forEach(([name, args], i) => {
    idioms[name] = args;
    tests[name] = [[`a random walk of ${kWalkSteps} actions finds no trap and no fault`,
      ({ page, velt }) => walk({ page, velt, seed: seed + i, label: name })]];
  });
}
const only = process.env.VELT_E2E_ONLY ? new RegExp(process.env.VELT_E2E_ONLY) : null;

mkdirSync(artifacts, { recursive: true });
let passed = 0;
let failed = 0;

// One configuration: its own program, home, port and browser context (cookies, storage and tabs of its
// own, as a fresh profile would give), so configurations may run side by side in one browser.
async function runConfiguration(browser, idiom, args) {
  const started = Date.now();
  let velt = null;
  let context = null;
  try {
    velt = await startVelt(binary, args, homes[idiom]);
    context = await browser.newContext({ viewport: { width: 1400, height: 1200 } });
    const page = await context.newPage();
    page.on("pageerror", (e) => console.log(`  page error (${idiom}): ${e.message}`));
    await page.goto(velt.url);
    for (const [name, body] of tests[idiom]) {
      try {
        await body({ page, velt, binary, artifacts });
        passed++;
        console.log(`ok   ${idiom}: ${name}`);
      } catch (error) {
        failed++;
        console.log(`FAIL ${idiom}: ${name}\n     ${String(error.stack || error).split("\n").slice(0, 24).join("\n     ")}`);
        await page.screenshot({ path: path.join(artifacts, `failure-${idiom}-${passed + failed}.png`) }).catch(() => {});
      }
    }
    const shot = path.join(artifacts, `page-${idiom}.png`);
    await page.locator("#device").screenshot({ path: shot });
    console.log(`     screenshot ${path.relative(root, shot)}`);
  } catch (error) {
    failed++;
    console.log(`FAIL ${idiom}: could not start: ${error.message}`);
  } finally {
    if (context) await context.close();
    if (velt) {
      await velt.stop().catch((error) => {
        failed++;
        console.log(`FAIL ${idiom}: velt-files did not end cleanly: ${error.message}`);
      });
    }
    console.log(`     ${idiom} took ${Math.round((Date.now() - started) / 1000)} s`);
  }
}

// Most of a configuration's time is the page's waits (holds, settling, a sync's rounds), so two at a time
// share two cores; VELT_E2E_JOBS=1 runs them one after another. The longest (the ten-levels-deep tours
// of every storage, the walks, the replaces) go first, so that none is left running alone at the end.
const jobs = Math.max(1, Math.floor(Number(process.env.VELT_E2E_JOBS)) || 2);
const longest = ["ipad-deep-clouds", ...Object.keys(walks), "ipad-replace"];
const rank = (idiom) => (longest.includes(idiom) ? longest.indexOf(idiom) : longest.length);
const queue = Object.keys(idioms)
  .filter((idiom) => !only || only.test(idiom))
  .sort((a, b) => rank(a) - rank(b));
// One browser for the whole run: a start of Chromium costs about a second of CPU, more on a loaded
// machine, and a context per configuration keeps them as apart as a profile each did.
const browser = await chromium.launch({
  executablePath: chromiumPath,
  headless: true,
  args: ["--no-sandbox", "--disable-gpu", "--disable-background-networking", "--disable-component-update",
         "--no-first-run", "--disable-sync"],
});
try {
  await Promise.all(Array.from({ length: Math.min(jobs, queue.length) }, async () => {
    for (let idiom = queue.shift(); idiom !== undefined; idiom = queue.shift()) await runConfiguration(browser, idiom, idioms[idiom]);
  }));
} finally {
  await browser.close();
}

console.log(`${passed} passed, ${failed} failed`);
process.exit(failed === 0 ? 0 : 1);
