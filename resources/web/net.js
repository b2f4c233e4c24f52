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

export function act(action) {
  return post("/api/action", action);
}
