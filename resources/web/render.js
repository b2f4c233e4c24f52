// Draws the screen tree into #screen, keeping one element per element id across snapshots so that
// scroll positions, focus and typed text survive a redraw.

import { tableShown } from "./tables.js";

const elements = new Map();
let seen = new Set();

export function elementFor(id) {
  return elements.get(id);
}

function imageUrl(name) {
  if (!name) return "";
  const file = /\.(png|jpe?g)$/i.test(name) ? name : name + ".png";
  return "/images/" + encodeURIComponent(file);
}

// A picture that carries its own bytes comes by the id the program issued for it, others by name.
function pictureUrl(node, nameKey, pictureKey) {
  return node[pictureKey] ? "/pictures/" + encodeURIComponent(node[pictureKey]) : imageUrl(node[nameKey]);
}

function gradient(g) {
  const stops = g.colors.map((c, i) => c + (g.locations && g.locations[i] !== undefined ? " " + g.locations[i] * 100 + "%" : ""));
  return stops.length > 1 ? `linear-gradient(${stops.join(", ")})` : "";
}

// An image view's content mode as background size and position.
const kFits = {
  fill: ["100% 100%", "center"], fit: ["contain", "center"], cover: ["cover", "center"], center: ["auto", "center"],
  top: ["auto", "top"], bottom: ["auto", "bottom"], left: ["auto", "left"], right: ["auto", "right"],
};

function place(el, rect) {
  el.style.left = rect[0] + "px";
  el.style.top = rect[1] + "px";
  el.style.width = rect[2] + "px";
  el.style.height = rect[3] + "px";
}

function relative(frame, parentWindowFrame) {
  return [frame[0] - parentWindowFrame[0], frame[1] - parentWindowFrame[1], frame[2], frame[3]];
}

function part(el, className, tag = "div") {
  let found = el.querySelector(":scope > ." + className);
  if (!found) {
    found = document.createElement(tag);
    found.className = className;
    el.prepend(found);
  }
  return found;
}

function font(el, f) {
  if (f) el.style.fontSize = f.size + "px";
  if (f && /bold/i.test(f.name)) el.style.fontWeight = "bold";
}

function elementOf(node, role) {
  let el = elements.get(node.id);
  if (!el || el.dataset.role !== role) {
    el = document.createElement("div");
    el.dataset.id = node.id;
    el.dataset.role = role;
    el.className = "v r-" + role;
    elements.set(node.id, el);
  }
  seen.add(node.id);
  return el;
}

function setText(el, text) {
  if (el.textContent !== text) el.textContent = text;
}

function drawInput(el, node, kind) {
  // A field of many lines (a mail's body) is a text area, where Return starts a new line.
  const tag = node.multiline ? "textarea" : "input";
  let input = el.querySelector(":scope > input, :scope > textarea");
  if (input && input.localName !== tag) {
    input.remove();
    input = null;
  }
  if (!input) {
    input = document.createElement(tag);
    input.dataset.input = kind;
    el.prepend(input);
  }
  const secure = kind === "field" && !!node.secure;
  if (!node.multiline) input.type = secure ? "password" : "text";
  input.placeholder = node.placeholder || "";
  const text = node.text || "";
  // A field the program gives the focus (a prompt's, as it opens) takes the typing at once; once only,
  // so that a tap elsewhere afterwards keeps the focus where the person put it.
  if (!node.editing) delete input.dataset.focusGiven;
  else if (input.dataset.focusGiven === undefined) {
    input.dataset.focusGiven = "";
    if (document.activeElement !== input) requestAnimationFrame(() => input.isConnected && input.focus());
  }
  // The person's own typing wins while the field has the focus.
  if (document.activeElement === input) return input;
  if (!secure) {
    delete input.dataset.stars;
    if (input.value !== text) input.value = text;
  } else if ([...input.value].length !== text.length) {
    // A secret comes as one star per character. What the person typed stays while the lengths agree;
    // otherwise the stars stand in for the program's text until a keystroke replaces them (input.js).
    input.value = text;
    if (text) input.dataset.stars = "";
    else delete input.dataset.stars;
  }
  return input;
}

const drawers = {
  Label(el, node) {
    const span = part(el, "text", "span");
    setText(span, node.text || "");
    el.style.color = node.textColor || "";
    font(el, node.font);
    el.style.textAlign = node.textAlignment || "left";
    // A label draws its text centred on its height, on one line unless it allows more.
    el.classList.toggle("wrap", node.numberOfLines !== undefined);
    span.style.webkitLineClamp = node.numberOfLines > 1 ? String(node.numberOfLines) : "";
    el.classList.toggle("fits", !!node.adjustsFontSizeToFitWidth);
  },
  // The count over a button's corner: the platform paints it as a red pill, whatever its own colour.
  BadgeView(el, node) {
    drawers.Label(el, node);
    el.style.backgroundColor = "";
  },
  Button(el, node) {
    el.classList.toggle("disabled", node.enabled === false);
    el.classList.toggle("rounded-rect", node.buttonType === "roundedRect");
    el.style.color = node.titleColor || "";
    font(el, node.font);
    const background = pictureUrl(node, "backgroundImage", "backgroundPicture");
    el.style.backgroundImage = background ? `url("${background}")` : node.gradient ? gradient(node.gradient) : "";
    if (node.gradient && node.gradient.cornerRadius) el.style.borderRadius = node.gradient.cornerRadius + "px";
    const label = part(el, "title", "span");
    setText(label, node.title || "");
    const img = el.querySelector(":scope > img");
    const src = pictureUrl(node, "image", "picture");
    if (src) {
      // The platform puts a button's image before its title.
      const i = img || el.insertBefore(document.createElement("img"), label);
      if (i.getAttribute("src") !== src) i.src = src;
    } else if (img) img.remove();
  },
  ImageView(el, node) {
    const src = pictureUrl(node, "image", "picture");
    el.style.backgroundImage = src ? `url("${src}")` : "";
    const fit = kFits[node.fit] || kFits.fill;
    el.style.backgroundSize = fit[0];
    el.style.backgroundPosition = fit[1];
  },
  TableViewCell(el, node) {
    el.classList.toggle("selected", !!node.selected);
    el.classList.toggle("gray", node.selected === "gray");
    const glyphs = { disclosureIndicator: "›", checkmark: "✓", detailDisclosureButton: "i" };
    const name = (node.accessory || "none").replace(/^./, (c) => c.toLowerCase());
    let acc = el.querySelector(":scope > .accessory");
    if (glyphs[name]) {
      acc = acc || el.appendChild(document.createElement("span"));
      acc.className = "accessory " + (name === "checkmark" ? "checkmark" : name === "detailDisclosureButton" ? "detail" : "");
      acc.dataset.accessory = node.id;
      setText(acc, glyphs[name]);
    } else if (acc) acc.remove();
  },
  NavigationBar(el, node) {
    setText(part(el, "nav-title"), node.title || "");
  },
  SearchBar(el, node) {
    drawInput(el, node, "search");
    let cancel = el.querySelector(":scope > button");
    if (node.showsCancelButton && !cancel) {
      cancel = el.appendChild(document.createElement("button"));
      cancel.type = "button";
      cancel.textContent = "Cancel";
      cancel.dataset.cancel = node.id;
    } else if (!node.showsCancelButton && cancel) cancel.remove();
  },
  TextField(el, node) {
    drawInput(el, node, "field");
    font(el, node.font);
  },
  // The box's buttons (and a sheet's title) are views of their own in the tree, placed by the platform;
  // the box draws only the texts that are not. A line break in them starts a new line (app.css); the
  // texts go in as text, never as markup, whatever names they carry. A message too long for the
  // screen scrolls in the height the platform gave it.
  AlertView(el, node) {
    const message = part(el, "message");
    setText(message, (node.message || "").trim());
    message.classList.toggle("scrolls", !!node.messageHeight);
    message.style.maxHeight = node.messageHeight ? node.messageHeight + "px" : "";
    setText(part(el, "title"), (node.title || "").trim());
  },
  Popover(el, node) {
    const arrow = part(el, "arrow");
    const f = node.windowFrame, a = node.anchor || f;
    let side = "up", at = a[0] + a[2] / 2 - f[0] - 12;
    // A panel moved aside (clear of the status banner) has its anchor beside it, not below it: the arrow
    // then points sideways at it rather than down at whatever lies under the panel.
    if (a[0] + a[2] <= f[0]) { side = "left"; at = a[1] + a[3] / 2 - f[1] - 12; }
    else if (a[0] >= f[0] + f[2]) { side = "right"; at = a[1] + a[3] / 2 - f[1] - 12; }
    else if (a[1] >= f[1] + f[3]) side = "down";
    else if (a[1] + a[3] > f[1]) side = "none";
    arrow.className = "arrow " + side;
    arrow.hidden = side === "none";
    arrow.style.left = side === "up" || side === "down" ? Math.max(4, Math.min(f[2] - 28, at)) + "px" : "";
    arrow.style.top = side === "left" || side === "right" ? Math.max(4, Math.min(f[3] - 28, at)) + "px" : "";
  },
  ProgressHUD(el, node) {
    const box = part(el, "hud-box");
    // The box is in the HUD's own coordinates, as is the custom view drawn over it.
    place(box, node.box);
    const key = JSON.stringify([node.mode, node.labelText, node.detailsLabelText, node.progress, node.customTop]);
    if (box.dataset.key === key) return;
    box.dataset.key = key;
    const parts = [];
    // A custom view is a view of its own, placed by the program: the labels go below the room kept for it.
    const custom = /custom/i.test(node.mode) && node.customHeight > 0;
    box.classList.toggle("custom", custom);
    box.style.paddingTop = custom ? node.customTop + "px" : "";
    if (custom) {
      const room = document.createElement("div");
      room.style.height = node.customHeight + "px";
      parts.push(room);
    }
    if (/determinate|annular/i.test(node.mode) && !/indeterminate/i.test(node.mode)) {
      const bar = document.createElement("div");
      bar.className = "bar";
      bar.innerHTML = "<div></div>";
      bar.firstChild.style.width = Math.round((node.progress || 0) * 100) + "%";
      parts.push(bar);
    } else if (!/text|custom/i.test(node.mode)) {
      const s = document.createElement("div");
      s.className = "spinner";
      parts.push(s);
    }
    for (const t of [node.labelText, node.detailsLabelText]) {
      if (!t) continue;
      const d = document.createElement("div");
      d.textContent = t;
      parts.push(d);
    }
    box.replaceChildren(...parts);
  },
  ActivityIndicator(el, node) {
    part(el, "spinner").hidden = !node.animating;
  },
  ProgressView(el, node) {
    const bar = part(el, "bar");
    if (!bar.firstChild) bar.appendChild(document.createElement("div"));
    bar.firstChild.style.width = Math.round((node.progress || 0) * 100) + "%";
  },
  Preview(el, node) {
    const file = node.file;
    const key = file ? file.id + file.type : "";
    if (el.dataset.key === key) return;
    el.dataset.key = key;
    if (!file || !file.id) {
      el.replaceChildren();
      return;
    }
    const url = "/files/" + encodeURIComponent(file.id);
    let viewer;
    if (file.type.startsWith("image/")) viewer = Object.assign(document.createElement("img"), { src: url, alt: file.name });
    else if (file.type.startsWith("video/")) viewer = Object.assign(document.createElement("video"), { src: url, controls: true });
    else if (file.type.startsWith("audio/")) viewer = Object.assign(document.createElement("audio"), { src: url, controls: true });
    else if (file.type === "application/pdf" || file.type.startsWith("text/")) {
      viewer = Object.assign(document.createElement("iframe"), { src: url, title: file.name });
    } else {
      viewer = Object.assign(document.createElement("a"), { href: url + "?download=1", className: "download", textContent: "Download " + file.name });
      viewer.download = file.name;
    }
    viewer.dataset.preview = file.id;
    el.replaceChildren(viewer);
  },
  ImagePicker(el, node) {
    if (el.querySelector("input[type=file]")) return;
    const label = document.createElement("label");
    label.textContent = "Take a picture: choose a PNG or JPEG file ";
    const input = document.createElement("input");
    input.type = "file";
    input.accept = "image/png,image/jpeg";
    input.dataset.picture = node.id;
    label.appendChild(input);
    el.replaceChildren(label);
  },
};

// A button of an alert or a sheet, by its index among the box's buttons.
function markChoice(el, box, index) {
  el.classList.add("choice");
  el.classList.toggle("cancel", index === box.cancelButtonIndex);
  el.classList.toggle("destructive", index === box.destructiveButtonIndex);
}

function drawItem(node, parentEl, parentNode, index, items) {
  const el = elementOf(node, node.role);
  if (node.role === "TabBarItem") {
    el.className = "tab" + (node.selected ? " selected" : "");
    const width = parentNode.frame[2] / items.length;
    place(el, [index * width, 0, width, parentNode.frame[3]]);
  } else {
    const back = parentNode.role === "NavigationBar" && parentNode.backTitle === node.title && index === 0;
    el.className = "item" + (back ? " back" : "") + (node.enabled === false ? " disabled" : "");
    place(el, relative(node.windowFrame, parentNode.windowFrame));
  }
  const src = pictureUrl(node, "image", "picture");
  const key = JSON.stringify([node.title, src, node.badge]);
  if (el.dataset.key !== key) {
    el.dataset.key = key;
    const parts = [];
    if (src) parts.push(Object.assign(document.createElement("img"), { src, alt: "" }));
    if (node.title) parts.push(Object.assign(document.createElement("span"), { textContent: node.title }));
    if (node.badge) parts.push(Object.assign(document.createElement("span"), { className: "badge", textContent: node.badge }));
    el.replaceChildren(...parts);
  }
  return el;
}

function drawView(node, parentNode) {
  const el = elementOf(node, node.role);
  place(el, parentNode ? node.frame : [0, 0, node.frame[2], node.frame[3]]);
  // A fade plays from what the view showed last; a fading view takes no touch.
  el.style.transition = node.fade ? `opacity ${node.fade}s linear` : "";
  el.style.pointerEvents = node.fade ? "none" : "";
  el.style.opacity = node.alpha < 1 ? node.alpha : "";
  el.style.backgroundColor = node.backgroundColor || "";
  el.style.borderRadius = node.cornerRadius ? node.cornerRadius + "px" : "";
  el.style.border = node.borderWidth ? `${node.borderWidth}px solid ${node.borderColor || "#000"}` : "";
  // A layer's shadow follows what the view draws (a label's text, a filled view's box) and spreads
  // beyond the view's bounds, which clip its content but not its shadow.
  const shadow = node.shadow;
  el.style.filter = shadow ? `drop-shadow(${shadow.offset[0]}px ${shadow.offset[1]}px ${shadow.radius}px ${shadow.color})` : "";
  el.classList.toggle("clips", !!node.clips);
  if (node.gestures) el.dataset.gestures = node.gestures.join(" ");
  (drawers[node.role] || (() => {}))(el, node);

  const kids = [];
  if (node.role === "TableView" || node.role === "ScrollView") {
    const spacer = part(el, "spacer");
    el.dataset.contentHeight = node.contentSize ? node.contentSize[1] : 0;
    // With the room kept at its end the last time (keepEndsAboveBars), so that a redraw never pulls
    // a list scrolled to its very end back under a bar.
    spacer.style.height = Number(el.dataset.contentHeight) + Number(el.dataset.endRoom || 0) + "px";
    kids.push(spacer);
  }
  // A section's title is the table's own drawing, in the band the table leaves above its rows.
  (node.sections || []).forEach((section, i) => {
    if (!section.header || !section.headerFrame) return;
    const header = elementOf({ id: `header-${node.id}-${i}` }, "SectionHeader");
    header.className = "section-header";
    place(header, section.headerFrame);
    setText(header, section.header);
    kids.push(header);
  });
  const children = node.children || [];
  const items = children.filter((c) => !c.frame);
  let buttonIndex = 0;
  for (const child of children) {
    if (!child.frame) {
      kids.push(drawItem(child, el, node, items.indexOf(child), items));
      continue;
    }
    // A popover, or a sheet the iPad shows in one, is closed by a touch anywhere beside it.
    if (child.role === "Popover" || (child.role === "ActionSheet" && child.inPopover)) {
      const backdrop = elementOf({ id: "backdrop-" + child.id }, "backdrop");
      backdrop.className = "popover-backdrop";
      backdrop.dataset.outside = child.id;
      // The views that take their own touches while the popover is up (the status banner) are left
      // out of it, so a touch there reaches them.
      const holes = (child.passthrough || []).map(([x, y, w, h]) => `M${x} ${y}h${w}v${h}h${-w}z`).join("");
      backdrop.style.clipPath = holes ? `path(evenodd, "M-1e5 -1e5H1e5V1e5H-1e5z${holes}")` : "";
      kids.push(backdrop);
    }
    const kid = drawView(child, node);
    if (child.role === "Button" && (node.role === "AlertView" || node.role === "ActionSheet")) markChoice(kid, node, buttonIndex++);
    kids.push(kid);
  }
  // Parts drawn by the role (titles, buttons, inputs) stay; child views follow in tree order.
  const own = [...el.children].filter((c) => !c.dataset.id && !c.classList.contains("spacer"));
  const wanted = [...own, ...kids];
  // What goes is taken out first: put in order around it, the views after it would be moved, and a
  // moved field loses the focus the person is typing into.
  const kept = new Set(wanted);
  for (const child of [...el.children]) if (!kept.has(child)) child.remove();
  wanted.forEach((child, i) => {
    if (el.children[i] !== child) el.insertBefore(child, el.children[i] || null);
  });
  if (node.role === "TableView") {
    // The ruled stand-in for rows not yet drawn follows the rows' own height and first edge.
    const cell = children.find((c) => c.role === "TableViewCell");
    if (cell && cell.frame[3] > 1) {
      const h = cell.frame[3];
      // One tile per row height, repeated: a repeating gradient over a tall list is drawn with gaps
      // when the page is zoomed out.
      el.style.backgroundImage = `linear-gradient(to bottom, transparent ${h - 1}px, #e0e0e0 ${h - 1}px)`;
      el.style.backgroundSize = `100% ${h}px`;
      el.style.backgroundPosition = `0 ${cell.frame[1] % h}px`;
    }
    tableShown(el, node);
  }
  return el;
}

// A one-line label that fits its text to its width draws a text too long for it smaller, down to
// this share of its font, rather than cut it short.
const kMinimumFontScale = 0.5;

// The width the text of `span` takes, to the fraction of a pixel: a whole-pixel width (scrollWidth)
// may call a text as wide as its room when it is a fraction wider, and cut then.
function textWidth(span) {
  const text = document.createRange();
  text.selectNodeContents(span);
  return text.getBoundingClientRect().width;
}

// Run once the tree is on the page, where the texts can be measured; a label not shown has no width
// and keeps its font.
function fitLabels(screen) {
  for (const el of screen.querySelectorAll(".r-Label.fits:not(.wrap)")) {
    const span = el.querySelector(":scope > .text");
    if (!span) continue;
    span.style.fontSize = "";
    const room = span.getBoundingClientRect().width;
    if (!room || textWidth(span) <= room) continue;
    const font = parseFloat(getComputedStyle(span).fontSize);
    const smallest = font * kMinimumFontScale;
    let size = Math.max(smallest, font * room / textWidth(span));
    span.style.fontSize = size + "px";
    // Glyphs do not narrow exactly with the font: a step smaller until the text fits.
    while (textWidth(span) > room && size > smallest) {
      size = Math.max(smallest, size - 0.5);
      span.style.fontSize = size + "px";
    }
  }
}

// The bottom edge of what a scrolling list shows, in page pixels: its own, unless something cuts it
// off (the screen's edge, a clipping view around it) or a toolbar or tab bar lies over it.
function shownBottom(el, screen, bars) {
  const box = el.getBoundingClientRect();
  let bottom = box.bottom;
  for (let up = el.parentElement; up && up !== screen.parentElement; up = up.parentElement) {
    if (up === screen || getComputedStyle(up).overflow !== "visible") bottom = Math.min(bottom, up.getBoundingClientRect().bottom);
  }
  for (const bar of bars) {
    if (el.contains(bar)) continue;
    const b = bar.getBoundingClientRect();
    const left = Math.max(b.left, box.left);
    const right = Math.min(b.right, box.right);
    if (right - left < 1 || b.top <= box.top || b.top >= bottom) continue;
    // Only a bar drawn over the list hides its rows; a list laid over a bar (a popover's) does not.
    const over = document.elementFromPoint((left + right) / 2, b.top + 1);
    if (over && bar.contains(over)) bottom = b.top;
  }
  return bottom;
}

// Every list can be scrolled until its last row lies whole above the bars over its foot: the lists
// keep the frames their screens give them, which may reach under a toolbar or tab bar, and the page
// gives each the room it needs at its end instead.
function keepEndsAboveBars(screen) {
  const bars = [...screen.querySelectorAll(".r-Toolbar, .r-TabBar")];
  for (const el of screen.querySelectorAll(".r-TableView, .r-ScrollView")) {
    const box = el.getBoundingClientRect();
    if (!el.offsetHeight || !box.height) continue;
    const scale = box.height / el.offsetHeight;
    const hidden = Math.max(0, Math.ceil((box.bottom - shownBottom(el, screen, bars)) / scale));
    if (Number(el.dataset.endRoom || 0) === hidden) continue;
    el.dataset.endRoom = hidden;
    const spacer = el.querySelector(":scope > .spacer");
    if (spacer) spacer.style.height = Number(el.dataset.contentHeight || 0) + hidden + "px";
  }
}

export function render(screen, snapshot) {
  seen = new Set();
  const device = snapshot.device;
  if (!snapshot.tree || !device) {
    screen.replaceChildren();
    return;
  }
  screen.style.width = device.width + "px";
  screen.style.height = device.height + "px";
  // A field being typed into that a redraw still moves (views put in a new order around it) gets its
  // focus and caret back before the next keystroke can arrive: a keystroke meanwhile would be lost.
  const typing = document.activeElement && document.activeElement.dataset && document.activeElement.dataset.input !== undefined
    ? document.activeElement : null;
  const caret = typing ? [typing.selectionStart, typing.selectionEnd] : null;
  const root = drawView(snapshot.tree, null);
  let bar = screen.querySelector(":scope > .statusbar");
  if (!bar) {
    bar = document.createElement("div");
    bar.className = "statusbar";
    bar.innerHTML = "<span>Velt</span><span class=clock></span><span>100%</span>";
  }
  bar.hidden = device.statusBarHidden;
  const now = new Date();
  bar.querySelector(".clock").textContent = now.getHours() + ":" + String(now.getMinutes()).padStart(2, "0") + (device.networkActivity ? " ⟳" : "");
  if (screen.firstChild !== root) screen.prepend(root);
  if (bar.parentNode !== screen) screen.appendChild(bar);
  for (const [id, el] of elements) {
    if (!seen.has(id)) {
      el.remove();
      elements.delete(id);
    }
  }
  if (typing && typing.isConnected && document.activeElement !== typing) {
    typing.focus();
    if (caret[0] !== null) typing.setSelectionRange(caret[0], caret[1]);
  }
  fitLabels(screen);
  keepEndsAboveBars(screen);
}
