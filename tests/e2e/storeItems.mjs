// The items an emulated OneDrive or Google Drive holds, as its store keeps them: the index written
// whole, then the changes appended to its log since, one line each (a line cut short by a kill is
// left out). Items come in the order they were made; each is the object the store wrote.
import { existsSync, readFileSync } from "node:fs";
import path from "node:path";

export function storeItems(storeFolder) {
  const items = new Map();
  for (const item of JSON.parse(readFileSync(path.join(storeFolder, "index.json"), "utf8")).items) items.set(item.id, item);
  const log = path.join(storeFolder, "index.log");
  if (existsSync(log)) {
    for (const line of readFileSync(log, "utf8").split("\n")) {
      let change;
      try {
        change = JSON.parse(line);
      } catch {
        continue;
      }
      for (const item of change.put ?? []) items.set(item.id, item);
      for (const id of change.drop ?? []) items.delete(id);
    }
  }
  return [...items.values()];
}
