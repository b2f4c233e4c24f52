// The browser tests, by idiom. Each gets the Playwright page (already signed in with the token) and the
// running velt-files; add a case by adding an entry.

import http from "node:http";
import { spawnSync } from "node:child_process";
import { tmpdir } from "node:os";
import assert from "node:assert/strict";
import { copyFileSync, existsSync, mkdirSync, readdirSync, readFileSync, renameSync, rmSync, statSync, writeFileSync } from "node:fs";
import path from "node:path";
import { storeItems } from "./storeItems.mjs";
import { emulatorControl } from "./velt.mjs";
import { holdUntil, kSignInLanding, listed, settled, tapTaken, tapUntil } from "./touches.mjs";

export const kFolderFile = "Quick Start Manual.pdf";
const kDepth = 11;

// Documents/d1/d2/.../d11, each folder dN (N up to 10) holding the file fN.txt.
function seedDeepTree(home) {
  let folder = path.join(home, "Documents");
  for (let n = 1; n <= kDepth; n++) {
    folder = path.join(folder, `d${n}`);
    mkdirSync(folder, { recursive: true });
    if (n < kDepth) writeFileSync(path.join(folder, `f${n}.txt`), `file at level ${n}\n`);
  }
}

// Documents/work with three files, and Documents/work/inner/tree: files at two depths, one of them
// binary, for the edit-mode actions.
function seedWorkFolder(home) {
  const work = path.join(home, "Documents", "work");
  const tree = path.join(work, "inner", "tree");
  mkdirSync(path.join(tree, "sub"), { recursive: true });
  for (const name of ["a.txt", "b.txt", "keep.txt"]) writeFileSync(path.join(work, name), `${name}\n`);
  writeFileSync(path.join(tree, "x.txt"), "top file\n");
  writeFileSync(path.join(tree, "sub", "y.bin"), Buffer.from(Array.from({ length: 70000 }, (_, i) => (i * 7919) % 256)));
  seedBulkUnzip(home, work);
}

const kBulkFiles = 20000;

// work/bulk, a tree of many small files, and work/bulk.zip, the same tree in new versions: an unzip
// there replaces every file and merges into every folder, long enough to be tapped at and cancelled.
function seedBulkUnzip(home, work) {
  const newer = path.join(home, "bulk-source");
  const write = (top, version) => {
    for (let i = 0; i < kBulkFiles; i++) {
      const folder = path.join(top, "bulk", `d${Math.floor(i / 100)}`);
      if (i % 100 === 0) mkdirSync(folder, { recursive: true });
      writeFileSync(path.join(folder, `f${i % 100}.txt`), `${version} ${i}\n`);
    }
  };
  write(work, "old");
  write(newer, "new");
  const zipped = spawnSync("zip", ["-q", "-r", path.join(work, "bulk.zip"), "bulk"], { cwd: newer });
  assert.equal(zipped.status, 0, `zip: ${zipped.stderr}`);
  rmSync(newer, { recursive: true });
}

// Whether the program keeps a record of a replace or unzip still to settle.
function replacesPending(home) {
  const journal = path.join(home, "Library", "Replaces");
  return existsSync(journal) && readdirSync(journal).some((name) => name.endsWith(".json"));
}

// Every file below `folder` by its relative path, with its bytes.
function filesBelow(folder, prefix = "") {
  const files = {};
  for (const name of readdirSync(folder).sort()) {
    const full = path.join(folder, name);
    if (statSync(full).isDirectory()) Object.assign(files, filesBelow(full, prefix + name + "/"));
    else files[prefix + name] = readFileSync(full).toString("base64");
  }
  return files;
}

// Documents/Box/Inner/inner.txt and Documents/Box/box.txt.
function seedBox(home) {
  const inner = path.join(home, "Documents", "Box", "Inner");
  mkdirSync(inner, { recursive: true });
  writeFileSync(path.join(inner, "inner.txt"), "inner\n");
  writeFileSync(path.join(home, "Documents", "Box", "box.txt"), "box\n");
}

// PhotoLibrary/Trip: four pictures (resource images under photo names) and a movie, which counts in
// the album's number but takes no tile.
const kResourceImages = path.resolve(path.dirname(new URL(import.meta.url).pathname), "../../resources/images");
function seedPhotoLibrary(home) {
  const album = path.join(home, "PhotoLibrary", "Trip");
  mkdirSync(album, { recursive: true });
  ["albumPoster.png", "photo_folder.png", "checkmark.png", "photo_album_sub-folder_02.png"].forEach((image, i) => {
    copyFileSync(path.join(kResourceImages, image), path.join(album, `IMG_000${i + 1}.png`));
  });
  writeFileSync(path.join(album, "clip.mp4"), Buffer.from([0, 0, 0, 0x18, ...Buffer.from("ftypmp42"), 0, 0, 0, 0]));
}

// The photo library, and Documents/Backup to receive a Dropbox folder's device copy.
function seedTransfers(home) {
  seedPhotoLibrary(home);
  mkdirSync(path.join(home, "Documents", "Backup"), { recursive: true });
}

// A device folder "Shared" to send, and a Dropbox folder "Target" already holding an older "Shared".
function seedReplace(home) {
  mkdirSync(path.join(home, "Documents", "Shared", "inner"), { recursive: true });
  writeFileSync(path.join(home, "Documents", "Shared", "new.txt"), "the new tree\n");
  writeFileSync(path.join(home, "Documents", "Shared", "inner", "deep.txt"), "deep in the new tree\n");
  const old = path.join(emulatorRoot(home), "dropbox", "files", "Target", "Shared");
  mkdirSync(path.join(old, "inner"), { recursive: true });
  writeFileSync(path.join(old, "old.txt"), "the old tree\n");
  writeFileSync(path.join(old, "inner", "old-deep.txt"), "deep in the old tree\n");
}

// What each idiom's home holds before the program starts.
export const prepareHome = { "ipad-replace": seedReplace, "ipad-destination-back": seedReplace, ipad: seedDeepTree, iphone: seedDeepTree, "ipad-edit": seedWorkFolder, "ipad-emulated-clouds": seedBox, "ipad-deep-clouds": seedCloudTrees, "ipad-guarded-delete": seedCloudTrees, "ipad-interrupted-delete": seedInterruptedDeletes, "ipad-photos": seedPhotoLibrary, "ipad-transfer-clouds": seedTransfers, "iphone-file-actions": seedDeepTree, "iphone-drive-detail": seedDriveTrio };

// Where the emulated clouds keep their accounts in a home.
const emulatorRoot = (home) => path.join(home, "Library", "Application Support", "cloud-emulator");
// The folder names from a storage's root down to the folder `level` folders deep.
const foldersDown = (level) => Array.from({ length: level }, (_, i) => `d${i + 1}`);
const levelText = (n) => `file at level ${n}\n`;

// Besides fN.txt, the files of the level-N folder in the trees of "ipad-deep-clouds": a second file at
// level 5 for a delete of two, and in the clouds an archive at each level where Documents unzips
// one, which a cloud level refuses to open. The program makes the Documents archives itself, so there the tenth folder d11
// holds a file instead, which brings that folder back when the tree is unzipped.
function extraFiles(n, cloud) {
  return [...(n === 5 ? ["g5.txt"] : []), ...(cloud && [4, 5, 10].includes(n) ? ["pack.zip"] : [])];
}
// The identifier a seeded cloud file of the level-N folder has in SkyDrive and Google Drive.
const seededFileId = (n, name) => (name === `f${n}.txt` ? `seedf${n}` : `seed${n}${name.replace(".", "")}`);

// The same folders d1/.../d11, each dN up to d10 holding fN.txt and its extra files, in Documents and
// in each emulated cloud account, written into the emulator's stores before the program starts them
// (the demo accounts are then not made).
function seedCloudTrees(home) {
  seedDeepTree(home);
  for (let n = 1; n <= 10; n++) {
    for (const name of extraFiles(n, false)) writeFileSync(path.join(home, "Documents", ...foldersDown(n), name), levelText(n));
  }
  writeFileSync(path.join(home, "Documents", ...foldersDown(11), "f11.txt"), levelText(11));
  const root = emulatorRoot(home);
  const now = Date.now();

  let folder = path.join(root, "dropbox", "files");
  for (let n = 1; n <= 10; n++) {
    folder = path.join(folder, `d${n}`);
    mkdirSync(folder, { recursive: true });
    for (const name of [`f${n}.txt`, ...extraFiles(n, true)]) writeFileSync(path.join(folder, name), levelText(n));
  }
  mkdirSync(path.join(folder, "d11"));

  const graph = path.join(root, "graph");
  mkdirSync(path.join(graph, "content"), { recursive: true });
  const graphItems = [{ id: "seedroot", sequence: 1, name: "root", parentId: "", folder: true, created: now, modified: now }];
  let sequence = 1;
  for (let n = 1, parent = "seedroot"; n <= 10; n++) {
    const id = `seedd${n}`;
    graphItems.push({ id, sequence: ++sequence, name: `d${n}`, parentId: parent, folder: true, created: now, modified: now });
    for (const name of [`f${n}.txt`, ...extraFiles(n, true)]) {
      graphItems.push({ id: seededFileId(n, name), sequence: ++sequence, name,
                        parentId: id, folder: false, size: levelText(n).length, created: now, modified: now });
      writeFileSync(path.join(graph, "content", String(sequence)), levelText(n));
    }
    parent = id;
  }
  graphItems.push({ id: "seedd11", sequence: ++sequence, name: "d11", parentId: "seedd10", folder: true, created: now, modified: now });
  writeFileSync(path.join(graph, "index.json"), JSON.stringify({ rootId: "seedroot", nextSequence: sequence + 1, items: graphItems }));

  const drive = path.join(root, "gdrive");
  mkdirSync(path.join(drive, "blobs"), { recursive: true });
  const stamp = new Date(now).toISOString();
  const folderType = "application/vnd.google-apps.folder";
  const driveItems = [{ id: "seedroot", name: "My Drive", mimeType: folderType, parents: [], createdTime: stamp, modifiedTime: stamp }];
  for (let n = 1, parent = "seedroot"; n <= 10; n++) {
    const id = `seedd${n}`;
    driveItems.push({ id, name: `d${n}`, mimeType: folderType, parents: [parent], createdTime: stamp, modifiedTime: stamp });
    for (const name of [`f${n}.txt`, ...extraFiles(n, true)]) {
      const fileId = seededFileId(n, name);
      driveItems.push({ id: fileId, name, mimeType: name.endsWith(".zip") ? "application/zip" : "text/plain", parents: [id],
                        createdTime: stamp, modifiedTime: stamp, size: levelText(n).length });
      writeFileSync(path.join(drive, "blobs", fileId), levelText(n));
    }
    parent = id;
  }
  driveItems.push({ id: "seedd11", name: "d11", mimeType: folderType, parents: ["seedd10"], createdTime: stamp, modifiedTime: stamp });
  writeFileSync(path.join(drive, "index.json"), JSON.stringify({ rootId: "seedroot", items: driveItems }));
}

// For the deletes cut across by the person's next action, in Dropbox and in Google Drive: at the root
// and in d1/d2/d3, a folder for each action that may follow its delete (each holding a file), a file
// to delete beside it, and keep.txt, which stays.
const kInterruptedFolders = { root: ["Root-ticked", "Root-menu"], deep: ["Deep-back", "Deep-ticked", "Deep-menu"] };
function seedInterruptedDeletes(home) {
  const root = emulatorRoot(home);
  const stamp = new Date().toISOString();
  const folderType = "application/vnd.google-apps.folder";
  const driveItems = [{ id: "seedroot", name: "My Drive", mimeType: folderType, parents: [], createdTime: stamp, modifiedTime: stamp }];
  mkdirSync(path.join(root, "gdrive", "blobs"), { recursive: true });
  const driveFile = (id, name, parent) => {
    driveItems.push({ id, name, mimeType: "text/plain", parents: [parent], createdTime: stamp, modifiedTime: stamp, size: name.length + 1 });
    writeFileSync(path.join(root, "gdrive", "blobs", id), `${name}\n`);
  };
  let parent = "seedroot";
  for (const [depth, folders] of Object.entries(kInterruptedFolders)) {
    const dropbox = path.join(root, "dropbox", "files", ...(depth === "deep" ? foldersDown(3) : []));
    if (depth === "deep") {
      for (let n = 1; n <= 3; n++) {
        driveItems.push({ id: `seedd${n}`, name: `d${n}`, mimeType: folderType, parents: [parent], createdTime: stamp, modifiedTime: stamp });
        parent = `seedd${n}`;
      }
    }
    for (const folder of folders) {
      mkdirSync(path.join(dropbox, folder), { recursive: true });
      writeFileSync(path.join(dropbox, folder, "in.txt"), "in.txt\n");
      driveItems.push({ id: `seed${folder}`, name: folder, mimeType: folderType, parents: [parent], createdTime: stamp, modifiedTime: stamp });
      driveFile(`seed${folder}in`, "in.txt", `seed${folder}`);
    }
    for (const name of [`${depth}-other.txt`, "keep.txt"]) {
      writeFileSync(path.join(dropbox, name), `${name}\n`);
      driveFile(`seed${depth}${name.replace(/\W/g, "")}`, name, parent);
    }
  }
  writeFileSync(path.join(root, "gdrive", "index.json"), JSON.stringify({ rootId: "seedroot", items: driveItems }));
}

// In the emulated Google Drive only: the folder Trio holding a.txt, b.txt, c.txt and x.txt.
function seedDriveTrio(home) {
  const drive = path.join(emulatorRoot(home), "gdrive");
  mkdirSync(path.join(drive, "blobs"), { recursive: true });
  const stamp = new Date().toISOString();
  const items = [
    { id: "seedroot", name: "My Drive", mimeType: "application/vnd.google-apps.folder", parents: [], createdTime: stamp, modifiedTime: stamp },
    { id: "seedtrio", name: "Trio", mimeType: "application/vnd.google-apps.folder", parents: ["seedroot"], createdTime: stamp, modifiedTime: stamp },
  ];
  for (const name of ["a.txt", "b.txt", "c.txt", "x.txt"]) {
    const id = `seedtrio${name[0]}`;
    items.push({ id, name, mimeType: "text/plain", parents: ["seedtrio"], createdTime: stamp, modifiedTime: stamp, size: name.length + 1 });
    writeFileSync(path.join(drive, "blobs", id), `${name}\n`);
  }
  writeFileSync(path.join(drive, "index.json"), JSON.stringify({ rootId: "seedroot", items }));
}

// Whether the storage's own store holds `name` in the folder `level` folders deep: Documents on disk,
// the clouds in the emulator's files (SkyDrive and Google Drive folders by their seeded identifiers).
function storeHolds(home, storage, level, name) {
  const items = (service) => storeItems(path.join(emulatorRoot(home), service));
  switch (storage) {
    case "Documents": return existsSync(path.join(home, "Documents", ...foldersDown(level), name));
    case "Dropbox": return existsSync(path.join(emulatorRoot(home), "dropbox", "files", ...foldersDown(level), name));
    case "SkyDrive": return items("graph").some((item) => item.name === name && item.parentId === `seedd${level}`);
    case "GoogleDrive": return items("gdrive").some((item) => item.name === name && !item.trashed && item.parents.includes(`seedd${level}`));
  }
  throw new Error(`no store known for ${storage}`);
}

// Waits until the store holds `name` (or no longer does) after the answer the page showed.
async function storeComesTo(home, storage, level, name, held) {
  await eventually(() => storeHolds(home, storage, level, name) === held,
    `${storage}, level ${level}: ${name} ${held ? "in" : "gone from"} the store`, 10000);
}

// The emulated services' stores inside the program's home.
function emulatorStore(home, service) {
  return path.join(emulatorRoot(home), service);
}

// Waits until `check()` holds, polling; fails with `what` after `ms`.
async function eventually(check, what, ms = 30000) {
  for (const deadline = Date.now() + ms; !check();) {
    if (Date.now() > deadline) assert.fail(`${what} did not happen within ${ms / 1000} s`);
    await new Promise((r) => setTimeout(r, 50));
  }
}

// On the destination screen: the storage button, then the folder `name` in it, open once it is the title
// and listed.
async function chooseDestination(page, storageButton, name) {
  await page.locator("#screen .r-Button", { hasText: new RegExp(`^${storageButton}$`) }).last().click();
  await (await rowNamed(page, name)).click();
  await titleShows(page, name);
  await listed(page.locator('#screen [data-role="NavigationBar"]', { hasText: name }).last()
    .locator('xpath=ancestor::*[.//*[contains(concat(" ", @class, " "), " r-ActivityIndicator ")]][1]'));
}

// A tap beside the open popover closes it.
async function closePopover(page) {
  const backdrop = page.locator("#screen .popover-backdrop");
  await backdrop.click({ position: { x: 5, y: 5 } });
  await backdrop.waitFor({ state: "detached", timeout: 15000 });
}

function rawRequest(port, { method = "GET", path = "/", headers = {} }) {
  return new Promise((resolve, reject) => {
    const req = http.request({ host: "127.0.0.1", port, method, path, headers }, (res) => {
      res.resume();
      res.on("end", () => resolve(res));
    });
    req.on("error", reject);
    req.end(method === "POST" ? "{}" : undefined);
  });
}

function rowTitled(page, title) {
  return page.locator('#screen [data-role="TableViewCell"]', { hasText: title }).first();
}

// The storage's row tapped until its list shows `expected`: a tap the list drops while it rebuilds
// is made again.
async function listStorageUntilShown(page, storage, expected) {
  await tapUntil(page, await rowNamed(page, storage), rowTitled(page, expected));
}

async function rowNamed(page, title) {
  const row = rowTitled(page, title);
  await row.waitFor({ state: "visible", timeout: 15000 });
  return row;
}

// Taps a folder row and waits until the level it opens lists `expected`. A tap made before the page has
// drawn a screen that has just replaced another lands on the replaced screen's row and is refused, so
// such a tap is made again.
async function openFolder(page, name, expected) {
  await tapUntil(page, await rowNamed(page, name), page.locator('#screen [data-role="TableViewCell"]', { hasText: expected }).first());
}

// The shadow the name of the row `name` is drawn with, "none" for none.
async function nameShadow(page, name) {
  const label = (await rowNamed(page, name)).locator('[data-role="Label"]', { hasText: new RegExp(`^${name}$`) }).first();
  return label.evaluate((el) => getComputedStyle(el).filter);
}

// Opens d1 at the root and each folder below it down to the tenth level, checking the rows at each
// step and that only the tenth level's folder name glows; the tenth folder's folder row then opens
// nothing.
async function goTenLevelsDeep(page) {
  await page.waitForSelector("body[data-ready]");
  for (let n = 1; n <= 10; n++) {
    await openFolder(page, `d${n}`, `f${n}.txt`);
    const glow = await nameShadow(page, `d${n + 1}`);
    assert.equal(glow !== "none", n === 10, `level ${n}: the folder name's shadow is ${glow}`);
  }
  assert.equal(await nameShadow(page, "f10.txt"), "none", "the tenth level's file name has no shadow");
  await (await rowNamed(page, "d11")).click();
  // A later tap is answered after the earlier one: once the file's preview is up, the folder tap
  // has been handled, and it left the tenth level on screen.
  await (await rowNamed(page, "f10.txt")).click();
  const viewer = page.locator('#screen [data-role="Preview"]');
  await viewer.waitFor({ timeout: 15000 });
  await page.locator("#screen .item.back", { hasText: "Back" }).first().click();
  await rowNamed(page, "d11");
  await rowNamed(page, "f10.txt");
}

// Where the emulated clouds answer, as the page's last sign-in showed it. Each configuration has its
// own program and clouds, and two run side by side in this process: the address is kept per page.
const emulatorOrigins = new WeakMap();
function emulatorOrigin(page) {
  const origin = emulatorOrigins.get(page);
  assert.ok(origin, "a cloud was signed in to first");
  return origin;
}

// Holds back the answers of the next `count` requests whose path holds `path` until the test lets them
// go with releaseEmulatorAnswers; the limit only bounds a test that failed before it did.
const kHeldAnswerLimit = 180;
async function holdEmulatorAnswers(page, path, count = 1) {
  const answer = await page.request.post(`${emulatorOrigin(page)}/_control/faults`,
    emulatorControl({ action: "delay", path, count, seconds: kHeldAnswerLimit }));
  assert.equal(answer.status(), 204);
}
async function releaseEmulatorAnswers(page, path) {
  const answer = await page.request.post(`${emulatorOrigin(page)}/_control/faults`, emulatorControl({ action: "release", path }));
  assert.equal(answer.status(), 204);
}

// The emulated service's sign-in, as a person does it from the accounts popover's Add menu.
async function linkCloud(page, button) {
  await page.locator("#screen .r-Button", { hasText: "Add" }).first().click();
  const service = page.locator("#screen .r-Button", { hasText: new RegExp(`^${button}$`) }).first();
  await service.waitFor({ timeout: 15000 });
  const signIn = page.context().waitForEvent("page", { timeout: 15000 });
  await service.click();
  const tab = await signIn;
  await tab.locator("#allow").waitFor({ timeout: 15000 });
  emulatorOrigins.set(page, new URL(tab.url()).origin);
  await tab.locator("#allow").click();
  await tab.getByText("Signed in").waitFor(kSignInLanding);
  await tab.close();
}

async function titleShows(page, title) {
  await page.waitForFunction((t) => document.getElementById("screen").innerText.includes(t), title, { timeout: 15000 });
}

// The toolbar's New Folder popover and its prompt, answered with `name`; the new row appears.
async function makeFolder(page, name) {
  await page.locator("#screen .r-Button", { hasText: /^New Folder$/ }).first().click();
  await page.locator("#screen .r-Button", { hasText: "Add new folder" }).first().click();
  const prompt = page.locator('#screen [data-role="AlertView"]', { has: page.locator("input") });
  await prompt.waitFor({ state: "visible", timeout: 15000 });
  // The page sends the typed text before the tap on OK that follows it.
  await prompt.locator("input").fill(name);
  await prompt.locator('[data-role="Button"]', { hasText: /^OK$/ }).click();
  await prompt.waitFor({ state: "detached", timeout: 15000 });
  await rowNamed(page, name);
}

// In one storage: its folder at the root opens as the first level (title and rows checked), a folder
// made there appears, opens as the second level (empty), and the way back shows the first level again.
async function walkAndMake(page, { storageRow, folder, firstLevelRow, checkTitle, made }) {
  await openFolder(page, storageRow, folder);
  await openFolder(page, folder, firstLevelRow);
  if (checkTitle) await titleShows(page, folder);
  await makeFolder(page, made);
  await openFolder(page, made, "Empty folder");
  if (checkTitle) await titleShows(page, made);
  await page.locator("#screen .item.back").first().click();
  await rowNamed(page, firstLevelRow);
  await rowNamed(page, made);
}

// Swipes the row `name` to the left, from `from` to `to` points left of its right edge, and taps the
// delete button the swipe shows.
async function swipeAndTapDelete(page, name, { from = 20, to = 120 } = {}) {
  const row = await rowNamed(page, name);
  const box = await row.boundingBox();
  await page.mouse.move(box.x + box.width - from, box.y + box.height / 2);
  await page.mouse.down();
  await page.mouse.move(box.x + box.width - to, box.y + box.height / 2, { steps: 5 });
  await page.mouse.up();
  await row.locator(".delete-button").click();
}

async function swipeAway(page, name) {
  await swipeAndTapDelete(page, name);
  await page.locator('#screen [data-role="TableViewCell"]', { hasText: name }).first().waitFor({ state: "detached", timeout: 15000 });
}

function alertBox(page) {
  return page.locator('#screen [data-role="AlertView"]');
}

async function pressAlertButton(page, title) {
  const box = alertBox(page).filter({ has: page.locator('[data-role="Button"]', { hasText: title }) }).last();
  await box.locator('[data-role="Button"]', { hasText: title }).first().click();
}

// The iPhone's tab bar.
async function tab(page, title) {
  const item = page.locator("#screen .tab", { hasText: title }).first();
  await item.waitFor({ timeout: 15000 });
  await item.click();
}

// Signs in to one cloud from the accounts popover of the storage menu, through the emulator's
// consent page, and lists that storage.
async function signInAndShow(page, popoverButton, menuRow) {
  await page.locator("#screen .r-Button", { hasText: "Add" }).first().click();
  const choice = page.locator("#screen .r-Button", { hasText: new RegExp(`^${popoverButton}$`) }).first();
  await choice.waitFor({ timeout: 15000 });
  await consentInNewTab(page, choice);
  await (await rowNamed(page, menuRow)).click();
}

// The sign-in page `choice` opens in a tab of its own: allowed there, and the tab closed.
async function consentInNewTab(page, choice) {
  const signIn = page.context().waitForEvent("page", { timeout: 15000 });
  await choice.click();
  const consent = await signIn;
  await consent.locator("#allow").click();
  await consent.getByText("Signed in").waitFor(kSignInLanding);
  await consent.close();
}

// Holds a row for 2 s and gives it the new name in the rename prompt; the row then reads so.
async function renameRow(page, name, newName, shownAs) {
  // A list rebuilds its rows just after it appears: a hold on a row it replaced is made again.
  const prompt = alertBox(page).filter({ hasText: "Enter New Name" }).last();
  await holdUntil(page, await rowNamed(page, name), prompt);
  await settled(page);
  // The page sends the typed text before the tap on Rename that follows it.
  await prompt.locator("input").fill(newName);
  await prompt.locator('[data-role="Button"]', { hasText: "Rename" }).click();
  await rowNamed(page, shownAs);
}

// The iPhone's New Folder tab makes a folder in the folder shown.
async function createFolderHere(page, name) {
  await tab(page, "New Folder");
  const prompt = alertBox(page).filter({ hasText: "Enter New Folder Name" }).last();
  await prompt.waitFor({ state: "visible", timeout: 15000 });
  // The field takes typing once the prompt has settled.
  await settled(page);
  await prompt.locator("input").fill(name);
  await prompt.locator('[data-role="Button"]', { hasText: "OK" }).click();
  await rowNamed(page, name);
}

async function previewShows(page, name, text) {
  const viewer = page.locator('#screen [data-role="Preview"] [data-preview]');
  await tapUntil(page, await rowNamed(page, name), viewer);
  const answer = await page.request.get(new URL(await viewer.getAttribute("src"), page.url()).href);
  assert.equal(await answer.text(), text);
  await page.locator("#screen .item.back", { hasText: "Back" }).first().click();
  await rowNamed(page, name);
}

// From the storage's root browser down to the tenth folder, acting on the way as a person would at
// that depth: a rename at level 3, a zip and unzip at level 4, a delete of two ticked files and a zip
// and unzip at level 5, a preview at level 6 where asked, and at level 10 a folder tap that opens
// nothing, a new folder, a rename, a zip and unzip and a delete of a ticked file. What the page shows
// is checked against the storage's own store.
async function tenLevelsDownIn(page, velt, storage, { previewAtSix }) {
  const home = velt.home;
  await rowNamed(page, "d1");
  for (let n = 1; n <= 10; n++) {
    await openFolder(page, `d${n}`, `f${n}.txt`);
    if (n === 3) {
      await renameRow(page, "f3.txt", "three", "three.txt");
      await storeComesTo(home, storage, 3, "three.txt", true);
    }
    // An archive is removed after a complete extraction at levels 3 and 4, and kept at level 5.
    if (n === 4) await zipAndUnzip(page, home, storage, 4, { archiveKept: false });
    if (n === 5) {
      await deleteTicked(page, ["f5.txt", "g5.txt"], { stays: "d6", gone: (name) => storeComesTo(home, storage, 5, name, false) });
      await zipAndUnzip(page, home, storage, 5, { archiveKept: true });
    }
    if (n === 6 && previewAtSix) await previewShows(page, "f6.txt", "file at level 6\n");
  }
  await tenthLevelFolderTapSaysNothing(page, storage, "d11");
  await makeFolder(page, "made-at-ten");
  await storeComesTo(home, storage, 10, "made-at-ten", true);
  await tenthLevelFolderTapSaysNothing(page, storage, "made-at-ten");
  await renameRow(page, "f10.txt", "ten", "ten.txt");
  await storeComesTo(home, storage, 10, "ten.txt", true);
  await zipAndUnzip(page, home, storage, 10, { archiveKept: false });
  await deleteTicked(page, ["ten.txt"], { stays: "d11", gone: (name) => storeComesTo(home, storage, 10, name, false) });
}

// The folder's Edit button; the rows are then drawn again with (or without) their check buttons.
async function toggleEditMode(page, entering) {
  await page.locator("#screen .item", { hasText: /^Edit$/ }).last().click();
  const circles = page.locator('#screen [data-role="TableViewCell"] img[src*="whiteCircleImage"]').first();
  await circles.waitFor({ state: entering ? "visible" : "detached", timeout: 15000 });
}

// Ticks rows in edit mode, each tap made on a row drawn with its check button, and seen to tick it.
async function tickRows(page, names) {
  for (const name of names) {
    const row = page.locator('#screen [data-role="TableViewCell"]', { hasText: name }).first();
    await row.locator('img[src*="whiteCircleImage"]').waitFor({ timeout: 15000 });
    await row.click();
    await row.locator('img[src*="checkButton"]').waitFor({ timeout: 15000 });
  }
}

// Ticks the files in edit mode and deletes them after the confirmation: their rows go, the row
// `stays` is still listed, and `gone(name)` checks each file has left the storage.
async function deleteTicked(page, names, { stays, gone }) {
  await toggleEditMode(page, true);
  await tickRows(page, names);
  await page.locator("#screen .r-Button", { hasText: /^Delete$/ }).first().click();
  const question = alertBox(page).filter({ hasText: "This can't be undone. Delete files?" });
  await question.waitFor({ timeout: 15000 });
  await question.locator('[data-role="Button"]', { hasText: /^Delete$/ }).click();
  for (const name of names) {
    await page.locator('#screen [data-role="TableViewCell"]', { hasText: name }).first().waitFor({ state: "detached", timeout: 15000 });
    await gone(name);
  }
  await rowNamed(page, stays);
}

// Documents: the level's folder d(level+1) is zipped and unzipped (below). A cloud level has no Zip in
// edit mode, and its archive's row says it cannot be opened, which leaves the archive where it is.
async function zipAndUnzip(page, home, storage, level, { archiveKept }) {
  if (storage === "Documents") {
    await zipAndUnzipFolder(page, home, path.join(home, "Documents", ...foldersDown(level)), `d${level + 1}`, { archiveKept });
    return;
  }
  await toggleEditMode(page, true);
  assert.equal(await page.locator("#screen .r-Button:visible", { hasText: /^Zip$/ }).count(), 0, `${storage}: no Zip in edit mode`);
  await toggleEditMode(page, false);
  const notice = alertBox(page).filter({ hasText: "Can't preview .zip format files" });
  await tapUntil(page, await rowNamed(page, "pack.zip"), notice);
  await notice.locator('[data-role="Button"]', { hasText: /^OK$/ }).click();
  await notice.waitFor({ state: "detached", timeout: 15000 });
  assert.ok(storeHolds(home, storage, level, "pack.zip"), `${storage}: the archive stays`);
}

// The folder `folder` of the local folder shown is zipped beside itself; with the folder set aside, a
// tap on the archive unzips it and the tree comes back byte for byte, and the archive is removed or
// kept as the level does. Gives the files of the tree.
async function zipAndUnzipFolder(page, home, shown, folder, { archiveKept }) {
  await toggleEditMode(page, true);
  await tickRows(page, [folder]);
  await page.locator("#screen .r-Button", { hasText: /^Zip$/ }).first().click();
  await rowNamed(page, `${folder}.zip`);
  // The original goes aside; the archive alone must bring the tree back.
  const original = filesBelow(path.join(shown, folder));
  const aside = path.join(home, `aside-${folder}`);
  renameSync(path.join(shown, folder), aside);
  const question = alertBox(page).filter({ hasText: "Do you want to UnZIP File" });
  await tapUntil(page, await rowNamed(page, `${folder}.zip`), question);
  await question.locator('[data-role="Button"]', { hasText: /^OK$/ }).click();
  // Waited for on disk: the tree is back once every file is there with its bytes.
  const unpacked = path.join(shown, folder);
  const same = () => existsSync(unpacked) && JSON.stringify(filesBelow(unpacked)) === JSON.stringify(original);
  for (const deadline = Date.now() + 15000; !same() && Date.now() < deadline;) await new Promise((r) => setTimeout(r, 50));
  assert.deepEqual(filesBelow(unpacked), original, `${folder}: the unzipped tree`);
  rmSync(aside, { recursive: true });
  const archiveRow = page.locator('#screen [data-role="TableViewCell"]', { hasText: `${folder}.zip` }).first();
  if (archiveKept) {
    await rowNamed(page, folder);
    await archiveRow.waitFor({ state: "visible", timeout: 15000 });
  } else {
    await archiveRow.waitFor({ state: "detached", timeout: 15000 });
  }
  assert.equal(existsSync(path.join(shown, `${folder}.zip`)), archiveKept, `${folder}.zip is ${archiveKept ? "kept" : "removed"}`);
  await page.locator("#device").screenshot({ path: path.join(process.env.VELT_ARTIFACTS || ".", `page-unzipped-${folder}.png`) });
  return original;
}

// A folder row of the tenth level: it shows no chevron, as a tap on it opens nothing and puts up no
// message.
async function tenthLevelFolderTapSaysNothing(page, storage, folder) {
  const row = await rowNamed(page, folder);
  assert.equal(await row.locator(":scope > .accessory").count(), 0, `${storage}: the tenth level's folder row ${folder} shows a chevron`);
  // Once the program has taken the tap and the page has drawn what it did: a tap refused while the
  // row was redrawn would prove nothing.
  await tapTaken(page, row);
  assert.equal(await alertBox(page).count(), 0, `${storage}: a folder tap at the tenth level says nothing`);
  assert.equal(await rowTitled(page, folder).evaluate((el) => el.classList.contains("selected")), false,
    `${storage}: the tenth level's folder row ${folder} stays lit after a tap that opened nothing`);
  // Still the tenth level: its file and the folder tapped are listed.
  await rowNamed(page, "f10.txt");
  await rowNamed(page, folder);
}

// Each text the locator finds, once one is on the page (a screen that lists a library may take long
// under load), is drawn whole, none cut short with an ellipsis.
export async function textsWhole(locator, what) {
  await locator.first().waitFor({ timeout: 30000 }).catch(() => {});
  const texts = await locator.evaluateAll((els) => els.map((el) => ({ text: el.textContent, cut: el.scrollWidth > el.clientWidth + 0.5 })));
  assert.ok(texts.length > 0, `${what}: no text found`);
  assert.deepEqual(texts.filter((t) => t.cut).map((t) => t.text), [], `${what}: cut short`);
}

// The iPad storage menu lists `names` in order, each row inside the menu's table and the screen and
// its name whole; a tap on the last row reaches it and lists that storage, where `expected` is a row.
async function storageMenuInReach(page, names, expected) {
  const menu = page.locator('#screen [data-role="TableView"]', { has: page.locator('[data-role="Label"]', { hasText: /^iPad$/ }) }).first();
  const rows = menu.locator('[data-role="TableViewCell"]');
  await page.waitForFunction(([count]) => [...document.querySelectorAll('#screen [data-role="TableView"]')]
    .some((t) => t.querySelectorAll('[data-role="TableViewCell"]').length === count && t.innerText.includes("iPad")), [names.length], { timeout: 15000 });
  assert.deepEqual(await menu.locator('[data-role="Label"]').allInnerTexts(), names);
  const table = await boxOf(menu);
  const screen = await boxOf(page.locator("#screen"));
  for (let i = 0; i < names.length; i++) {
    const row = await boxOf(rows.nth(i));
    inside(row, table, `the menu row ${names[i]} within its table`);
    assert.ok(row.y + row.height <= screen.y + screen.height + 0.5, `the menu row ${names[i]} ends below the screen`);
  }
  await textsWhole(menu.locator('[data-role="Label"] > span'), "the storage menu's names");
  await rows.nth(names.length - 1).click();
  await rowNamed(page, expected);
}

// The status banner shows each of `texts` (its lines and its button's title), every one drawn whole.
async function bannerReadsWhole(page, texts) {
  const exactly = (text) => new RegExp(`^${text.replace(/[.*+?^${}()|[\]\\]/g, "\\$&")}$`);
  for (const text of texts) {
    const shown = page.locator('#screen [data-role="Label"]:visible > span, #screen [data-role="Button"]:visible > span', { hasText: exactly(text) });
    await textsWhole(shown, `the banner's ${text}`);
  }
}

// Whether the status banner's telling the person a run is done is `expected`: its done label drawn
// ("Done", or what a push sync did), with nothing around it hidden or faded out. Runs in the page.
function bannerSaysDone(expected) {
  const screen = document.getElementById("screen");
  return expected === [...screen.querySelectorAll('[data-role="Label"]')].some((label) => {
    const words = label.textContent.trim();
    if (!(words === "Done" || / synced with Dropbox$/.test(words)) || label.getBoundingClientRect().width < 1) return false;
    for (let at = label; at && at !== screen; at = at.parentElement) {
      const style = getComputedStyle(at);
      if (Number(style.opacity) < 0.05 || style.visibility === "hidden" || style.display === "none") return false;
    }
    return true;
  });
}

// The title of the status banner's button while the banner shows `message` drawn and not faded out;
// null when it does not. Runs in the page.
function bannerButtonBeside(message) {
  const screen = document.getElementById("screen");
  const drawn = (el) => {
    for (let at = el; at && at !== screen; at = at.parentElement) {
      const style = getComputedStyle(at);
      if (Number(style.opacity) < 0.05 || style.visibility === "hidden" || style.display === "none") return false;
    }
    return el.getBoundingClientRect().width >= 1;
  };
  const label = [...screen.querySelectorAll('[data-role="Label"]')].find((el) => el.textContent.trim() === message && drawn(el));
  if (!label) return null;
  for (let at = label.parentElement; at && at !== screen; at = at.parentElement) {
    const button = [...at.querySelectorAll('[data-role="Button"]')].find(drawn);
    if (button) return button.textContent.trim();
  }
  return null;
}

// A tap on the status banner's button while the banner shows `message`, where a person taps it.
async function pressBannerButtonBeside(page, message) {
  const box = await page.evaluate((text) => {
    const screen = document.getElementById("screen");
    const label = [...screen.querySelectorAll('[data-role="Label"]')].find((el) => el.textContent.trim() === text);
    for (let at = label && label.parentElement; at && at !== screen; at = at.parentElement) {
      const button = at.querySelector('[data-role="Button"]');
      if (button) {
        const r = button.getBoundingClientRect();
        return { x: r.x + r.width / 2, y: r.y + r.height / 2 };
      }
    }
    return null;
  }, message);
  assert.ok(box, `no banner button beside "${message}"`);
  await page.mouse.click(box.x, box.y);
}

// The rectangle of an element on the page, and whether one lies inside another.
export async function boxOf(locator) {
  const box = await locator.boundingBox();
  assert.ok(box, "the element is drawn");
  return box;
}
export function inside(inner, outer, what) {
  assert.ok(inner.x >= outer.x - 0.5 && inner.y >= outer.y - 0.5 && inner.x + inner.width <= outer.x + outer.width + 0.5 &&
            inner.y + inner.height <= outer.y + outer.height + 0.5, `${what}: ${JSON.stringify(inner)} is not within ${JSON.stringify(outer)}`);
}

// Holds the row down until the rename prompt shows, then lifts the finger; answers the prompt.
async function holdForRenamePrompt(page, title) {
  const box = await (await rowNamed(page, title)).boundingBox();
  await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
  await page.mouse.down();
  const prompt = page.locator('#screen [data-role="AlertView"]', { has: page.locator("input") });
  try {
    // However long a loaded machine makes the round trip, the prompt comes while the finger is down,
    // and once: a hold that went on past a second run of the recogniser would show a second prompt.
    await prompt.first().waitFor({ state: "visible", timeout: 15000 });
    assert.equal(await prompt.count(), 1, "the hold opened more than one rename prompt");
  } finally {
    await page.mouse.up();
  }
  return prompt;
}

// The file actions popover of a row, opened by its detail button.
async function fileActions(page, name) {
  const popover = page.locator('#screen [data-role="Popover"]');
  await tapUntil(page, (await rowNamed(page, name)).locator(".accessory.detail"), popover.locator(".r-Button", { hasText: /^Preview$/ }).first());
  return popover;
}

// A row of the destination picker inside `popover`.
async function pickerRow(popover, title) {
  const row = popover.locator('[data-role="TableViewCell"]', { hasText: title }).first();
  await row.waitFor({ state: "visible", timeout: 15000 });
  return row;
}

// The banner's words while a copy uploads to Google Drive.
const kUploadingToDrive = "Uploading......";

// From its file actions, copies `name` into the Drive's "Moved here" and waits for the copy's banner
// with its Cancel; the popover is closed again.
async function copyToDriveFolder(page, name) {
  const popover = await fileActions(page, name);
  await popover.locator(".r-Button", { hasText: /^Copy$/ }).first().click();
  await (await pickerRow(popover, "GoogleDrive")).click();
  await (await pickerRow(popover, "Moved here")).click();
  await popover.locator('[data-role="NavigationBar"]', { hasText: "Moved here" }).first().waitFor({ timeout: 15000 });
  // Copy Here on a folder still being listed only says so.
  await listed(popover);
  await popover.locator(".r-Button", { hasText: /^Copy Here$/ }).first().click();
  await page.waitForFunction(bannerButtonBeside, kUploadingToDrive, { timeout: 15000 });
  await closePopover(page);
}

// The emulated Google Drive's items, read from its store: { id: { name, parents } }.
function driveItems(home) {
  const items = storeItems(path.join(home, "Library", "Application Support", "cloud-emulator", "gdrive"));
  return Object.fromEntries(items.map((item) => [item.id, item]));
}

// Removes a Drive item through the emulated service's own API, as another device of the person's
// would, with an access token the emulator issued in this home.
async function removeDriveItemElsewhere(page, home, origin, id) {
  const issued = JSON.parse(readFileSync(path.join(emulatorRoot(home), "gdrive", "oauth.json"), "utf8")).access;
  const token = Object.entries(issued).sort((a, b) => b[1] - a[1])[0][0];
  const answer = await page.request.delete(`${origin}/gdrive/drive/v3/files/${id}`, { headers: { Authorization: `Bearer ${token}` } });
  assert.equal(answer.status(), 204, await answer.text());
}

// The mail composer shown: its Send button pressed, and the composer gone. Answers the message written
// (a message still being written lies under a scratch name until it is whole).
async function sendMail(page, outbox) {
  const before = existsSync(outbox) ? readdirSync(outbox) : [];
  const send = page.locator("#screen .r-Button", { hasText: /^Send$/ }).first();
  // A message goes only to someone: the composer's first field is To:.
  const to = send.locator("xpath=ancestor::*[.//input][1]").locator("input").first();
  if (!(await to.inputValue())) await to.fill("friend@example.com");
  await send.click();
  for (const deadline = Date.now() + 15000; Date.now() < deadline;) {
    const added = (existsSync(outbox) ? readdirSync(outbox) : []).filter((n) => !before.includes(n) && n !== "Drafts" && !n.startsWith(".partial-"));
    if (added.length === 1) return readFileSync(path.join(outbox, added[0]), "utf8");
    await new Promise((r) => setTimeout(r, 50));
  }
  throw new Error("the outbox holds no new message");
}

// Where the row `name` of a list lies, and the top of the toolbars and tab bars over the list, in page
// pixels; with `whole`, only whether the row lies whole between the list's top and those bars.
function listEndAndBars([name, whole]) {
  const screen = document.getElementById("screen");
  const row = [...screen.querySelectorAll('[data-role="TableViewCell"]')].find((c) => c.innerText.includes(name));
  if (!row) return null;
  const list = row.closest('[data-role="TableView"]').getBoundingClientRect();
  const box = row.getBoundingClientRect();
  const over = [...screen.querySelectorAll(".r-Toolbar, .r-TabBar")].map((bar) => bar.getBoundingClientRect())
    .filter((bar) => bar.left < box.right && box.left < bar.right && bar.top > list.top && bar.top < list.bottom);
  const at = { top: box.top, bottom: box.bottom, listTop: list.top, barTop: Math.min(screen.getBoundingClientRect().bottom, ...over.map((bar) => bar.top)) };
  return whole ? at.top >= at.listTop - 0.5 && at.bottom <= at.barTop + 0.5 : at;
}

// At the root, a rename prompt ended with Cancel leaves the next 2 s hold on the same row its prompt.
async function secondHoldAfterCancelledRename(page, artifacts, idiom) {
  const prompt = alertBox(page).filter({ hasText: "Enter New Name" }).last();
  for (let hold = 0; hold < 2; hold++) {
    await holdUntil(page, await rowNamed(page, kFolderFile), prompt);
    await settled(page);
    if (hold === 1) await page.locator("#device").screenshot({ path: path.join(artifacts, `rename-second-hold-${idiom}.png`) });
    await prompt.locator('[data-role="Button"]', { hasText: "Cancel" }).click();
    await prompt.waitFor({ state: "detached", timeout: 15000 });
  }
}

// A folder of 40 files, longer than any screen, opened from the storage's root (`toRoot` brings the
// root's list back): in edit mode, the person's wheel takes the list to its end, where the last row
// lies whole above the bars at the list's foot and a tap ticks it, staying there. On the iPad also in
// landscape. The folder goes again at the end.
async function lastRowTickedAboveBars(page, velt, artifacts, idiom, toRoot) {
  const folder = path.join(velt.home, "Documents", "Long");
  mkdirSync(folder, { recursive: true });
  const name = (i) => `long-${String(i).padStart(2, "0")}.txt`;
  for (let i = 0; i < 40; i++) writeFileSync(path.join(folder, name(i)), `row ${i}\n`);
  await toRoot("Long");
  await openFolder(page, "Long", name(0));
  await toggleEditMode(page, true);
  const last = rowTitled(page, name(39));
  const scrollToEnd = async () => {
    const rows = page.locator('[data-role="TableViewCell"]', { hasText: "long-" });
    await page.locator('#screen [data-role="TableView"]', { has: rows }).first().hover();
    await page.mouse.wheel(0, 20000);
    await last.waitFor({ state: "visible", timeout: 15000 });
    await page.waitForFunction(listEndAndBars, [name(39), true], { timeout: 15000 })
      .catch(async () => assert.fail(`the last row lies under a bar: ${JSON.stringify(await page.evaluate(listEndAndBars, [name(39), false]))}`));
    // The browser's own scroll bar would be drawn inside the device, over the rows' right edge, where
    // their detail buttons and arrows are: every list that scrolls gives its whole width to its rows.
    const barred = await page.evaluate(() => [...document.querySelectorAll('#screen [data-role="TableView"], #screen [data-role="ScrollView"]')]
      .filter((el) => el.scrollHeight > el.clientHeight && el.offsetWidth > el.clientWidth)
      .map((el) => `${el.dataset.role} ${el.offsetWidth - el.clientWidth}px`));
    assert.deepEqual(barred, [], "a list draws a scroll bar over its rows");
  };
  await scrollToEnd();
  await tapTaken(page, last);
  await last.locator('img[src*="checkButton"]').waitFor({ timeout: 15000 });
  assert.ok(await page.evaluate(listEndAndBars, [name(39), true]), "the ticked row went back under a bar");
  await page.locator("#device").screenshot({ path: path.join(artifacts, `last-row-ticked-${idiom}.png`) });
  if (idiom === "ipad") {
    await page.click('#rotate button[data-orientation="3"]');
    await page.waitForFunction(() => document.getElementById("screen").style.width === "1024px", null, { timeout: 15000 });
    await scrollToEnd();
    await page.locator("#device").screenshot({ path: path.join(artifacts, "last-row-ticked-ipad-landscape.png") });
    await page.click('#rotate button[data-orientation="1"]');
    await page.waitForFunction(() => document.getElementById("screen").style.width === "768px", null, { timeout: 15000 });
  }
  await toggleEditMode(page, false);
  rmSync(folder, { recursive: true, force: true });
  await page.locator("#screen .item.back").first().click();
  await toRoot(kFolderFile);
  await rowTitled(page, "Long").waitFor({ state: "detached", timeout: 15000 });
}

// A zip of a file whose archive's name a folder already has fails, and its alert keeps the words and
// puts the cause on a line of its own, as the page draws it: the drawn message reads as two lines, its
// text stays within the box, the box lies whole on the screen clear of the status bar, and the button
// lies below the text. `toRoot(shown)` brings the root list with `shown` listed.
async function causeOnALineOfItsOwn(page, velt, artifacts, idiom, toRoot) {
  await page.waitForSelector("body[data-ready]");
  const folder = path.join(velt.home, "Documents", "Clash");
  mkdirSync(path.join(folder, "note.txt.zip"), { recursive: true });
  writeFileSync(path.join(folder, "note.txt.zip", "keep.txt"), "in the way\n");
  writeFileSync(path.join(folder, "note.txt"), "to zip\n");
  await toRoot("Clash");
  await openFolder(page, "Clash", "note.txt");
  await toggleEditMode(page, true);
  const file = page.locator('#screen [data-role="TableViewCell"]', { has: page.locator('[data-role="Label"]', { hasText: /^note\.txt$/ }) }).first();
  await file.locator('img[src*="whiteCircleImage"]').waitFor({ timeout: 15000 });
  await file.click();
  await file.locator('img[src*="checkButton"]').waitFor({ timeout: 15000 });
  await page.locator("#screen .r-Button", { hasText: /^Zip$/ }).first().click();
  const failed = alertBox(page).filter({ hasText: "The zip could not be made." }).last();
  await failed.waitFor({ state: "visible", timeout: 15000 });
  const message = failed.locator(":scope > .message");
  assert.equal(await message.innerText(), "The zip could not be made.\nA folder of that name is in the way.", "the cause is not drawn on a line of its own");
  const overflow = await message.evaluate((el) => el.scrollWidth - el.clientWidth);
  assert.ok(overflow <= 1, `the message runs ${overflow} px past its box`);
  const box = await boxOf(failed);
  const screen = await boxOf(page.locator("#screen"));
  const bar = await boxOf(page.locator("#screen > .statusbar"));
  inside(box, screen, `the alert on the ${idiom}`);
  assert.ok(box.y >= bar.y + bar.height - 0.5, `the alert at ${box.y} goes under the status bar ending at ${bar.y + bar.height}`);
  const text = await boxOf(message);
  const ok = await boxOf(failed.locator('[data-role="Button"]', { hasText: /^OK$/ }));
  inside(text, box, `the message on the ${idiom}`);
  assert.ok(text.y + text.height <= ok.y + 0.5, `the message ends at ${text.y + text.height}, under the OK button at ${ok.y}`);
  await failed.screenshot({ path: path.join(artifacts, `alert-cause-${idiom}.png`) });
  await failed.locator('[data-role="Button"]', { hasText: /^OK$/ }).click();
  await failed.waitFor({ state: "detached", timeout: 15000 });
  assert.ok(!existsSync(path.join(folder, "note.txt.zip", "note.txt")) && readdirSync(folder).sort().join() === "note.txt,note.txt.zip",
    "the failed zip left something behind");
  await toggleEditMode(page, false);
  rmSync(folder, { recursive: true, force: true });
  await page.locator("#screen .item.back").first().click();
  await toRoot(kFolderFile);
  await rowTitled(page, "Clash").waitFor({ state: "detached", timeout: 15000 });
}

// Whether the storage's store still holds anything of the folder `name` in the folder `level` deep of
// "ipad-interrupted-delete": under its name or the scratch name a Dropbox delete sets it aside under.
function folderLeft(home, storage, level, name) {
  const aside = (entry) => entry === name || entry.startsWith(`${name}.replacing-`);
  if (storage === "Dropbox") return readdirSync(path.join(emulatorRoot(home), "dropbox", "files", ...foldersDown(level))).some(aside);
  const parent = level === 0 ? "seedroot" : `seedd${level}`;
  return storeItems(path.join(emulatorRoot(home), "gdrive")).some((item) => aside(item.name) && !item.trashed && item.parents.includes(parent));
}

// The replace and delete records the program keeps in its home until a step is done.
function journalRecords(home) {
  const folder = path.join(home, "Library", "Replaces");
  return existsSync(folder) ? readdirSync(folder).filter((name) => name.endsWith(".json")) : [];
}

// A folder swiped away in a cloud, at the root or three levels down, whose delete the service holds
// half-way (Dropbox: the folder set aside under a scratch name while what it holds is read; Google
// Drive: what it holds being read), while the person goes Back, deletes another ticked row or picks
// another storage in the menu. Once the service answers, the folder is gone, nothing of it is left
// under a scratch name or in the program's records, and nothing is said.
async function interruptFolderDelete(page, velt, artifacts, { storage, level, folder, next }) {
  const menuRow = storage === "Dropbox" ? "Dropbox" : "GoogleDrive";
  await listStorageUntilShown(page, menuRow, level === 0 ? folder : "d1");
  for (let n = 1; n <= level; n++) await openFolder(page, `d${n}`, n === level ? folder : `d${n + 1}`);
  // Only the delete's own request waits, never a listing that Back or the menu asks for: Dropbox's
  // setting the folder aside, Drive's reading of what the folder (seeded as "seed" + its name) holds.
  const held = storage === "Dropbox" ? "files/move_v2" : `q=%27seed${folder}%27%20in%20parents`;
  await holdEmulatorAnswers(page, held);
  await swipeAndTapDelete(page, folder);
  if (storage === "Dropbox") {
    await eventually(() => readdirSync(path.join(emulatorRoot(velt.home), "dropbox", "files", ...foldersDown(level)))
      .some((entry) => entry.startsWith(`${folder}.replacing-`)), `${folder} set aside`, 15000);
  } else {
    await settled(page);
  }
  const other = `${level === 0 ? "root" : "deep"}-other.txt`;
  if (next === "back") {
    await page.locator("#screen .item.back").first().click();
    await rowNamed(page, `d${level}`);
  } else if (next === "ticked") {
    await deleteTicked(page, [other], { stays: "keep.txt",
      gone: (name) => eventually(() => !folderLeft(velt.home, storage, level, name), `${storage}: ${name} gone`, 15000) });
  } else {
    await (await rowNamed(page, "iPad")).click();
    await rowNamed(page, kFolderFile);
  }
  await releaseEmulatorAnswers(page, held);
  await eventually(() => !folderLeft(velt.home, storage, level, folder) && journalRecords(velt.home).length === 0,
    `${storage}: ${folder} gone, with nothing of it left aside or recorded`);
  await settled(page);
  assert.equal(await alertBox(page).count(), 0, "nothing is said of a delete that went");
  await page.locator("#device").screenshot({ path: path.join(artifacts, `interrupted-delete-${storage}-${folder}.png`) });
}

export const tests = {
  ipad: [
    ["the iPad two-pane screen shows the storage menu and the Documents listing", async ({ page }) => {
      await page.waitForSelector("body[data-ready]");
      await rowNamed(page, kFolderFile);
      const rows = await page.locator('#screen [data-role="TableViewCell"]').allInnerTexts();
      assert.ok(rows.some((t) => /Documents|Local|iPad/i.test(t)), "storage menu rows: " + rows.join(" | "));
      assert.equal(await page.locator("#rotate").isVisible(), true);
    }],
    ["holding a row for 2 s opens the rename prompt while the finger is still down", async ({ page }) => {
      const pressed = Date.now();
      const prompt = await holdForRenamePrompt(page, kFolderFile);
      const shownAfter = Date.now() - pressed;
      assert.ok(shownAfter >= 1900, `the prompt came after ${shownAfter} ms, before the hold was long enough`);
      await prompt.locator('[data-role="Button"]', { hasText: "Cancel" }).click();
      await prompt.waitFor({ state: "detached", timeout: 15000 });
    }],
    ["a second 2 s hold after a cancelled rename prompt at the root opens the prompt again", async ({ page, artifacts }) => {
      await secondHoldAfterCancelledRename(page, artifacts, "ipad");
    }],
    ["a name typed into the rename prompt reaches the program before the tap on Rename that follows it", async ({ page, velt }) => {
      writeFileSync(path.join(velt.home, "Documents", "typed.txt"), "typed");
      await listStorageUntilShown(page, "iPad", "typed.txt");
      // Typed text held up on its way: the tap that follows must still find it.
      await page.route("**/api/action", async (route) => {
        if (/"typeText"/.test(route.request().postData() || "")) await new Promise((r) => setTimeout(r, 400));
        await route.continue();
      });
      try {
        const prompt = await holdForRenamePrompt(page, "typed.txt");
        await prompt.locator("input").click();
        await page.keyboard.press("ControlOrMeta+A");
        // The prompt keeps the file's extension.
        await page.keyboard.type("typed-first");
        await prompt.locator('[data-role="Button"]', { hasText: "Rename" }).click();
        await rowNamed(page, "typed-first.txt");
      } finally {
        await page.unroute("**/api/action");
      }
      assert.ok(existsSync(path.join(velt.home, "Documents", "typed-first.txt")), "the file has its typed name on disk");
      assert.ok(!existsSync(path.join(velt.home, "Documents", "typed.txt")), "the old name is gone");
    }],
    ["alert boxes are opaque and popovers stay on screen with their frames", async ({ page, artifacts }) => {
      const prompt = await holdForRenamePrompt(page, kFolderFile);
      const colours = await prompt.evaluate((el) => [getComputedStyle(el).backgroundColor, getComputedStyle(el).opacity]);
      assert.match(colours[0], /^rgb\(/, `the box's colour ${colours[0]} lets what is behind show through`);
      assert.equal(colours[1], "1");
      await prompt.screenshot({ path: path.join(artifacts, "alert-ipad.png") });
      await prompt.locator('[data-role="Button"]', { hasText: "Cancel" }).click();
      await prompt.waitFor({ state: "detached", timeout: 15000 });
      for (const orientation of ["1", "3"]) {
        await page.click(`#rotate button[data-orientation="${orientation}"]`);
        await page.waitForFunction((o) => window.veltLatestSnapshot().device.orientation === Number(o), orientation, { timeout: 15000 });
        await page.locator("#screen .r-Button", { hasText: /^Add$/ }).first().click();
        const popover = page.locator('#screen [data-role="Popover"]');
        await popover.waitFor({ timeout: 15000 });
        const frameWidth = 8;
        const box = await boxOf(popover);
        const screen = await boxOf(page.locator("#screen"));
        const zoom = Number(await page.locator("#device").evaluate((el) => getComputedStyle(el).zoom));
        const framed = { x: box.x - frameWidth * zoom, y: box.y - frameWidth * zoom, width: box.width + 2 * frameWidth * zoom, height: box.height + 2 * frameWidth * zoom };
        inside(framed, screen, `the Add popover with its frame (orientation ${orientation})`);
        await page.screenshot({ path: path.join(artifacts, `popover-ipad-${orientation}.png`) });
        await page.locator('#screen .popover-backdrop').click({ position: { x: 700, y: 300 } });
        await popover.waitFor({ state: "detached", timeout: 15000 });
      }
      await page.click('#rotate button[data-orientation="1"]');
    }],
    ["tapping the file row previews it in the page", async ({ page }) => {
      const viewer = page.locator('#screen [data-role="Preview"] [data-preview]');
      await tapUntil(page, await rowNamed(page, kFolderFile), viewer);
      const src = await viewer.getAttribute("src");
      assert.match(src, /^\/files\/[A-Za-z0-9]+$/);
      const answer = await page.request.get(new URL(src, page.url()).href);
      assert.equal(answer.status(), 200);
      assert.equal(answer.headers()["content-type"], "application/pdf");
      await page.locator("#screen .item.back", { hasText: "Back" }).first().click();
      await rowNamed(page, kFolderFile);
    }],
    ["folder rows open the next level ten levels deep, and the tenth level's folder rows open nothing", async ({ page }) => {
      await goTenLevelsDeep(page);
    }],
    ["the search bar narrows the tenth folder to the names that begin with the typed text", async ({ page }) => {
      const search = page.locator('#screen input[data-input="search"]').first();
      await search.fill("F");
      await page.locator('#screen [data-role="TableViewCell"]', { hasText: "d11" }).first().waitFor({ state: "detached", timeout: 15000 });
      await rowNamed(page, "f10.txt");
      await search.fill("");
      await rowNamed(page, "d11");
    }],
    ["rotating the iPad turns the screen to landscape", async ({ page }) => {
      await page.click('#rotate button[data-orientation="3"]');
      await page.waitForFunction(() => document.getElementById("screen").style.width === "1024px", null, { timeout: 15000 });
      await page.click('#rotate button[data-orientation="1"]');
      await page.waitForFunction(() => document.getElementById("screen").style.width === "768px", null, { timeout: 15000 });
    }],
    ["a foreign Host header or a missing token is refused", async ({ page, velt }) => {
      const cookie = `velt_session_${velt.port}=${velt.token}`;
      assert.equal((await rawRequest(velt.port, { headers: { Host: `attacker.example:${velt.port}`, Cookie: cookie } })).statusCode, 403);
      assert.equal((await rawRequest(velt.port, { headers: { Host: `127.0.0.1:${velt.port}` } })).statusCode, 403);
      assert.equal((await rawRequest(velt.port, { method: "POST", path: "/api/action", headers: { Host: `127.0.0.1:${velt.port}`, Cookie: cookie } })).statusCode, 403);
      const fromPage = await page.evaluate(async () => (await fetch("/api/action", { method: "POST", body: "{}" })).status);
      assert.equal(fromPage, 403);
      const res = await rawRequest(velt.port, { headers: { Host: `127.0.0.1:${velt.port}`, Cookie: cookie, Origin: "http://attacker.example" } });
      assert.equal(res.statusCode, 403);
      assert.equal(Object.keys(res.headers).some((h) => h.startsWith("access-control-")), false);
    }],
    ["the last row of a long folder scrolls whole above the toolbar and is ticked, upright and in landscape", async ({ page, velt, artifacts }) => {
      await lastRowTickedAboveBars(page, velt, artifacts, "ipad", (shown) => listStorageUntilShown(page, "iPad", shown));
    }],
    ["an alert's cause stands on a line of its own, within the box and clear of the bars", async ({ page, velt, artifacts }) => {
      await causeOnALineOfItsOwn(page, velt, artifacts, "ipad", (shown) => listStorageUntilShown(page, "iPad", shown));
    }],
  ],
  "ipad-emulated-clouds": [
    ["Documents: a folder and one inside it open with their titles and rows", async ({ page }) => {
      await page.waitForSelector("body[data-ready]");
      await openFolder(page, "Box", "box.txt");
      await titleShows(page, "Box");
      await rowNamed(page, "Inner");
      await openFolder(page, "Inner", "inner.txt");
      await titleShows(page, "Inner");
      await page.locator("#screen .item.back").first().click();
      await rowNamed(page, "box.txt");
    }],
    ["Documents: a folder made at the first level is on disk, and a swipe deletes it", async ({ page, velt }) => {
      await makeFolder(page, "Made here");
      assert.ok(existsSync(path.join(velt.home, "Documents", "Box", "Made here")), "the folder is on disk inside Box");
      await swipeAway(page, "Made here");
      assert.ok(!existsSync(path.join(velt.home, "Documents", "Box", "Made here")), "the swiped folder is gone from disk");
      await rowNamed(page, "box.txt");
    }],
    ["linking Dropbox in the sign-in tab lists its demo folder", async ({ page }) => {
      await linkCloud(page, "Dropbox");
      await listStorageUntilShown(page, "Dropbox", "Velt Demo");
    }],
    ["the Dropbox demo folder opens as the first level with its files", async ({ page }) => {
      await openFolder(page, "Velt Demo", kFolderFile);
      assert.ok((await page.locator("#screen").innerText()).includes("Velt Demo"), "the level is titled by its folder");
    }],
    ["Dropbox: a folder made at the first level opens as the second level", async ({ page }) => {
      await walkAndMake(page, { storageRow: "Dropbox", folder: "Velt Demo", firstLevelRow: kFolderFile, checkTitle: true, made: "Made in Dropbox" });
    }],
    ["SkyDrive: its folder and a folder made inside it open level after level", async ({ page }) => {
      await linkCloud(page, "SkyDrive");
      await walkAndMake(page, { storageRow: "SkyDrive", folder: "Velt Demo", firstLevelRow: kFolderFile, checkTitle: true, made: "Made in SkyDrive" });
    }],
    ["Google Drive: its folder and a folder made inside it open level after level", async ({ page }) => {
      await linkCloud(page, "Google Drive");
      // A Google Drive level keeps no title of its own.
      await walkAndMake(page, { storageRow: "GoogleDrive", folder: "Velt Demo", firstLevelRow: kFolderFile, checkTitle: false, made: "Made in Drive" });
    }],
    ["the search bar narrows a first level to the names that begin with the typed text", async ({ page }) => {
      const search = page.locator('#screen input[data-input="search"]').first();
      await search.fill("made");
      await page.locator('#screen [data-role="TableViewCell"]', { hasText: kFolderFile }).first().waitFor({ state: "detached", timeout: 15000 });
      await rowNamed(page, "Made in Drive");
      await search.fill("");
      await rowNamed(page, kFolderFile);
    }],
    ["a cloud folder being listed claims nothing; Empty folder comes with its empty answer", async ({ page, velt }) => {
      // The Drive's listing of a folder asks for the items with that folder among their parents: that
      // of the folder tapped, and no other, waits until the test lets it go.
      const folder = storeItems(path.join(emulatorRoot(velt.home), "gdrive")).find((item) => item.name === "Made in Drive" && !item.trashed);
      const listing = `q=%27${folder.id}%27%20in%20parents`;
      await holdEmulatorAnswers(page, listing);
      try {
        // Noted by the page from before the tap on: whether an Empty folder row was ever drawn.
        await page.evaluate(() => {
          window.veltEmptyDrawn = false;
          const screen = document.getElementById("screen");
          const observer = new MutationObserver(() => {
            if (![...screen.querySelectorAll('[data-role="TableViewCell"]')].some((cell) => cell.textContent.includes("Empty folder"))) return;
            window.veltEmptyDrawn = true;
            observer.disconnect();
          });
          observer.observe(screen, { childList: true, subtree: true, characterData: true });
        });
        await tapTaken(page, await rowNamed(page, "Made in Drive"));
        await page.locator('#screen [data-role="TableViewCell"]', { hasText: kFolderFile }).first().waitFor({ state: "detached", timeout: 15000 });
        await settled(page);
        // The listing's answer has not come: a row drawn now would be a guess.
        assert.equal(await page.evaluate(() => window.veltEmptyDrawn), false, "an Empty folder row was drawn while the listing was on its way");
      } finally {
        await releaseEmulatorAnswers(page, listing);
      }
      await page.locator('#screen [data-role="TableViewCell"]', { hasText: "Empty folder" }).first().waitFor({ state: "visible", timeout: 15000 });
      await page.locator("#screen .item.back").first().click();
      await rowNamed(page, kFolderFile);
    }],
  ],
  "ipad-edit": [
    ["at a level, two ticked files are deleted after the confirmation and are gone from disk", async ({ page, velt }) => {
      await page.waitForSelector("body[data-ready]");
      await openFolder(page, "work", "keep.txt");
      const work = path.join(velt.home, "Documents", "work");
      await deleteTicked(page, ["a.txt", "b.txt"], { stays: "keep.txt", gone: async (name) => assert.equal(existsSync(path.join(work, name)), false) });
      assert.equal(existsSync(path.join(work, "keep.txt")), true);
    }],
    ["an unzip works behind its box: the page answers a tap meanwhile, and Cancel takes the unzip back whole", async ({ page, velt }) => {
      const work = path.join(velt.home, "Documents", "work");
      const before = filesBelow(work);
      const question = alertBox(page).filter({ hasText: "Do you want to UnZIP File" });
      await tapUntil(page, await rowNamed(page, "bulk.zip"), question);
      await question.locator('[data-role="Button"]', { hasText: /^OK$/ }).click();
      const box = alertBox(page).filter({ hasText: "UnZipping files..." });
      await box.waitFor({ state: "visible", timeout: 15000 });
      // Under way once its record is kept: a tap on the box is answered while the unzip still works.
      await eventually(() => replacesPending(velt.home), "the unzip's start");
      const answered = page.waitForResponse((r) => r.url().endsWith("/api/action") && r.request().method() === "POST", { timeout: 15000 });
      await box.locator(".title").first().click();
      const answer = await answered;
      assert.ok(replacesPending(velt.home) && (await box.isVisible()), "the tap was answered only once the unzip had ended");
      console.log(`      a tap during the unzip was answered ${Math.round(answer.request().timing().responseEnd)} ms after it was sent`);
      await box.locator('[data-role="Button"]', { hasText: /^Cancel$/ }).click();
      await box.waitFor({ state: "detached", timeout: 15000 });
      await eventually(() => !replacesPending(velt.home), "the cancelled unzip's take-back", 120000);
      await settled(page);
      assert.equal(await alertBox(page).count(), 0, "a cancel that took everything back had something to say");
      const after = filesBelow(work);
      assert.equal(Object.keys(after).length, Object.keys(before).length, "the folder holds other files than before the unzip");
      assert.ok(Object.keys(before).every((file) => after[file] === before[file]), "a file changed by a cancelled unzip");
    }],
    ["a folder zipped at a level unzips into the same tree, byte for byte", async ({ page, velt }) => {
      await openFolder(page, "inner", "tree");
      const original = await zipAndUnzipFolder(page, velt.home, path.join(velt.home, "Documents", "work", "inner"), "tree", { archiveKept: true });
      assert.deepEqual(Object.keys(original), ["sub/y.bin", "x.txt"]);
    }],
  ],
  "ipad-photos": [
    ["Photos lists the album, the album shows drawn thumbnails, and two marks survive a rotation", async ({ page }) => {
      await page.waitForSelector("body[data-ready]");
      await openFolder(page, "Photos", "Trip");
      const album = await rowNamed(page, "Trip");
      assert.match(await album.innerText(), /5 Photos/);
      await album.click();
      const tiles = page.locator('#screen [data-role="ScrollView"] [data-role="ImageView"]');
      await page.waitForFunction(() => {
        const drawn = [...document.querySelectorAll('#screen [data-role="ScrollView"] [data-role="ImageView"]')]
          .filter((el) => el.style.backgroundImage.includes("/pictures/"));
        return drawn.length === 4;
      }, null, { timeout: 15000 });
      assert.equal(await tiles.count(), 4, "the movie takes no tile");
      // What the page is sent for a tile is a thumbnail, never the full picture.
      const sides = await tiles.evaluateAll(async (els) => Promise.all(els.map(async (el) => {
        const img = new Image();
        img.src = el.style.backgroundImage.slice(5, -2);
        await img.decode();
        return Math.max(img.naturalWidth, img.naturalHeight);
      })));
      assert.ok(sides.every((side) => side > 0 && side <= 160), "tile pictures: " + sides.join(", "));
      const checks = page.locator('#screen [data-role="ScrollView"] [data-role="Button"]');
      await tiles.nth(0).click();
      await checks.first().waitFor({ state: "visible", timeout: 15000 });
      await tiles.nth(2).click();
      await page.waitForFunction(() => document.querySelectorAll('#screen [data-role="ScrollView"] [data-role="Button"]').length === 2, null, { timeout: 15000 });
      await page.locator("#device").screenshot({ path: path.join(process.env.VELT_ARTIFACTS || ".", "page-ipad-photos-marked.png") });

      await page.click('#rotate button[data-orientation="3"]');
      await page.waitForFunction(() => document.getElementById("screen").style.width === "1024px", null, { timeout: 15000 });
      await page.waitForFunction(() => document.querySelectorAll('#screen [data-role="ScrollView"] [data-role="ImageView"]').length === 4, null, { timeout: 15000 });
      assert.equal(await checks.count(), 2, "the marks are drawn again after the rotation");
      await page.locator("#screen .item", { hasText: "Save" }).first().click();
      // The destination screen takes over the copy; until it exists the grid says so.
      const answer = page.locator('#screen [data-role="AlertView"], #screen [data-role="Popover"]').first();
      await answer.waitFor({ state: "visible", timeout: 15000 });
      assert.ok(!(await answer.innerText()).includes("Please select photos"), "Save saw the marks");
    }],
  ],
  "ipad-transfer-clouds": [
    ["two marked photos saved to a Google Drive folder arrive there as their own files under the photos' names", async ({ page, velt, artifacts }) => {
      await page.waitForSelector("body[data-ready]");
      await linkCloud(page, "Google Drive");
      await openFolder(page, "Photos", "Trip");
      const tiles = page.locator('#screen [data-role="ScrollView"] [data-role="ImageView"]');
      await tapUntil(page, await rowNamed(page, "Trip"), tiles.first());
      await page.waitForFunction(() => document.querySelectorAll('#screen [data-role="ScrollView"] [data-role="ImageView"]').length === 4, null, { timeout: 15000 });
      await tiles.nth(0).click();
      await tiles.nth(2).click();
      await page.waitForFunction(() => document.querySelectorAll('#screen [data-role="ScrollView"] [data-role="Button"]').length === 2, null, { timeout: 15000 });
      await page.locator("#screen .item", { hasText: "Save" }).first().click();
      await chooseDestination(page, "GoogleDrive", "Velt Demo");
      await page.locator("#screen .r-Button", { hasText: /^Copy Here$/ }).first().click();

      const drive = emulatorStore(velt.home, "gdrive");
      const items = () => storeItems(drive);
      const folder = () => items().find((item) => item.name === "Velt Demo" && item.mimeType === "application/vnd.google-apps.folder");
      const saved = (name) => items().find((item) => item.name === name && (item.parents || []).includes(folder()?.id));
      await eventually(() => saved("IMG_0001.png") && saved("IMG_0003.png"), "both photos in the Drive folder");
      for (const name of ["IMG_0001.png", "IMG_0003.png"]) {
        const item = saved(name);
        assert.equal(item.mimeType, "image/png", `${name} is stored as a PNG`);
        const bytes = readFileSync(path.join(drive, "blobs", item.id));
        assert.deepEqual(bytes, readFileSync(path.join(velt.home, "PhotoLibrary", "Trip", name)), `${name} holds the photo's own bytes`);
      }
      assert.equal(items().filter((item) => /^IMG_000[24]\.png$/.test(item.name)).length, 0, "unmarked photos stay behind");
      // Google Drive takes the photos under the screen's own overlay, not the banner; the folder shown
      // lists them once they are there.
      await rowNamed(page, "IMG_0001.png");
      await rowNamed(page, "IMG_0003.png");
      const announced = page.locator('#screen [data-role="Label"]:visible > span', { hasText: /^Uploading\.\.\.$/ });
      assert.equal(await announced.count(), 0, "the banner announced the Google Drive upload");
      // The save says it is done; the photo grid stays under the chooser, and the chooser's Cancel,
      // then Cancel of its storages, close it.
      const done = alertBox(page).filter({ hasText: "Photos successfully copied." }).last();
      await done.waitFor({ state: "visible", timeout: 15000 });
      await page.locator("#device").screenshot({ path: path.join(artifacts, "page-ipad-photos-saved.png") });
      await pressAlertButton(page, "DONE");
      await done.waitFor({ state: "detached", timeout: 15000 });
      assert.ok(await tiles.first().isVisible(), "the photo grid closed under the chooser");
      const popover = page.locator('#screen [data-role="Popover"]');
      for (let press = 0; press < 2; press++) {
        await popover.locator(".item", { hasText: /^Cancel$/ }).first().click();
      }
      await popover.waitFor({ state: "detached", timeout: 15000 });
      assert.ok(await tiles.first().isVisible(), "the photo grid went with the chooser");
    }],
    ["a Dropbox folder synced to a device folder arrives there, is registered, and later changes cross at a push sync", async ({ page, velt, artifacts }) => {
      await linkCloud(page, "Dropbox");
      await listStorageUntilShown(page, "Dropbox", "Velt Demo");
      // The row is ticked once edit mode has drawn it: a tap on the row being redrawn would be lost.
      await toggleEditMode(page, true);
      await tickRows(page, ["Velt Demo"]);
      await page.locator("#screen .r-Button", { hasText: /^Sync$/ }).last().click();
      await chooseDestination(page, "On Ipad", "Backup");
      await page.locator("#screen .r-Button", { hasText: /^Sync here$/ }).first().click();

      const copy = path.join(velt.home, "Documents", "Backup", "Velt Demo");
      const dropboxFolder = path.join(emulatorStore(velt.home, "dropbox"), "files", "Velt Demo");
      await eventually(() => existsSync(path.join(copy, kFolderFile)), "the device copy of the Dropbox folder");
      assert.deepEqual(readFileSync(path.join(copy, kFolderFile)), readFileSync(path.join(dropboxFolder, kFolderFile)));
      const preferences = () => readFileSync(path.join(velt.home, "Library", "Preferences", "VeltFiles.plist"), "utf8");
      await eventually(() => preferences().includes("DropBoxPath") && preferences().includes(copy), "the registered pair");
      await bannerReadsWhole(page, ["Syncing Dropbox Folders...", "Done", "OK"]);
      const synced = alertBox(page).filter({ hasText: '"Velt Demo" is now synced with Dropbox.' }).last();
      await synced.waitFor({ state: "visible", timeout: 15000 });
      await page.locator("#device").screenshot({ path: path.join(artifacts, "page-ipad-sync-attached.png") });
      await pressAlertButton(page, "OK");
      await synced.waitFor({ state: "detached", timeout: 15000 });

      // A change on each side, then the shell's push sync.
      writeFileSync(path.join(copy, "from-device.txt"), "made on the device\n");
      writeFileSync(path.join(dropboxFolder, "from-dropbox.txt"), "made on Dropbox\n");
      await closePopover(page);
      await page.locator("#screen .r-Button", { hasText: /^Sync$/ }).first().click();
      await page.locator("#screen .r-Button", { hasText: "Push Sync Update" }).first().click();
      await eventually(() => existsSync(path.join(dropboxFolder, "from-device.txt")), "the device file reaching Dropbox");
      await eventually(() => existsSync(path.join(copy, "from-dropbox.txt")), "the Dropbox file reaching the device");
      assert.equal(readFileSync(path.join(dropboxFolder, "from-device.txt"), "utf8"), "made on the device\n");
      assert.equal(readFileSync(path.join(copy, "from-dropbox.txt"), "utf8"), "made on Dropbox\n");
      await bannerReadsWhole(page, ["Syncing Dropbox Folders...", "1 folder synced with Dropbox", "OK"]);
      await page.locator("#device").screenshot({ path: path.join(artifacts, "page-ipad-push-sync-done.png") });
    }],
    ["the banner's Done of the push sync goes once a photo save that shows itself only on its own screen starts", async ({ page, velt, artifacts }) => {
      assert.ok(await page.evaluate(bannerSaysDone, true), "the push sync left no done banner to begin with");
      const leftOpen = page.locator("#screen .popover-backdrop");
      if (await leftOpen.count()) await closePopover(page);
      await listStorageUntilShown(page, "iPad", "Photos");
      await openFolder(page, "Photos", "Trip");
      const tiles = page.locator('#screen [data-role="ScrollView"] [data-role="ImageView"]');
      await tapUntil(page, await rowNamed(page, "Trip"), tiles.first());
      await page.waitForFunction(() => document.querySelectorAll('#screen [data-role="ScrollView"] [data-role="ImageView"]').length === 4, null, { timeout: 15000 });
      await tiles.nth(1).click();
      await page.locator('#screen [data-role="ScrollView"] [data-role="Button"]').first().waitFor({ state: "visible", timeout: 15000 });
      await page.locator("#screen .item", { hasText: "Save" }).first().click();
      await chooseDestination(page, "On Ipad", "Backup");
      assert.ok(await page.evaluate(bannerSaysDone, true), "the done banner went before the save started");
      await page.locator("#screen .r-Button", { hasText: /^Copy Here$/ }).first().click();
      // The save into a device folder reports only in the screen's overlay; the sync's Done is not the latest word.
      await page.waitForFunction(bannerSaysDone, false, { timeout: 5000 })
        .catch(() => assert.fail("the push sync's Done stayed after the photo save started"));
      const saved = path.join(velt.home, "Documents", "Backup", "IMG_0002.png");
      await eventually(() => existsSync(saved), "the photo in Backup");
      const done = alertBox(page).filter({ hasText: "Photos successfully copied." }).last();
      await done.waitFor({ state: "visible", timeout: 15000 });
      await page.locator("#device").screenshot({ path: path.join(artifacts, "page-ipad-banner-after-later-run.png") });
      assert.ok(await page.evaluate(bannerSaysDone, false), "the banner tells of the finished sync beside the save's own end");
      await pressAlertButton(page, "DONE");
      await done.waitFor({ state: "detached", timeout: 15000 });
      const popover = page.locator('#screen [data-role="Popover"]');
      for (let press = 0; press < 2 && await popover.count(); press++) {
        await popover.locator(".item", { hasText: /^Cancel$/ }).first().click();
      }
      await popover.waitFor({ state: "detached", timeout: 15000 });
    }],
    ["a synced folder deleted from the device list keeps its Dropbox folder when someone added to it there, and names what", async ({ page, velt, artifacts }) => {
      const copy = path.join(velt.home, "Documents", "Backup", "Velt Demo");
      const dropboxFolder = path.join(emulatorStore(velt.home, "dropbox"), "files", "Velt Demo");
      writeFileSync(path.join(dropboxFolder, "theirs.txt"), "added on Dropbox by someone else\n");
      await listStorageUntilShown(page, "iPad", "Backup");
      await openFolder(page, "Backup", "Velt Demo");
      await swipeAndTapDelete(page, "Velt Demo");
      const question = alertBox(page).filter({ hasText: "This will delete the folder contents on Dropbox, do you want to Delete anyway?" }).last();
      await question.waitFor({ state: "visible", timeout: 15000 });
      await question.locator('[data-role="Button"]', { hasText: /^Yes$/ }).click();
      const kept = alertBox(page).filter({ hasText: "The Dropbox folder was not deleted: it holds items added or changed on Dropbox since the last sync:" }).last();
      await kept.waitFor({ state: "visible", timeout: 15000 });
      assert.ok((await kept.innerText()).includes("/Velt Demo/theirs.txt"), "the alert names what kept the folder");
      await page.locator("#device").screenshot({ path: path.join(artifacts, "page-ipad-synced-delete-kept.png") });
      await pressAlertButton(page, "OK");
      await kept.waitFor({ state: "detached", timeout: 15000 });
      assert.ok(!existsSync(copy), "the device folder went, as the person asked");
      assert.ok(existsSync(path.join(dropboxFolder, "theirs.txt")), "what was added on Dropbox stayed");
      assert.ok(existsSync(path.join(dropboxFolder, kFolderFile)), "the Dropbox folder stayed whole");
    }],
  ],
  "ipad-replace": [
    ["a device folder replacing a Dropbox folder of its name arrives whole and the old one goes; with the folder's check or the upload failing the old one stays untouched", async ({ page, velt, artifacts }) => {
      await page.waitForSelector("body[data-ready]");
      await linkCloud(page, "Dropbox");
      const target = path.join(emulatorStore(velt.home, "dropbox"), "files", "Target");
      const treeOf = (folder) => {
        const files = {};
        const walk = (dir, prefix) => {
          for (const entry of readdirSync(dir, { withFileTypes: true })) {
            if (entry.isDirectory()) walk(path.join(dir, entry.name), `${prefix}${entry.name}/`);
            else files[`${prefix}${entry.name}`] = readFileSync(path.join(dir, entry.name), "utf8");
          }
        };
        walk(folder, "");
        return files;
      };
      const oldTree = treeOf(path.join(target, "Shared"));
      const replaceShared = async () => {
        await listStorageUntilShown(page, "iPad", "Shared");
        // The row is ticked once edit mode has drawn it: a tap on the row being redrawn would be lost.
        await toggleEditMode(page, true);
        await tickRows(page, ["Shared"]);
        await page.locator("#screen .r-Button", { hasText: /^Copy$/ }).last().click();
        await chooseDestination(page, "Dropbox", "Target");
        // Until Target's listing is in, the screen says it is still loading and sends nothing.
        const question = alertBox(page).filter({ hasText: "Do you want to replace it?" }).last();
        const loading = alertBox(page).filter({ hasText: "still loading" }).last();
        for (let attempt = 0; ; attempt++) {
          await page.locator("#screen .r-Button", { hasText: /^Copy Here$/ }).first().click();
          await Promise.race([question.waitFor({ state: "visible", timeout: 15000 }), loading.waitFor({ state: "visible", timeout: 15000 })]);
          if (await question.isVisible()) break;
          assert.ok(attempt < 5, "the listing of Target never arrived");
          await loading.locator('[data-role="Button"]', { hasText: /^OK$/ }).click();
          await loading.waitFor({ state: "detached", timeout: 15000 });
          // Target's listing is in once the destination lists the older Shared.
          const destination = page.locator("#screen .r-Button", { hasText: /^Copy Here$/ }).first()
            .locator('xpath=ancestor::*[.//*[@data-role="TableViewCell"]][1]');
          await destination.locator('[data-role="TableViewCell"]', { hasText: "Shared" }).first().waitFor({ state: "visible", timeout: 15000 });
        }
        await question.locator('[data-role="Button"]', { hasText: /^YES$/ }).click();
      };

      // The read of Target before anything is sent fails: the screen's words for the upload it guards,
      // then the cause on a line of its own; nothing is sent and nothing is touched.
      const checked = await page.request.post(`${emulatorOrigin(page)}/_control/faults`,
        emulatorControl({ action: "fail", path: "files/get_metadata", count: 50, status: 500, retryAfter: "0" }));
      assert.equal(checked.status(), 204);
      await replaceShared();
      const unchecked = alertBox(page).filter({ hasText: "File uploading failed" }).last();
      await unchecked.waitFor({ state: "visible", timeout: 60000 });
      assert.match(await unchecked.innerText(), /^Error\s+File uploading failed\s+The Dropbox server answered with status 500\.\s+OK$/,
        "the folder's check is told in the upload's words, then the cause");
      await page.locator("#device").screenshot({ path: path.join(artifacts, "page-ipad-folder-check-failed.png") });
      await unchecked.locator('[data-role="Button"]').first().click();
      await page.request.post(`${emulatorOrigin(page)}/_control/faults`, emulatorControl({ action: "clear" }));
      assert.deepEqual(treeOf(path.join(target, "Shared")), oldTree, "the old tree was touched by a run that sent nothing");
      assert.deepEqual(readdirSync(target), ["Shared"], "something was left beside the old tree");
      await closePopover(page);
      await settled(page);
      const editDone = page.locator("#screen .item", { hasText: /^Done$/ }).last();
      if (await editDone.count()) await editDone.click();

      // Every upload fails: the old tree is there as it was, and nothing is left beside it. The service
      // asks for each try again at once (Retry-After: 0), so that every try is made without the back-off waits.
      const answer = await page.request.post(`${emulatorOrigin(page)}/_control/faults`,
        emulatorControl({ action: "fail", path: "files/upload", count: 50, status: 500, retryAfter: "0" }));
      assert.equal(answer.status(), 204);
      await replaceShared();
      // The failure is told in the client's own words: the service's status and the file it refused.
      const failed = alertBox(page).filter({ hasText: /status 500/ }).last();
      await failed.waitFor({ state: "visible", timeout: 60000 });
      await page.locator("#device").screenshot({ path: path.join(artifacts, "page-ipad-replace-failed.png") });
      await failed.locator('[data-role="Button"]').first().click();
      await page.request.post(`${emulatorOrigin(page)}/_control/faults`, emulatorControl({ action: "clear" }));
      assert.deepEqual(treeOf(path.join(target, "Shared")), oldTree, "the old tree was touched by a failed replace");
      assert.deepEqual(readdirSync(target), ["Shared"], "something was left beside the old tree");
      await closePopover(page);
      // Edit mode, if the failure left it on, ends before the next try; a click on a Done that is not
      // there would wait out its whole timeout.
      await settled(page);
      const done = page.locator("#screen .item", { hasText: /^Done$/ }).last();
      if (await done.count()) await done.click();

      // Served: the new tree is on Dropbox, and the old one is gone.
      await replaceShared();
      await eventually(() => existsSync(path.join(target, "Shared", "inner", "deep.txt")) && !existsSync(path.join(target, "Shared", "old.txt")),
        "the new tree in place of the old one");
      await eventually(() => readdirSync(target).length === 1, "the old tree gone");
      assert.deepEqual(treeOf(path.join(target, "Shared")), { "inner/deep.txt": "deep in the new tree\n", "new.txt": "the new tree\n" });
      await page.locator("#device").screenshot({ path: path.join(artifacts, "page-ipad-replaced.png") });
    }],
  ],
  "ipad-destination-back": [
    ["Back on the transfer destination while a Dropbox folder loads shows the parent's own rows", async ({ page, artifacts }) => {
      await page.waitForSelector("body[data-ready]");
      await linkCloud(page, "Dropbox");
      await listStorageUntilShown(page, "iPad", "Shared");
      await toggleEditMode(page, true);
      await tickRows(page, ["Shared"]);
      await page.locator("#screen .r-Button", { hasText: /^Copy$/ }).last().click();
      await page.locator("#screen .r-Button", { hasText: /^Dropbox$/ }).last().click();
      const destination = page.locator("#screen .r-Button", { hasText: /^Copy Here$/ }).first()
        .locator('xpath=ancestor::*[.//*[@data-role="TableViewCell"]][1]');
      const rowIn = (name) => destination.locator('[data-role="TableViewCell"]', { hasText: name }).first();
      await rowIn("Target").waitFor({ state: "visible", timeout: 15000 });
      // Target's listing and the root's that Back asks for both wait; Target's answers first.
      await holdEmulatorAnswers(page, "files/list_folder", 2);
      await rowIn("Target").click();
      // The bar's title, not the row's own text: Back is pressed only once Target has opened.
      await page.locator('#screen [data-role="NavigationBar"]', { hasText: "Target" }).last().waitFor({ state: "visible", timeout: 15000 });
      await page.locator("#screen .item", { hasText: /^Back$/ }).last().click();
      await releaseEmulatorAnswers(page, "files/list_folder");
      await rowIn("Target").waitFor({ state: "visible", timeout: 15000 });
      await settled(page);
      assert.equal(await destination.locator('[data-role="TableViewCell"]', { hasText: "Shared" }).count(), 0,
        "Target's rows are shown as the root's");
      await page.locator("#device").screenshot({ path: path.join(artifacts, "page-ipad-destination-back.png") });
    }],
  ],
  "ipad-long-folder": [
    ["a folder of 3,000 files scrolls to its last row, which a tap previews", async ({ page, velt }) => {
      await page.waitForSelector("body[data-ready]");
      const count = 3000;
      const name = (i) => `long-${String(i).padStart(4, "0")}.txt`;
      for (let i = 0; i < count; i++) writeFileSync(path.join(velt.home, "Documents", name(i)), `row ${i}`);
      // The storage menu's row lists Documents again.
      await listStorageUntilShown(page, "iPad", name(0));
      // Held by its element: once scrolled, the first row that found it is gone.
      const table = await page.locator('#screen [data-role="TableView"]', { has: page.locator('[data-role="TableViewCell"]', { hasText: name(0) }) }).elementHandle();
      const drawn = await table.evaluate((el) => el.querySelectorAll('[data-role="TableViewCell"]').length);
      assert.ok(drawn < 200, `the page holds ${drawn} rows of ${count}, not only those around what it shows`);
      // A person's wheel, then a fling to the very end.
      await table.hover();
      await page.mouse.wheel(0, 5000);
      await rowNamed(page, name(100));
      await table.evaluate((el) => { el.scrollTop = el.scrollHeight; });
      const last = await rowNamed(page, name(count - 1));
      await last.click();
      const viewer = page.locator('#screen [data-role="Preview"] [data-preview]');
      await viewer.waitFor({ timeout: 15000 });
      const answer = await page.request.get(new URL(await viewer.getAttribute("src"), page.url()).href);
      assert.equal(await answer.text(), `row ${count - 1}`);
    }],
  ],
  "ipad-deep-clouds": [
    ["Documents: ten levels deep; the archive goes after an unzip at the fourth and the tenth, stays at the fifth", async ({ page, velt }) => {
      await page.waitForSelector("body[data-ready]");
      await tenLevelsDownIn(page, velt, "Documents", { previewAtSix: false });
    }],
    ["Dropbox: ten levels deep, a preview at the sixth, and the file actions from the third to the tenth", async ({ page, velt }) => {
      await signInAndShow(page, "Dropbox", "Dropbox");
      await tenLevelsDownIn(page, velt, "Dropbox", { previewAtSix: true });
    }],
    ["Google Drive: ten levels deep, a preview at the sixth, and the file actions from the third to the tenth", async ({ page, velt }) => {
      await signInAndShow(page, "Google Drive", "GoogleDrive");
      await tenLevelsDownIn(page, velt, "GoogleDrive", { previewAtSix: true });
    }],
    ["SkyDrive: ten levels deep, and the file actions from the third to the tenth", async ({ page, velt }) => {
      await signInAndShow(page, "SkyDrive", "SkyDrive");
      await tenLevelsDownIn(page, velt, "SkyDrive", { previewAtSix: false });
    }],
    ["with every cloud linked each storage row is whole and in reach, and the toolbar's buttons read whole", async ({ page, artifacts }) => {
      await textsWhole(page.locator("#screen .r-Button", { hasText: /^New Folder$/ }).locator(":scope > span"), "the tenth level's New Folder");
      await storageMenuInReach(page, ["iPad", "Dropbox", "SkyDrive", "GoogleDrive"], "d1");
      for (const title of ["New Folder", "Support"]) {
        await textsWhole(page.locator("#screen .r-Button", { hasText: new RegExp(`^${title}$`) }).locator(":scope > span"), `the root's ${title}`);
      }
      await page.locator("#device").screenshot({ path: path.join(artifacts, "page-ipad-storage-menu.png") });
    }],
  ],
  "ipad-guarded-delete": [
    ["Dropbox, second level: a file replaced on the service by a folder of its name after the listing is not swiped away", async ({ page, velt, artifacts }) => {
      await page.waitForSelector("body[data-ready]");
      await signInAndShow(page, "Dropbox", "Dropbox");
      await openFolder(page, "d1", "f1.txt");
      await openFolder(page, "d2", "f2.txt");
      // Another device replaces f2.txt with a folder of that name holding a file.
      const replaced = path.join(emulatorRoot(velt.home), "dropbox", "files", "d1", "d2", "f2.txt");
      rmSync(replaced);
      mkdirSync(replaced);
      writeFileSync(path.join(replaced, "inside.txt"), "stored by another device");

      // Begun left of the row's detail button, which takes its own taps.
      await swipeAndTapDelete(page, "f2.txt", { from: 80, to: 200 });
      const message = '"f2.txt" was changed after this folder was listed, so it was not deleted.';
      const notice = alertBox(page).filter({ hasText: message });
      await notice.first().waitFor({ state: "visible", timeout: 15000 });
      await page.locator("#device").screenshot({ path: path.join(artifacts, "guarded-swipe-delete-ipad.png") });
      assert.ok(existsSync(path.join(replaced, "inside.txt")), "the folder that took the name keeps its file");
      await pressAlertButton(page, "OK");
      // Listed again, the row is the folder now: it opens onto the file it holds.
      await openFolder(page, "f2.txt", "inside.txt");
    }],
  ],
  "ipad-interrupted-delete": [
    ["Dropbox: a folder delete at the root outlives a ticked delete of another row and the storage menu", async ({ page, velt, artifacts }) => {
      await page.waitForSelector("body[data-ready]");
      await linkCloud(page, "Dropbox");
      await interruptFolderDelete(page, velt, artifacts, { storage: "Dropbox", level: 0, folder: "Root-ticked", next: "ticked" });
      await interruptFolderDelete(page, velt, artifacts, { storage: "Dropbox", level: 0, folder: "Root-menu", next: "menu" });
    }],
    ["Dropbox: a folder delete three levels down outlives Back, a ticked delete of another row and the storage menu", async ({ page, velt, artifacts }) => {
      for (const next of ["back", "ticked", "menu"]) {
        await interruptFolderDelete(page, velt, artifacts, { storage: "Dropbox", level: 3, folder: `Deep-${next}`, next });
      }
    }],
    ["Google Drive: a folder delete at the root outlives a ticked delete of another row and the storage menu", async ({ page, velt, artifacts }) => {
      await linkCloud(page, "Google Drive");
      await interruptFolderDelete(page, velt, artifacts, { storage: "GoogleDrive", level: 0, folder: "Root-ticked", next: "ticked" });
      await interruptFolderDelete(page, velt, artifacts, { storage: "GoogleDrive", level: 0, folder: "Root-menu", next: "menu" });
    }],
    ["Google Drive: a folder delete three levels down outlives Back, a ticked delete of another row and the storage menu", async ({ page, velt, artifacts }) => {
      for (const next of ["back", "ticked", "menu"]) {
        await interruptFolderDelete(page, velt, artifacts, { storage: "GoogleDrive", level: 3, folder: `Deep-${next}`, next });
      }
    }],
  ],
  "ipad-file-actions": [
    ["Dropbox to Google Drive: a file moved into a folder made in the picker is on the Drive, gone from Dropbox, and listed", async ({ page, velt }) => {
      await page.waitForSelector("body[data-ready]");
      await linkCloud(page, "Google Drive");
      await linkCloud(page, "Dropbox");
      await listStorageUntilShown(page, "Dropbox", "Velt Demo");
      await openFolder(page, "Velt Demo", "Welcome.txt");
      const emulator = path.join(velt.home, "Library", "Application Support", "cloud-emulator");
      const dropboxFile = path.join(emulator, "dropbox", "files", "Velt Demo", "Welcome.txt");
      const content = readFileSync(dropboxFile);

      const popover = await fileActions(page, "Welcome.txt");
      await popover.locator(".r-Button", { hasText: /^Move$/ }).first().click();
      await (await pickerRow(popover, "GoogleDrive")).click();
      await pickerRow(popover, "Velt Demo");
      await popover.locator(".r-Button", { hasText: /^New Folder$/ }).first().click();
      const prompt = alertBox(page).filter({ hasText: "Enter New Folder Name" }).last();
      await prompt.waitFor({ state: "visible", timeout: 15000 });
      await prompt.locator("input").fill("Moved here");
      await prompt.locator('[data-role="Button"]', { hasText: /^OK$/ }).click();
      await (await pickerRow(popover, "Moved here")).click();
      await popover.locator('[data-role="NavigationBar"]', { hasText: "Moved here" }).first().waitFor({ timeout: 15000 });
      await listed(popover);
      await popover.locator(".r-Button", { hasText: /^Move Here$/ }).first().click();
      const done = alertBox(page).filter({ hasText: "File successfully moved" }).last();
      await done.waitFor({ state: "visible", timeout: 30000 });
      await done.locator('[data-role="Button"]', { hasText: /^OK$/ }).click();

      const items = Object.values(driveItems(velt.home));
      const folder = items.find((item) => item.name === "Moved here");
      assert.ok(folder, "the new folder is on the Drive");
      const moved = items.find((item) => item.name === "Welcome.txt" && (item.parents || []).includes(folder.id));
      assert.ok(moved, "the file is in the new Drive folder");
      assert.deepEqual(readFileSync(path.join(emulator, "gdrive", "blobs", moved.id)), content);
      assert.equal(existsSync(dropboxFile), false, "the file is gone from Dropbox");
      // The level the file was moved from lists it no more, and the file's popover went with its row.
      await popover.waitFor({ state: "detached", timeout: 15000 });
      await page.locator('#screen [data-role="TableViewCell"]', { hasText: "Welcome.txt" }).first().waitFor({ state: "detached", timeout: 15000 });
      await rowNamed(page, kFolderFile);
      await listStorageUntilShown(page, "GoogleDrive", "Moved here");
      await openFolder(page, "Moved here", "Welcome.txt");
    }],
    ["a Dropbox file mailed from its actions is in the outbox as an attachment", async ({ page, velt }) => {
      await listStorageUntilShown(page, "Dropbox", "Velt Demo");
      await openFolder(page, "Velt Demo", kFolderFile);
      const popover = await fileActions(page, kFolderFile);
      await popover.locator(".r-Button", { hasText: /^E-mail File$/ }).first().click();
      const message = await sendMail(page, path.join(velt.home, "Outbox"));
      assert.match(message, new RegExp(`filename="?${kFolderFile}`));
    }],
    ["a Dropbox file's share link is shown in the message that carries it", async ({ page, velt }) => {
      await rowNamed(page, kFolderFile);
      const popover = await fileActions(page, "Demo Archive.zip");
      await popover.locator(".r-Button", { hasText: /^Share file link$/ }).first().click();
      // The message's body field shows the file's name and its link.
      await page.waitForFunction(() => [...document.querySelectorAll("#screen textarea, #screen input")]
        .some((field) => /^Download file:Demo Archive\.zip\nhttps?:\/\/\S+$/.test(field.value)), null, { timeout: 15000 });
      await page.locator("#device").screenshot({ path: path.join(process.env.VELT_ARTIFACTS || ".", "page-ipad-share-link.png") });
      const message = await sendMail(page, path.join(velt.home, "Outbox"));
      const body = Buffer.from(message.match(/Content-Type: text\/plain[^]*?\r\n\r\n([A-Za-z0-9+\/=\r\n]+)/)[1].replace(/\r\n/g, ""), "base64").toString();
      assert.match(body, /^Download file:Demo Archive\.zip\nhttp:\/\/127\.0\.0\.1:\d+\/\S+$/);
    }],
    ["a preview's download ending while a copy runs leaves the copy its banner and Cancel; the copy's Done goes once a zip starts", async ({ page, velt, artifacts }) => {
      const leftOpen = page.locator("#screen .popover-backdrop");
      if (await leftOpen.count()) await closePopover(page);
      await listStorageUntilShown(page, "Dropbox", "Velt Demo");
      await openFolder(page, "Velt Demo", kFolderFile);
      // The copy's download is held back, so that the preview's runs and ends while the copy goes on.
      await holdEmulatorAnswers(page, "files/download");
      const copying = await fileActions(page, "Demo Archive.zip");
      await copying.locator(".r-Button", { hasText: /^Copy$/ }).first().click();
      await (await pickerRow(copying, "iPad")).click();
      await pickerRow(copying, kFolderFile);
      await copying.locator(".r-Button", { hasText: /^Copy Here$/ }).first().click();
      await page.waitForFunction(bannerButtonBeside, "Downloading...", { timeout: 15000 });
      assert.equal(await page.evaluate(bannerButtonBeside, "Downloading..."), "Cancel");
      await closePopover(page);

      const previewing = await fileActions(page, kFolderFile);
      await previewing.locator(".r-Button", { hasText: /^Preview$/ }).first().click();
      const viewer = page.locator('#screen [data-role="Preview"] [data-preview]');
      await viewer.waitFor({ timeout: 15000 });
      await page.locator("#screen .item.back", { hasText: "Back" }).first().click();
      await rowNamed(page, kFolderFile);
      await page.locator("#device").screenshot({ path: path.join(artifacts, "page-ipad-banner-copy-after-preview.png") });
      const copied = path.join(velt.home, "Documents", "Demo Archive.zip");
      assert.ok(!existsSync(copied), "the copy ended before the preview did, so the banner's end proves nothing");
      assert.equal(await page.evaluate(bannerButtonBeside, "Downloading..."), "Cancel", "the preview's end took the running copy's banner");
      assert.ok(await page.evaluate(bannerSaysDone, false), "the banner says done while the copy still runs");

      await releaseEmulatorAnswers(page, "files/download");
      await eventually(() => existsSync(copied), "the copy in Documents", 60000);
      await page.waitForFunction(bannerSaysDone, true, { timeout: 15000 })
        .catch(() => assert.fail("the copy's end did not say done on the banner"));
      assert.equal(await page.evaluate(bannerButtonBeside, "Downloading..."), "OK");
      await page.locator("#device").screenshot({ path: path.join(artifacts, "page-ipad-banner-copy-done.png") });

      // A zip is a run of its own: the copy's Done is no longer the latest word once it starts.
      const leftOver = page.locator("#screen .popover-backdrop");
      if (await leftOver.count()) await closePopover(page);
      await listStorageUntilShown(page, "iPad", "Demo Archive.zip");
      const zipping = await fileActions(page, "Demo Archive.zip");
      await zipping.locator(".r-Button", { hasText: /^ZIP file$/ }).first().click();
      await page.waitForFunction(bannerSaysDone, false, { timeout: 5000 })
        .catch(() => assert.fail("the copy's Done stayed after the zip started"));
      await eventually(() => existsSync(path.join(velt.home, "Documents", "Demo Archive.zip.zip")), "the archive beside the file");
      await page.locator("#device").screenshot({ path: path.join(artifacts, "page-ipad-banner-after-zip.png") });
      await zipping.waitFor({ state: "detached", timeout: 15000 });
    }],
    ["the banner's Cancel stops the later of two copies only: the earlier gets the banner back with its Cancel and arrives", async ({ page, velt, artifacts }) => {
      const leftOpen = page.locator("#screen .popover-backdrop");
      if (await leftOpen.count()) await closePopover(page);
      await listStorageUntilShown(page, "Dropbox", "Velt Demo");
      await openFolder(page, "Velt Demo", kFolderFile);
      // Both copies' downloads are held back, so that both run at once.
      await holdEmulatorAnswers(page, "files/download", 2);
      const uploading = kUploadingToDrive;
      await copyToDriveFolder(page, kFolderFile);
      await copyToDriveFolder(page, "Demo Archive.zip");
      assert.equal(await page.evaluate(bannerButtonBeside, uploading), "Cancel");

      await pressBannerButtonBeside(page, uploading);
      await page.waitForFunction(bannerButtonBeside, uploading, { timeout: 5000 })
        .catch(() => assert.fail("the earlier copy did not get the banner back"));
      assert.equal(await page.evaluate(bannerButtonBeside, uploading), "Cancel");
      await page.locator("#device").screenshot({ path: path.join(artifacts, "page-ipad-banner-earlier-copy-back.png") });
      await releaseEmulatorAnswers(page, "files/download");

      const inFolder = (name) => {
        const items = Object.values(driveItems(velt.home));
        const folder = items.find((item) => item.name === "Moved here");
        return items.some((item) => item.name === name && (item.parents || []).includes(folder.id));
      };
      await eventually(() => inFolder(kFolderFile), "the earlier copy on the Drive", 60000);
      await page.waitForFunction(bannerSaysDone, true, { timeout: 15000 })
        .catch(() => assert.fail("the earlier copy's end did not say done on the banner"));
      assert.equal(inFolder("Demo Archive.zip"), false, "the cancelled copy arrived");
      await page.locator("#device").screenshot({ path: path.join(artifacts, "page-ipad-banner-earlier-copy-done.png") });
    }],
    ["the accounts popover opened while a copy runs leaves the banner, its progress and Cancel in view", async ({ page, artifacts }) => {
      const leftOpen = page.locator("#screen .popover-backdrop");
      if (await leftOpen.count()) await closePopover(page);
      await listStorageUntilShown(page, "Dropbox", "Velt Demo");
      await openFolder(page, "Velt Demo", kFolderFile);
      // The copy's download is held back, so that its banner shows while the popovers are opened.
      await holdEmulatorAnswers(page, "files/download");
      const uploading = kUploadingToDrive;
      await copyToDriveFolder(page, "Demo Archive.zip");

      const openers = [["1", /^Add$/, "add"], ["1", /^Sync$/, "sync"], ["3", /^Add$/, "add-landscape"], ["3", /^Sync$/, "sync-landscape"]];
      for (const [orientation, opener, shotName] of openers) {
        await page.click(`#rotate button[data-orientation="${orientation}"]`);
        await page.waitForFunction((o) => window.veltLatestSnapshot().device.orientation === Number(o), orientation, { timeout: 15000 });
        await page.locator("#screen .r-Button", { hasText: opener }).first().click();
        const popover = page.locator('#screen [data-role="Popover"]');
        await popover.waitFor({ state: "visible", timeout: 15000 });
        await page.locator("#device").screenshot({ path: path.join(artifacts, `page-ipad-accounts-popover-${shotName}-banner.png`) });
        const boxes = await page.evaluate((message) => {
          const screen = document.getElementById("screen");
          const rect = (el) => { const r = el.getBoundingClientRect(); return { x: r.x, y: r.y, width: r.width, height: r.height }; };
          const label = [...screen.querySelectorAll('[data-role="Label"]')].find((el) => el.textContent.trim() === message);
          const banner = label && label.closest('[data-role="ImageView"]');
          const panel = screen.querySelector('[data-role="Popover"]');
          const arrow = panel && panel.querySelector(".arrow");
          return { banner: banner && rect(banner), panel: panel && rect(panel), arrow: arrow && !arrow.hidden ? rect(arrow) : null };
        }, uploading);
        assert.ok(boxes.banner && boxes.banner.width > 0, "the banner is not drawn");
        const overlaps = (a, b) => a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
        for (const part of ["panel", "arrow"]) {
          if (boxes[part]) assert.ok(!overlaps(boxes[part], boxes.banner), `the popover's ${part} ${JSON.stringify(boxes[part])} lies over the banner ${JSON.stringify(boxes.banner)}`);
        }
        assert.equal(await page.evaluate(bannerButtonBeside, uploading), "Cancel");
        await closePopover(page);
      }
      await page.click('#rotate button[data-orientation="1"]');
      await page.waitForFunction(() => window.veltLatestSnapshot().device.orientation === 1, null, { timeout: 15000 });
      await pressBannerButtonBeside(page, uploading);
      for (const deadline = Date.now() + 15000; (await page.evaluate(bannerButtonBeside, uploading)) === "Cancel";) {
        assert.ok(Date.now() < deadline, "the banner's Cancel did not stop the copy");
        await new Promise((r) => setTimeout(r, 50));
      }
      await releaseEmulatorAnswers(page, "files/download");
    }],
  ],
  "iphone-file-actions": [
    ["the iPhone's copy panel shows the whole picker inside the screen, and Copy Here copies into the folder chosen", async ({ page, velt, artifacts }) => {
      await page.waitForSelector("body[data-ready]");
      await page.locator("#screen .tab").first().click();
      const copy = page.locator('#screen [data-role="ActionSheet"] [data-role="Button"]', { hasText: /^Copy$/ }).first();
      // The list rebuilds its rows just after it appears; a tap on a row it replaced is made again.
      await tapUntil(page, (await rowNamed(page, kFolderFile)).locator(".accessory.detail"), copy);
      await copy.click();
      const picker = page.locator('#screen [data-role="TableViewCell"]', { hasText: "Sky Drive" }).first();
      await picker.waitFor({ state: "visible", timeout: 15000 });
      const here = page.locator("#screen .r-Button", { hasText: /^Copy Here$/ }).first();
      await tapUntil(page, await rowNamed(page, "iPad"), here);
      const screen = await boxOf(page.locator("#screen"));
      // The panel holding the picker: the nearest view around both its bar and its buttons.
      const panel = await boxOf(here.locator('xpath=ancestor::*[.//*[@data-role="NavigationBar"]][1]'));
      inside(panel, screen, "the copy panel");
      for (const [what, locator] of [["Copy Here", here], ["New Folder", page.locator("#screen .r-Button", { hasText: /^New Folder$/ }).first()],
        ["the bar", page.locator('#screen [data-role="NavigationBar"]', { hasText: "iPad" }).last()],
        ["Back", page.locator("#screen .item", { hasText: /^Back$/ }).last()], ["Cancel", page.locator("#screen .item", { hasText: /^Cancel$/ }).last()],
        ["the folder row", page.locator('#screen [data-role="TableViewCell"]', { hasText: "d1" }).last()]]) {
        inside(await boxOf(locator), panel, what);
      }
      // The bar holding Copy Here is opaque: the list under the panel must not show through it.
      const paint = await here.locator("xpath=..").evaluate((el) => ({ image: getComputedStyle(el).backgroundImage, colour: getComputedStyle(el).backgroundColor }));
      assert.ok(paint.image !== "none" || /^rgb\(/.test(paint.colour), `the picker's footer lets the list show through: ${JSON.stringify(paint)}`);
      await page.locator("#device").screenshot({ path: path.join(artifacts, "iphone-file-actions-panel.png") });
      // The list under the panel has a d1 row too: the picker's is drawn last.
      await page.locator('#screen [data-role="TableViewCell"]', { has: page.locator("text=/^d1$/") }).last().click();
      await page.locator('#screen [data-role="TableViewCell"]', { hasText: "f1.txt" }).last().waitFor({ state: "visible", timeout: 15000 });
      await here.click();
      const copied = path.join(velt.home, "Documents", "d1", kFolderFile);
      for (const deadline = Date.now() + 15000; !existsSync(copied) && Date.now() < deadline;) await new Promise((r) => setTimeout(r, 50));
      assert.deepEqual(readFileSync(copied), readFileSync(path.join(velt.home, "Documents", kFolderFile)));
      // The copy closes the panel and says so over the list.
      const done = alertBox(page).filter({ hasText: "File successfully copied" }).last();
      await done.waitFor({ state: "visible", timeout: 15000 });
      await page.locator("#device").screenshot({ path: path.join(artifacts, "iphone-file-actions-copied.png") });
      await pressAlertButton(page, "OK");
      await done.waitFor({ state: "detached", timeout: 15000 });
      await rowNamed(page, kFolderFile);
      assert.equal(await page.locator("#screen .r-Button", { hasText: /^Copy Here$/ }).count(), 0, "the panel stayed open");
    }],
  ],
  "iphone-drive-detail": [
    ["a Google Drive file's sheet deletes the file tapped after another was removed and the list listed again", async ({ page, velt }) => {
      await page.waitForSelector("body[data-ready]");
      await page.locator("#screen .tab", { hasText: "Clouds" }).click();
      const add = page.locator("#screen .item", { hasText: "Add" }).first();
      const addDrive = page.locator('#screen [data-role="ActionSheet"] .r-Button', { hasText: /^\s*Add GoogleDrive\s*$/ }).first();
      await tapUntil(page, add, addDrive);
      const signIn = page.context().waitForEvent("page", { timeout: 15000 });
      await addDrive.click();
      const consent = await signIn;
      await consent.locator("#allow").waitFor({ timeout: 15000 });
      const origin = new URL(consent.url()).origin;
      await consent.locator("#allow").click();
      await consent.getByText("Signed in").waitFor(kSignInLanding);
      await consent.close();
      await listStorageUntilShown(page, "GoogleDrive", "Trio");
      await openFolder(page, "Trio", "c.txt");

      const sheetButton = (title) => page.locator('#screen [data-role="ActionSheet"] [data-role="Button"]', { hasText: new RegExp(`^\\s*${title}\\s*$`) }).first();
      const openSheetOf = async (name) => tapUntil(page, (await rowNamed(page, name)).locator(".accessory.detail"), sheetButton("Delete"));
      // x.txt deleted from its own sheet, the service's answer held back: when it comes, the list is
      // listed again, with b.txt's sheet up.
      emulatorOrigins.set(page, origin);
      await holdEmulatorAnswers(page, "/files/seedtriox");
      await openSheetOf("x.txt");
      await sheetButton("Delete").click();
      const first = alertBox(page).filter({ hasText: "Delete file?" }).last();
      await first.waitFor({ state: "visible", timeout: 15000 });
      await first.locator('[data-role="Button"]', { hasText: /^Delete$/ }).click();
      await first.waitFor({ state: "detached", timeout: 15000 });
      await openSheetOf("b.txt");

      await removeDriveItemElsewhere(page, velt.home, origin, "seedtrioa");
      await releaseEmulatorAnswers(page, "/files/seedtriox");
      await page.locator('#screen [data-role="TableViewCell"]', { hasText: "a.txt" }).first().waitFor({ state: "detached", timeout: 30000 });
      await sheetButton("Delete").click();
      const question = alertBox(page).filter({ hasText: "Delete file?" }).last();
      await question.waitFor({ state: "visible", timeout: 15000 });
      await question.locator('[data-role="Button"]', { hasText: /^Delete$/ }).click();
      await eventually(() => !Object.values(driveItems(velt.home)).some((item) => item.name === "b.txt" && !item.trashed),
        "b.txt gone from the Drive", 15000);
      const items = Object.values(driveItems(velt.home)).filter((item) => !item.trashed && (item.parents || []).includes("seedtrio"));
      assert.deepEqual(items.map((item) => item.name).sort(), ["c.txt"], "the file tapped is gone, the others stay");
      await page.locator('#screen [data-role="TableViewCell"]', { hasText: "b.txt" }).first().waitFor({ state: "detached", timeout: 15000 });
      await rowNamed(page, "c.txt");
    }],
  ],
  iphone: [
    ["the iPhone tab bar switches to Clouds", async ({ page }) => {
      await page.waitForSelector("body[data-ready]");
      const tab = page.locator("#screen .tab", { hasText: "Clouds" });
      await tab.waitFor({ timeout: 15000 });
      await tab.click();
      await page.waitForSelector("#screen .tab.selected:has-text('Clouds')", { timeout: 15000 });
    }],
    ["the iPhone list draws its section title in the band above the first row", async ({ page, artifacts }) => {
      await page.waitForSelector("body[data-ready]");
      await page.locator("#screen .tab").first().click();
      const header = page.locator("#screen .section-header", { hasText: "Local Files" });
      await header.waitFor({ timeout: 15000 });
      const band = await boxOf(header);
      await rowNamed(page, "d1");
      const first = await header.evaluate((el) => ({ y: Math.min(...[...el.parentElement.querySelectorAll('[data-role="TableViewCell"]')].map((c) => c.getBoundingClientRect().y)) }));
      const zoom = Number(await page.locator("#device").evaluate((el) => getComputedStyle(el).zoom));
      assert.ok(band.height >= 20 * zoom, `the title's band is ${band.height} px tall`);
      assert.ok(Math.abs(band.y + band.height - first.y) <= 1, `the first row starts at ${first.y}, right under the title ending at ${band.y + band.height}`);
      await page.locator("#device").screenshot({ path: path.join(artifacts, "iphone-section-title.png") });
    }],
    ["a 2 s hold begun the moment the first tab shows the list opens the rename prompt", async ({ page }) => {
      // From the Clouds tab, the file row appears only with the new list, and the finger goes down on
      // it at once, while the list rebuilds itself just after appearing.
      await page.locator("#screen .tab", { hasText: "Clouds" }).click();
      await page.waitForSelector("#screen .tab.selected:has-text('Clouds')", { timeout: 15000 });
      await page.locator("#screen .tab").first().click();
      const row = page.locator('#screen [data-role="TableViewCell"]', { hasText: kFolderFile }).first();
      await row.waitFor({ state: "visible", timeout: 15000 });
      const box = await row.boundingBox();
      await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
      await page.mouse.down();
      const prompt = page.locator('#screen [data-role="AlertView"]', { has: page.locator("input") });
      try {
        // However long a loaded machine makes the round trip: the prompt comes while the finger is down.
        await prompt.waitFor({ state: "visible", timeout: 15000 });
      } finally {
        await page.mouse.up();
      }
      await prompt.locator('[data-role="Button"]', { hasText: "Cancel" }).click();
      await prompt.waitFor({ state: "detached", timeout: 15000 });
    }],
    ["a second 2 s hold after a cancelled rename prompt at the root opens the prompt again", async ({ page, artifacts }) => {
      await secondHoldAfterCancelledRename(page, artifacts, "iphone");
    }],
    ["the iPhone is upright only: no rotation is offered and a landscape start is refused", async ({ page, binary }) => {
      await page.waitForSelector("body[data-ready]");
      assert.equal(await page.locator("#rotate").isVisible(), false);
      const refused = spawnSync(binary, ["--idiom", "iphone5", "--orientation", "landscape", "--no-browser", "--port", "0", "--home", path.join(tmpdir(), "velt-never-made")], { encoding: "utf8", timeout: 30000 });
      assert.equal(refused.status, 2, refused.stderr);
      assert.match(refused.stderr, /iPhone is used upright only/);
      assert.doesNotMatch(refused.stdout, /http:/);
    }],
    ["folder rows open the next level ten levels deep on the iPhone too", async ({ page }) => {
      await page.locator("#screen .tab").first().click();
      await goTenLevelsDeep(page);
    }],
    ["the New Folder tab makes a folder at the tenth level, which opens nothing, and a file there is renamed", async ({ page }) => {
      await createFolderHere(page, "made-at-ten");
      await tenthLevelFolderTapSaysNothing(page, "Documents", "made-at-ten");
      await renameRow(page, "f10.txt", "ten", "ten.txt");
    }],
    ["the last row of a long folder scrolls whole above the edit toolbar and is ticked", async ({ page, velt, artifacts }) => {
      await lastRowTickedAboveBars(page, velt, artifacts, "iphone", (shown) => tapUntil(page, page.locator("#screen .tab").first(), rowTitled(page, shown)));
    }],
    ["an alert's cause stands on a line of its own on the iPhone, within the box and clear of the bars", async ({ page, velt, artifacts }) => {
      await causeOnALineOfItsOwn(page, velt, artifacts, "iphone", (shown) => tapUntil(page, page.locator("#screen .tab").first(), rowTitled(page, shown)));
    }],
  ],
  "iphone-small": [
    ["3.5-inch iPhone: the last row of a long folder scrolls whole above the edit toolbar and is ticked", async ({ page, velt, artifacts }) => {
      await page.waitForSelector("body[data-ready]");
      await lastRowTickedAboveBars(page, velt, artifacts, "iphone-small", (shown) => tapUntil(page, page.locator("#screen .tab").first(), rowTitled(page, shown)));
    }],
    ["3.5-inch iPhone: an alert's cause stands on a line of its own, within the box and clear of the bars", async ({ page, velt, artifacts }) => {
      await causeOnALineOfItsOwn(page, velt, artifacts, "iphone-small", (shown) => tapUntil(page, page.locator("#screen .tab").first(), rowTitled(page, shown)));
    }],
    ["3.5-inch iPhone: a second 2 s hold after a cancelled rename prompt at the root opens the prompt again", async ({ page, artifacts }) => {
      await secondHoldAfterCancelledRename(page, artifacts, "iphone-small");
    }],
  ],
};
