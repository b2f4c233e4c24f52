// Long tables: the server sends only the rows around the part the page shows. When scrolling comes
// near the edge of what arrived, the page tells the server what it shows now; until the rows come,
// the table's ruled background stands in for them.

import { post } from "./net.js";

const asked = new Map();

function report(el, id) {
  const top = el.scrollTop, height = el.clientHeight;
  const last = asked.get(id);
  if (last && last.inFlight) return;
  asked.set(id, { top, height, inFlight: true });
  post("/api/viewport", { table: id, top, height }).finally(() => {
    asked.get(id).inFlight = false;
    check(el, id);
  });
}

function check(el, id) {
  const range = JSON.parse(el.dataset.rowWindow || "[0,0]");
  const top = el.scrollTop, bottom = top + el.clientHeight;
  const slack = el.clientHeight / 2;
  const coversTop = range[0] <= Math.max(0, top - slack);
  const coversBottom = range[1] >= Math.min(el.scrollHeight, bottom + slack);
  if (!coversTop || !coversBottom) report(el, id);
}

export function tableShown(el, node) {
  el.dataset.rowWindow = JSON.stringify(node.rowWindow || [0, 0]);
  if (!el.dataset.watching) {
    el.dataset.watching = "1";
    let pending = false;
    el.addEventListener("scroll", () => {
      if (pending) return;
      pending = true;
      requestAnimationFrame(() => {
        pending = false;
        check(el, node.id);
      });
    }, { passive: true });
    if (node.contentOffset && el.scrollTop === 0) el.scrollTop = node.contentOffset[1];
    requestAnimationFrame(() => report(el, node.id));
  }
}
