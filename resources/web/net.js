// Every change goes out with the page's token header; the cookie alone is never enough.

const token = document.querySelector('meta[name="velt-token"]').content;

export function showError(message) {
  const toast = document.getElementById("toast");
  toast.textContent = message;
  toast.hidden = false;
  clearTimeout(showError.timer);
  showError.timer = setTimeout(() => { toast.hidden = true; }, 4000);
}

export async function post(path, body, contentType = "application/json") {
  const response = await fetch(path, {
    method: "POST",
    headers: { "X-Velt-Token": token, "Content-Type": contentType },
    body: contentType === "application/json" ? JSON.stringify(body) : body,
    credentials: "same-origin",
  });
  if (!response.ok) {
    let message = response.statusText;
    try { message = (await response.json()).error || message; } catch (e) { /* not JSON */ }
    showError(message);
  }
  return response;
}

export function act(action) {
  return post("/api/action", action);
}
