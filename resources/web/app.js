// The page is the device's display and touch screen, nothing more: it draws the tree the program sends
// after each change and sends back what the person does.

import { render } from "./render.js";
import { installInput, installRotation } from "./input.js";
import { endSignIn, renderTray, showSignIn } from "./tray.js";

const screen = document.getElementById("screen");
const device = document.getElementById("device");
const tray = document.getElementById("tray");
const connection = document.getElementById("connection");
const rotate = document.getElementById("rotate");
let latest = null;

function draw(snapshot) {
  latest = snapshot;
  if (snapshot.device) {
    device.dataset.idiom = snapshot.device.idiom;
    device.dataset.orientation = snapshot.device.orientation;
    rotate.hidden = snapshot.device.idiom !== "pad";
  }
  render(screen, snapshot);
  renderTray(tray, snapshot);
  document.body.dataset.ready = "1";
}

function connect() {
  const events = new EventSource("/events");
  events.addEventListener("open", () => {
    connection.dataset.state = "open";
    connection.textContent = "Connected";
  });
  events.addEventListener("snapshot", (e) => draw(JSON.parse(e.data)));
  events.addEventListener("openURL", (e) => { showSignIn(JSON.parse(e.data).url); });
  events.addEventListener("signInEnded", (e) => { endSignIn(JSON.parse(e.data).state); });
  events.addEventListener("error", () => {
    connection.dataset.state = "lost";
    connection.textContent = "Reconnecting…";
  });
}

installInput(screen);
installRotation(rotate);
connect();
window.veltLatestSnapshot = () => latest;
