// A person's taps and holds on the page, made the way the tests wait for them: until the program has
// answered the touch and the page has drawn the screen it left (the screen's aria-busy is off then),
// never for a guessed while.

import assert from "node:assert/strict";

const kWait = { timeout: 15000 };
// A sign-in's landing page answers once the program has exchanged the service's code for tokens and
// stored them; the program waits 30 s for that before it says it is still finishing, and a loaded
// machine may take all of them: the page is waited for longer than the program waits.
export const kSignInLanding = { timeout: 45000 };
// Touches in a row the program may refuse while a list keeps rebuilding under them.
const kAttempts = 5;

const isAction = (response) => response.url().endsWith("/api/action") && response.request().method() === "POST";
const kindOf = (response) => {
  try {
    return JSON.parse(response.request().postData() || "{}").type;
  } catch (error) {
    return undefined;
  }
};

// Waits until every touch the page has sent is answered and the snapshot that shows what it did is
// drawn. What a touch starts in the background (a listing, a transfer) may still come later.
export async function settled(page) {
  await page.waitForFunction(() => document.getElementById("screen").getAttribute("aria-busy") !== "true", null, kWait);
}

// The answer to the next touch of one of `kinds` the page sends, or null when none goes out within
// the wait (the finger found nothing that takes touches). Never left to reject unheard.
function nextAnswer(page, kinds) {
  return page.waitForResponse((r) => isAction(r) && kinds.includes(kindOf(r)), kWait).catch(() => null);
}

// Taps `target` once the page is quiet and waits until it is quiet again; answers whether the
// program took the tap. It refuses one on an element the screen had just replaced, as a row of a
// list that rebuilds itself just after it appears, and the page drops that tap as a person's would.
export async function tap(page, target) {
  await settled(page);
  const answered = nextAnswer(page, ["tap", "tapAccessory", "touchOutside", "cancel"]);
  await target.click();
  const answer = await answered;
  await settled(page);
  return answer !== null && answer.status() !== 409;
}

// Taps `target` until the program takes the tap, then waits until `shown` shows. A tap that was taken
// is never made again: what it opens may come only with a slow answer (a listing), and a second tap
// could close it again; nor is one made once `shown` is there.
export async function tapUntil(page, target, shown) {
  for (let attempt = 1; ; attempt++) {
    if (attempt > 1 && (await shown.isVisible())) return;
    if (await tap(page, target)) break;
    assert.ok(attempt < kAttempts, `the program refused ${kAttempts} taps in a row`);
  }
  await shown.waitFor({ state: "visible", ...kWait });
}

// Taps `target` until the program takes the tap, and answers once the page shows what it did.
export async function tapTaken(page, target) {
  for (let attempt = 1; !(await tap(page, target)); attempt++) {
    assert.ok(attempt < kAttempts, `the program refused ${kAttempts} taps in a row`);
  }
}

// Holds `target` down (the person's 2 s) until the page sends it as a long press; a hold the program
// refused, as its row was replaced meanwhile, is made again. The finger is lifted once `shown` shows.
export async function holdUntil(page, target, shown) {
  for (let attempt = 1; ; attempt++) {
    await settled(page);
    const box = await target.boundingBox();
    assert.ok(box, "the element held is drawn");
    const answered = nextAnswer(page, ["longPress"]);
    await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
    await page.mouse.down();
    try {
      const answer = await answered;
      if (answer && answer.status() !== 409) {
        await shown.waitFor({ state: "visible", ...kWait });
        return;
      }
    } finally {
      await page.mouse.up();
    }
    assert.ok(attempt < kAttempts, `the program refused ${kAttempts} holds in a row`);
  }
}

// Waits until no spinner turns inside `scope`: the folder a picker shows is listed, and its confirm
// button acts on it rather than saying the folder is still loading.
export async function listed(scope) {
  await scope.locator(".r-ActivityIndicator > .spinner:not([hidden])").first().waitFor({ state: "detached", ...kWait });
}
