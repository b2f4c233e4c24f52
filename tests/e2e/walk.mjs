// A seeded random walk over the page: taps, 2 s holds, swipes, typing, outside taps, Back and rotation,
// each chosen among what the page shows as enabled and a person could touch. It fails on a screen from
// which no tap, outside tap or Back changes anything (a trap), on a toast or a text naming the
// program's internals, on a page error, on the program's exit and on a sanitizer report.
//
// VELT_WALK_SEED=N replays a walk (the seed is printed at the start); VELT_WALK_STEPS=N makes each walk
// N actions long (default 120) and VELT_WALK_SECONDS bounds each walk's time.

import assert from "node:assert/strict";
import { settled } from "./touches.mjs";

export const kWalkSteps = Number(process.env.VELT_WALK_STEPS) || 120;
const kWalkSeconds = Number(process.env.VELT_WALK_SECONDS) || Math.max(150, kWalkSteps * 1.5);
// Actions in a row that changed nothing before the walk tries every way out of the screen.
const kStuckAfter = 12;
const kTexts = ["", "a", "New Folder", "notes.txt", "x/y", "..", "Ünïcode ✓", "  ", "a".repeat(80)];
// What a person must never read: element ids, the program's own messages about its tree, class names.
const kInternal = [
  /\bid \d+/i, /\belements?\b.*\bon screen\b/i, /only its buttons take touches/i, /\bbar item\b/i, /::/,
  /\b[A-Za-z]+(ViewController|Controller|Recognizer)\b/, /\bUiAction\b|\bnullptr\b|\bstd::/,
];

export function walkSeed() {
  return Number(process.env.VELT_WALK_SEED) || Math.floor(Math.random() * 2 ** 31);
}

function random(seed) {
  let a = seed >>> 0;
  const next = () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
  const pick = (list) => list[Math.floor(next() * list.length)];
  return { next, pick };
}

// What the person sees on the device, without the ids the program gives its objects; kept in the page
// by the walk's start, so that a wait in the page can compare it too.
function installTreeState() {
  window.veltTreeState = () => {
    const snapshot = window.veltLatestSnapshot();
    return JSON.stringify(snapshot && snapshot.tree, (key, value) => (key === "id" || key === "picture" || key === "backgroundPicture" ? undefined : value));
  };
}

async function screenState(page) {
  return page.evaluate(() => window.veltTreeState());
}

// Whether the screen leaves `state` within 60 s without a touch.
async function changesByItself(page, state) {
  return page.waitForFunction((before) => window.veltTreeState() !== before, state, { timeout: 60000, polling: 250 })
    .then(() => true, () => false);
}

// Everything on the device a person could touch now, with the point to touch it at.
function touchables() {
  const screen = document.getElementById("screen");
  const at = (el) => {
    const r = el.getBoundingClientRect();
    if (r.width < 2 || r.height < 2) return null;
    const x = r.left + r.width / 2;
    const y = r.top + r.height / 2;
    const hit = document.elementFromPoint(x, y);
    return hit && (hit === el || el.contains(hit)) ? { x, y } : null;
  };
  const found = [];
  const add = (el, kind, name) => {
    const point = at(el);
    if (point) found.push({ kind, name: name || (el.innerText || el.dataset.role || "").trim().slice(0, 40), ...point });
  };
  for (const el of screen.querySelectorAll("[data-id]")) {
    const role = el.dataset.role;
    if (el.classList.contains("disabled") || el.closest(".disabled")) continue;
    if (role === "TableViewCell") {
      add(el, "tap");
      add(el, "hold");
      add(el, "swipe");
    } else if (role === "BarButtonItem" || role === "TabBarItem") {
      add(el, el.classList.contains("back") ? "back" : "tap");
    } else if (role === "Button" || role === "Control" || el.dataset.gestures) {
      add(el, "tap");
      if (el.dataset.gestures && /long/i.test(el.dataset.gestures)) add(el, "hold");
    }
  }
  for (const el of screen.querySelectorAll("input[data-input]")) add(el, "type", el.dataset.input);
  for (const el of screen.querySelectorAll(".accessory.detail, .delete-button")) add(el, "tap", el.textContent);
  // Beside an open popover, or beside a box: where a person taps to get away from it.
  const box = screen.querySelector(".r-Popover, .r-AlertView, .r-ActionSheet, .r-MailComposer, .r-ImagePicker");
  if (box) {
    const s = screen.getBoundingClientRect();
    const b = box.getBoundingClientRect();
    const spots = [[s.left + 6, s.top + 30], [s.right - 6, s.bottom - 6], [s.left + 6, s.bottom - 6], [s.right - 6, s.top + 30]];
    const spot = spots.find(([x, y]) => x < b.left || x > b.right || y < b.top || y > b.bottom);
    if (spot) found.push({ kind: "outside", name: "beside " + box.dataset.role, x: spot[0], y: spot[1] });
  }
  return found;
}

// The screen once the page is quiet: every touch answered and drawn, and the page's other requests
// (pictures, files) back, the latter waited for 4 s at most. What a touch started in the background
// shows when it comes; the walk goes on from the screen as it is, as a person would.
async function settle(page, pending) {
  // A program that has stopped answering is noted by the check after the action.
  await settled(page).catch(() => {});
  if (pending.size) {
    let timer;
    await Promise.race([Promise.allSettled([...pending].map((request) => request.response())),
                        new Promise((resolve) => { timer = setTimeout(resolve, 4000); })]);
    clearTimeout(timer);
  }
  return screenState(page);
}

async function perform(page, rng, action) {
  const { kind, x, y } = action;
  if (kind === "tap" || kind === "back" || kind === "outside") {
    await page.mouse.click(x, y);
  } else if (kind === "hold") {
    // Held until the page takes it as a long press, the person's 2 s; a hold that lands on nothing
    // that answers one is let go after a while.
    const taken = page.waitForRequest((r) => r.url().endsWith("/api/action") && /"longPress"/.test(r.postData() || ""), { timeout: 5000 })
      .catch(() => null);
    await page.mouse.move(x, y);
    await page.mouse.down();
    await taken;
    await page.mouse.up();
  } else if (kind === "swipe") {
    await page.mouse.move(x, y);
    await page.mouse.down();
    for (let i = 1; i <= 6; i++) await page.mouse.move(x - i * 14, y);
    await page.mouse.up();
  } else if (kind === "type") {
    await page.mouse.click(x, y);
    await page.keyboard.press("ControlOrMeta+A");
    const text = rng.pick(kTexts);
    if (text) await page.keyboard.type(text);
    else await page.keyboard.press("Backspace");
    if (rng.next() < 0.3) await page.keyboard.press("Enter");
    action.name += ` "${text}"`;
  } else if (kind === "rotate") {
    await page.click(`#rotate button[data-orientation="${action.orientation}"]`);
  }
}

function describe(action) {
  return `${action.kind} ${JSON.stringify(action.name || "")}`;
}

// Walks one running program. `velt` is the running program (startVelt), `page` the page signed in to it.
export async function walk({ page, velt, seed, label }) {
  const rng = random(seed);
  const problems = [];
  const pending = new Set();
  const onRequest = (r) => { if (r.url().includes("/api/")) pending.add(r); };
  const onDone = (r) => pending.delete(r);
  const onResponse = (r) => pending.delete(r.request());
  const onError = (e) => { if (!problems.includes(`page error: ${e.message}`)) problems.push(`page error: ${e.message}`); };
  // Sign-in tabs: allowed most of the time, so that the clouds get listed too; closed either way.
  const onTab = async (tab) => {
    try {
      await tab.waitForLoadState("domcontentloaded", { timeout: 10000 });
      // Allowed, the sign-in is over once the program's own landing page has loaded.
      if (rng.next() < 0.8) {
        await tab.locator("#allow").click({ timeout: 5000 });
        await tab.waitForURL((url) => url.pathname.startsWith("/oauth/"), { waitUntil: "load", timeout: 10000 });
      }
    } catch (e) { /* a tab that is no sign-in page is closed all the same */ }
    await tab.close().catch(() => {});
  };
  page.on("request", onRequest);
  page.on("response", onResponse);
  page.on("requestfailed", onDone);
  page.on("pageerror", onError);
  page.context().on("page", onTab);
  await page.waitForSelector("body[data-ready]");
  await page.evaluate(installTreeState);
  await page.evaluate(() => {
    window.veltToasts = [];
    const toast = document.getElementById("toast");
    new MutationObserver(() => { if (!toast.hidden && toast.textContent) window.veltToasts.push(toast.textContent); })
      .observe(toast, { childList: true, characterData: true, subtree: true, attributes: true });
  });

  const started = Date.now();
  const history = [];
  let state = await settle(page, pending);
  let unchanged = 0;
  let steps = 0;
  let stopped = false;
  const note = (problem) => {
    if (!problems.includes(problem)) problems.push(problem);
  };
  const check = async () => {
    const { toasts, text } = await page.evaluate(() => ({ toasts: window.veltToasts.splice(0), text: document.getElementById("screen").innerText }));
    // Numbers vary from one message to the next; one note per kind of message.
    const plain = (t) => t.replace(/\d+/g, "N");
    for (const t of toasts) if (kInternal.some((re) => re.test(t))) note(`toast names the program's internals: "${plain(t)}"`);
    for (const line of text.split("\n")) if (kInternal.some((re) => re.test(line))) note(`the screen names the program's internals: "${line}"`);
    if (velt.exited()) {
      note(`velt-files exited (${velt.exited()})`);
      stopped = true;
    }
    if (velt.sanitizerReport()) {
      note("sanitizer report:\n" + velt.sanitizerReport());
      stopped = true;
    }
  };
  const act = async (action) => {
    history.push(describe(action));
    if (history.length > 60) history.shift();
    await perform(page, rng, action);
    steps++;
    const now = await settle(page, pending);
    await check();
    const changed = now !== state;
    state = now;
    return changed;
  };

  try {
    // Messages are noted and the walk goes on; a trap or the program's end stops it.
    while (steps < kWalkSteps && Date.now() - started < kWalkSeconds * 1000 && !stopped) {
      const found = await page.evaluate(touchables);
      if (await page.locator("#rotate").isVisible()) {
        const orientation = (await page.evaluate(() => window.veltLatestSnapshot().device.orientation)) <= 2 ? 3 : 1;
        found.push({ kind: "rotate", name: orientation === 3 ? "landscape" : "portrait", orientation });
      }
      // Taps dominate; holds cost 2 s each and stay rare.
      const weights = { tap: 10, back: 6, outside: 4, type: 4, swipe: 2, hold: 0.4, rotate: 0.6 };
      const total = found.reduce((sum, a) => sum + weights[a.kind], 0);
      if (!found.length || total === 0) {
        const shown = await page.evaluate(() => document.getElementById("screen").innerText.replace(/\s+/g, " ").slice(0, 300));
        note(`trap: nothing on the screen showing "${shown}" can be touched`);
        break;
      }
      let r = rng.next() * total;
      const action = found.find((a) => (r -= weights[a.kind]) < 0) || found[found.length - 1];
      if (await act(action)) {
        unchanged = 0;
        continue;
      }
      if (++unchanged < kStuckAfter) continue;
      // Stuck: every way out is tried once; a screen none of them changes is a trap.
      const ways = (await page.evaluate(touchables)).filter((a) => a.kind === "tap" || a.kind === "back" || a.kind === "outside");
      let escaped = false;
      for (const way of ways.slice(0, 40)) {
        if (await act(way)) {
          escaped = true;
          break;
        }
      }
      // Work under way (a zip, a copy) holds the screen behind its progress until it ends: a screen
      // that changes by itself within a while is no trap.
      if (!escaped && !stopped && await changesByItself(page, state)) {
        state = await settle(page, pending);
        escaped = true;
      }
      if (!escaped && !stopped) {
        const shown = await page.evaluate(() => document.getElementById("screen").innerText.replace(/\s+/g, " ").slice(0, 300));
        note(`trap: none of ${ways.length} ways out changes the screen showing "${shown}"`);
        stopped = true;
      }
      unchanged = 0;
    }
  } finally {
    page.off("request", onRequest);
    page.off("response", onResponse);
    page.off("requestfailed", onDone);
    page.off("pageerror", onError);
    page.context().off("page", onTab);
  }
  const seconds = ((Date.now() - started) / 1000).toFixed(0);
  console.log(`     walk ${label}: ${steps} actions in ${seconds} s, seed ${seed}`);
  assert.ok(!problems.length, `walk ${label} (replay with VELT_WALK_SEED=${seed}) after ${steps} actions:\n       ` +
    `${problems.join("\n       ")}\n     the last actions:\n       ${history.join("\n       ")}`);
}
