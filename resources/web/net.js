// Every change goes out with the page's token header; the cookie alone is never enough.

const token = document.querySelector('meta[name="velt-token"]').content;

export function showError(message) {
  const toast = document.getElementById("toast");
  toast.textContent = message;
  toast.hidden = false;
  clearTimeout(showError.timer);
  showError.timer = setTimeout(() => { toast.hidden = true; }, 4000);
}

// A quiet post keeps a refusal to itself: a scroll under a showing box is refused and needs no toast.
export async function post(path, body, contentType = "application/json", { quiet = false } = {}) {
  const response = await fetch(path, {
    method: "POST",
    headers: { "X-Velt-Token": token, "Content-Type": contentType },
    body: contentType === "application/json" ? JSON.stringify(body) : body,
    credentials: "same-origin",
  });
  if (!response.ok && !quiet) {
    let message = response.statusText;
    try { message = (await response.json()).error || message; } catch (e) { /* not JSON */ }
    showError(message);
  }
  return response;
}

// A refused touch (409) went to something the screen had already changed: a row being replaced, a box
// that had just closed. The next snapshot shows where things are, so it is dropped quietly; what
// the program refused stays in the console for whoever debugs the page.
async function sendAction(action) {
  const response = await post("/api/action", action, "application/json", { quiet: true });
  if (response.status === 409) {
    response.clone().json().then((answer) => console.debug("touch dropped:", answer.error), () => {});
  } else if (!response.ok) {
    showError("Velt Files could not take that touch; try again.");
  }
  return response;
}

// The screen is marked busy (aria-busy) from a touch until the program has answered it and the page has
// drawn the snapshot the answer names, the one that shows what the touch did: assistive tools then read
// the screen once it has settled, and so can anything else that waits for the page to be quiet.
const screen = document.getElementById("screen");
let unanswered = 0;
let named = 0;
let drawn = 0;

function markBusy() {
  screen.setAttribute("aria-busy", String(unanswered > 0 || drawn < named));
}

// The sequence of the snapshot just drawn, from its event's id.
export function snapshotDrawn(sequence) {
  drawn = sequence;
  markBusy();
}

async function snapshotNamedBy(response) {
  if (!response.ok) return 0;
  try {
    return Number((await response.clone().json()).shown) || 0;
  } catch (error) {
    return 0;
  }
}

// The person's actions reach the program one at a time, in the order they were made, so a tap always
// finds the text typed before it. Two requests in flight could be taken in either order. Text typed
// into a field while its earlier text waits to go out replaces that text: only the latest counts.
const waiting = [];
let sending = false;

async function sendWaiting() {
  if (sending) return;
  sending = true;
  while (waiting.length) {
    const next = waiting.shift();
    try {
      const response = await sendAction(next.action);
      named = Math.max(named, await snapshotNamedBy(response));
      next.resolve(response);
    } catch (error) {
      next.reject(error);
    }
    unanswered--;
    markBusy();
  }
  sending = false;
}

export function act(action) {
  const last = waiting[waiting.length - 1];
  if (last && action.type === "typeText" && last.action.type === "typeText" && last.action.target === action.target) {
    last.action.text = action.text;
    return last.answer;
  }
  unanswered++;
  markBusy();
  const entry = { action };
  entry.answer = new Promise((resolve, reject) => Object.assign(entry, { resolve, reject }));
  waiting.push(entry);
  sendWaiting();
  return entry.answer;
}
