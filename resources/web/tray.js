// What the platform's services hand to the browser, beside the device: "open in" offers, sent mail,
// and sign-in pages that the browser would not open by itself.

import { post } from "./net.js";

function card(title, ...children) {
  const el = document.createElement("div");
  el.className = "card";
  const h = document.createElement("h3");
  h.textContent = title;
  el.append(h, ...children);
  return el;
}

function link(href, text, download) {
  const a = document.createElement("a");
  a.href = href;
  a.textContent = text;
  if (download) a.download = download;
  return a;
}

// Sign-in pages the browser did not open by itself, each waiting for a click on its card.
let signIns = [];
let trayElement = null;
let lastSnapshot = {};

function stateOf(url) {
  try { return new URL(url).searchParams.get("state"); } catch (e) { return null; }
}

function redraw() {
  if (trayElement) renderTray(trayElement, lastSnapshot);
}

// A window opened with "noopener" comes back null even when it opened, so the tab is opened without
// it and cut from this page at once; null then means the browser really refused the tab.
export function showSignIn(url) {
  const opened = window.open(url, "_blank");
  if (opened) {
    opened.opener = null;
    return;
  }
  // A newer sign-in to the same service replaces the one before it.
  const service = new URL(url);
  signIns = signIns.filter((u) => { const old = new URL(u); return old.origin + old.pathname !== service.origin + service.pathname; });
  signIns.push(url);
  redraw();
}

// The sign-in came back (or was refused): its card has nothing left to open.
export function endSignIn(state) {
  const before = signIns.length;
  signIns = signIns.filter((url) => stateOf(url) !== state);
  if (signIns.length !== before) redraw();
}

export function renderTray(tray, snapshot) {
  trayElement = tray;
  lastSnapshot = snapshot;
  const cards = [];
  for (const offer of snapshot.openIn || []) {
    const download = link("/files/" + encodeURIComponent(offer.file) + "?download=1", "Download", offer.name);
    download.dataset.offer = offer.offer;
    download.addEventListener("click", () => post("/api/open-in", { offer: offer.offer, downloaded: true }));
    const close = document.createElement("button");
    close.type = "button";
    close.textContent = "Close";
    close.addEventListener("click", () => post("/api/open-in", { offer: offer.offer, downloaded: false }));
    cards.push(card("Open “" + offer.name + "” in…", download, close));
  }
  if ((snapshot.outbox || []).length) {
    // No mail leaves this machine: "Send" keeps the message as a file in the home's Outbox.
    const note = document.createElement("p");
    note.textContent = "Velt Files sends no mail itself: download a message and send it from your mail program.";
    const list = document.createElement("div");
    for (const mail of snapshot.outbox) {
      list.appendChild(link("/files/" + encodeURIComponent(mail.file) + "?download=1", mail.name, mail.name));
      list.appendChild(document.createElement("br"));
    }
    cards.push(card("Mail kept in the Outbox", note, list));
  }
  for (const url of signIns) {
    const a = link(url, "Open the sign-in page");
    a.target = "_blank";
    a.rel = "noopener noreferrer";
    a.addEventListener("click", () => {
      signIns = signIns.filter((u) => u !== url);
      setTimeout(redraw);
    });
    const c = card("Sign in", a);
    c.dataset.signIn = stateOf(url) || "";
    cards.push(c);
  }
  tray.replaceChildren(...cards);
}
