// Long tables: the program holds cells only for the rows around a table's content offset. When the
// person scrolls, the page tells the program where the table now stands, one report at a time; the
// next snapshot carries the rows around it. Until they come, the table's ruled background stands in.

import { post } from "./net.js";

// Per table element: the offset the program last knew from the page, and whether a report is on its way.
const states = new WeakMap();

function report(el, id) {
  const state = states.get(el);
  const top = el.scrollTop;
  if (state.inFlight || Math.abs(top - state.known) < 1) return;
  state.inFlight = true;
  state.known = top;
  post("/api/action", { type: "scroll", target: id, offset: [0, top] }, "application/json", { quiet: true }).finally(() => {
    state.inFlight = false;
    report(el, id);
  });
}

export function tableShown(el, node) {
  const offset = node.contentOffset ? node.contentOffset[1] : 0;
  let state = states.get(el);
  if (!state) {
    state = { known: offset, inFlight: false };
    states.set(el, state);
    let pending = false;
    el.addEventListener("scroll", () => {
      if (pending) return;
      pending = true;
      requestAnimationFrame(() => {
        pending = false;
        report(el, node.id);
      });
    }, { passive: true });
    el.scrollTop = offset;
    return;
  }
  // An offset the page did not report is the program's own scroll (to a row, or back after a reload
  // shortened the list): the page follows it. Its own reports it has already applied. The program
  // stops at the end of its rows; the page, scrolled further into the room it keeps under a bar
  // (render.js), stays there.
  if (!state.inFlight && Math.abs(offset - state.known) >= 1) {
    state.known = offset;
    const furthest = Math.max(0, (node.contentSize ? node.contentSize[1] : 0) - node.frame[3]);
    if (!(offset >= furthest - 0.5 && el.scrollTop > offset)) el.scrollTop = offset;
  }
}
