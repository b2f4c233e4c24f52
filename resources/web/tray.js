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

const signIns = [];

export function showSignIn(url) {
  const opened = window.open(url, "_blank", "noopener");
  if (!opened) signIns.push(url);
}

export function renderTray(tray, snapshot) {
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
    const list = document.createElement("div");
    for (const mail of snapshot.outbox) {
      list.appendChild(link("/files/" + encodeURIComponent(mail.file) + "?download=1", mail.name, mail.name));
      list.appendChild(document.createElement("br"));
    }
    cards.push(card("Sent mail", list));
  }
  signIns.forEach((url, i) => {
    const a = link(url, "Open the sign-in page");
    a.target = "_blank";
    a.rel = "noopener noreferrer";
    a.addEventListener("click", () => { signIns.splice(i, 1); });
    cards.push(card("Sign in", a));
  });
  tray.replaceChildren(...cards);
}
