// The person's touches: tap, a press held 2 s, a swipe left across a row (which reveals Delete),
// typing, and the tap beside a popover. Each becomes one action for the screens.

import { act, post, showError } from "./net.js";

const kLongPress = 2.0;
const kMove = 10;
const kTappable = new Set(["Button", "Control", "TextField", "SearchBar", "TableViewCell", "BarButtonItem", "TabBarItem"]);

function targetOf(el) {
  for (let e = el; e && e.id !== "screen"; e = e.parentElement) {
    if (e.dataset && e.dataset.id && (kTappable.has(e.dataset.role) || e.dataset.gestures)) return e;
  }
  for (let e = el; e && e.id !== "screen"; e = e.parentElement) if (e.dataset && e.dataset.id) return e;
  return null;
}

function cellOf(el) {
  return el && el.closest('[data-role="TableViewCell"]');
}

let press = null;

function closeSwipes(except) {
  document.querySelectorAll(".delete-button").forEach((b) => { if (b.parentElement !== except) b.remove(); });
}

export function installInput(screen) {
  screen.addEventListener("pointerdown", (e) => {
    // A popover's backdrop is the touch beside it, and a row's detail button its own tap: each is sent
    // on its click alone, never as a tap on the row beneath as well.
    if (e.button !== 0 || e.target.closest("input, textarea, button, a, video, audio, iframe, [data-outside], .accessory.detail")) return;
    const target = targetOf(e.target);
    if (!target) return;
    press = { target, x: e.clientX, y: e.clientY, since: performance.now(), moved: false, done: false };
    const current = press;
    current.timer = setTimeout(() => {
      if (press !== current || current.moved) return;
      current.done = true;
      // The hold is already over its minimum here: the screens must not wait for it a second time.
      const held = Math.max(kLongPress, (performance.now() - current.since) / 1000);
      act({ type: "longPress", target: Number(target.dataset.id), duration: held, held });
    }, kLongPress * 1000);
  });
  screen.addEventListener("pointermove", (e) => {
    if (!press) return;
    const dx = e.clientX - press.x, dy = e.clientY - press.y;
    if (Math.abs(dx) > kMove || Math.abs(dy) > kMove) press.moved = true;
    const cell = cellOf(press.target);
    if (cell && !press.done && dx < -40 && Math.abs(dy) < 30) {
      press.done = true;
      closeSwipes(cell);
      if (!cell.querySelector(".delete-button")) {
        const del = document.createElement("button");
        del.type = "button";
        del.className = "delete-button";
        del.textContent = "Delete";
        del.dataset.swipe = cell.dataset.id;
        cell.appendChild(del);
      }
    }
  });
  screen.addEventListener("pointerup", () => {
    if (!press) return;
    clearTimeout(press.timer);
    const { target, moved, done } = press;
    press = null;
    if (!done && !moved) {
      closeSwipes(null);
      act({ type: "tap", target: Number(target.dataset.id) });
    }
  });
  screen.addEventListener("pointercancel", () => {
    if (press) clearTimeout(press.timer);
    press = null;
  });

  screen.addEventListener("click", (e) => {
    const d = e.target.dataset || {};
    if (d.swipe) {
      e.target.remove();
      act({ type: "swipeToDelete", target: Number(d.swipe) });
    } else if (d.cancel) {
      act({ type: "cancel", target: Number(d.cancel) });
    } else if (d.outside) {
      act({ type: "touchOutside", target: Number(d.outside) });
    } else if (d.accessory && e.target.classList.contains("detail")) {
      e.stopPropagation();
      act({ type: "tapAccessory", target: Number(d.accessory) });
    }
  });
  screen.addEventListener("pointerdown", (e) => {
    const input = e.target.closest("[data-input]");
    if (input) act({ type: "tap", target: Number(input.parentElement.dataset.id) });
  });

  // Each keystroke goes out at once: a tap that follows it is sent after it (net.js keeps the order).
  function sendTyping(input) {
    act({ type: "typeText", target: Number(input.parentElement.dataset.id), text: input.value });
  }
  // A secure field showing the program's stars is emptied by the first keystroke, so that only what
  // the person typed is ever sent back. A deletion then has nothing left to delete, so the emptied
  // field is sent as it is.
  screen.addEventListener("beforeinput", (e) => {
    const input = e.target;
    if (!input.dataset || input.dataset.stars === undefined) return;
    delete input.dataset.stars;
    input.value = "";
    if (e.inputType.startsWith("delete")) sendTyping(input);
  });
  screen.addEventListener("input", (e) => {
    if (e.target.dataset.input) sendTyping(e.target);
  });
  screen.addEventListener("keydown", (e) => {
    const input = e.target;
    if (e.key !== "Enter" || !input.dataset || !input.dataset.input || input.localName === "textarea") return;
    // The typed text has gone out keystroke by keystroke, ahead of the return key.
    act({ type: "pressReturn", target: Number(input.parentElement.dataset.id) });
  });
  screen.addEventListener("change", async (e) => {
    const input = e.target;
    if (!input.dataset.picture || !input.files.length) return;
    const file = input.files[0];
    const response = await post("/api/picture/" + input.dataset.picture, file, file.type || "application/octet-stream");
    if (!response.ok) input.value = "";
  });
}

export function installRotation(controls) {
  controls.addEventListener("click", (e) => {
    const orientation = e.target.dataset && e.target.dataset.orientation;
    if (orientation) act({ type: "rotate", orientation: Number(orientation) }).catch((err) => showError(String(err)));
  });
}
