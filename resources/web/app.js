// The page is the device's display and touch screen, nothing more: it draws the tree the program sends
// after each change and sends back what the person does.

import { render } from "./render.js";
import { installInput, installRotation } from "./input.js";
import { snapshotDrawn } from "./net.js";
import { endSignIn, renderTray, showSignIn } from "./tray.js";

const screen = document.getElementById("screen");
const device = document.getElementById("device");
const tray = document.getElementById("tray");
const connection = document.getElementById("connection");
const rotate = document.getElementById("rotate");
let latest = null;

// The largest zoom at which the device fits into the window with the tray beside it or below it,
// whichever lets it be larger; measured at zoom 1 whenever the screen's size, the stage's or the
// tray's cards change.
const stage = device.parentElement;
let fittedFor = "";

// The zoom that fits the device into the stage with the tray laid out as `layout` ("beside" or "below").
function zoomFor(layout) {
  stage.dataset.layout = layout;
  const style = getComputedStyle(stage);
  const width = stage.clientWidth - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight);
  const height = stage.clientHeight - parseFloat(style.paddingTop) - parseFloat(style.paddingBottom);
  const trayRoom = (size) => (tray.offsetWidth || tray.offsetHeight ? size + parseFloat(style.columnGap) : 0);
  if (layout === "beside") return Math.min((width - trayRoom(tray.offsetWidth)) / device.offsetWidth, height / device.offsetHeight);
  return Math.min(width / device.offsetWidth, (height - trayRoom(tray.offsetHeight)) / device.offsetHeight);
}

function fitDevice() {
  const key = [screen.style.width, screen.style.height, device.dataset.idiom, stage.clientWidth, stage.clientHeight, tray.childElementCount, tray.textContent].join();
  if (key === fittedFor) return;
  fittedFor = key;
  device.style.zoom = "1";
  const beside = zoomFor("beside");
  const below = zoomFor("below");
  // Side by side while that fits the device as large: the tray's cards then never move it.
  stage.dataset.layout = beside >= below ? "beside" : "below";
  const fitted = Math.min(Math.max(beside, below), 2);
  if (fitted > 0) device.style.zoom = String(fitted);
}

function draw(snapshot) {
  latest = snapshot;
  if (snapshot.device) {
    device.dataset.idiom = snapshot.device.idiom;
    device.dataset.orientation = snapshot.device.orientation;
    rotate.hidden = snapshot.device.idiom !== "pad";
  }
  render(screen, snapshot);
  renderTray(tray, snapshot);
  fitDevice();
  document.body.dataset.ready = "1";
}

// Once the program has ended, the device is greyed and says so: nothing drawn there answers any more,
// and a program started again has a new address and key, so this page cannot reach it.
function showStopped(events) {
  events.close();
  document.body.dataset.stopped = "1";
  rotate.hidden = true;
  connection.dataset.state = "stopped";
  connection.textContent = "Stopped";
  const notice = document.createElement("div");
  notice.id = "stopped";
  notice.setAttribute("role", "alert");
  notice.innerHTML = "<strong>Velt Files has stopped.</strong><span>Start it again and open the address it prints.</span>";
  device.appendChild(notice);
}

// A lost event stream is a hiccup while the program still serves its page; when not even that answers,
// or the stream is refused for good, the program has stopped.
async function checkStillRunning(events) {
  if (document.body.dataset.stopped) return;
  if (events.readyState === EventSource.CLOSED) return showStopped(events);
  try {
    await fetch("/app.css", { cache: "no-store", credentials: "same-origin" });
  } catch (error) {
    showStopped(events);
  }
}

function connect() {
  const events = new EventSource("/events");
  events.addEventListener("open", () => {
    connection.dataset.state = "open";
    connection.textContent = "Connected";
  });
  events.addEventListener("snapshot", (e) => {
    draw(JSON.parse(e.data));
    snapshotDrawn(Number(e.lastEventId) || 0);
  });
  events.addEventListener("openURL", (e) => { showSignIn(JSON.parse(e.data).url); });
  events.addEventListener("signInEnded", (e) => { endSignIn(JSON.parse(e.data).state); });
  events.addEventListener("error", () => {
    if (document.body.dataset.stopped) return;
    connection.dataset.state = "lost";
    connection.textContent = "Reconnecting…";
    checkStillRunning(events);
  });
}

// At the window's resize event the stage may not have its new size yet: measured again once it has.
window.addEventListener("resize", () => requestAnimationFrame(fitDevice));
new ResizeObserver(fitDevice).observe(stage);
// A card put into the tray or taken out of it (a sign-in, a download) may move the device.
new MutationObserver(fitDevice).observe(tray, { childList: true, subtree: true, characterData: true });
installInput(screen);
installRotation(rotate);
connect();
window.veltLatestSnapshot = () => latest;
