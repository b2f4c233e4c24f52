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
export async function act(action) {
  const response = await post("/api/action", action, "application/json", { quiet: true });
  if (response.status === 409) {
    response.clone().json().then((answer) => console.debug("touch dropped:", answer.error), () => {});
  } else if (!response.ok) {
    showError("Velt Files could not take that touch; try again.");
  }
  return response;
}
