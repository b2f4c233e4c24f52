#!/usr/bin/env python3
"""Writes "Quick Start Manual.pdf", the short manual placed in the user's Documents at first start.

The PDF is written directly (objects, content streams and the cross-reference table) with the
standard library only, in the built-in Helvetica fonts, so no PDF tool is needed to regenerate it.
Usage: make_manual.py [output file]   (default: resources/Quick Start Manual.pdf)
"""
import os
import sys
import zlib

PAGE_WIDTH, PAGE_HEIGHT = 612, 792
MARGIN = 64
BODY_SIZE = 11
LEADING = 15

MANUAL = [
    ("title", "Velt Files"),
    ("subtitle", "Quick Start Manual"),
    ("para", "Velt Files keeps the files on this device and in your Dropbox, SkyDrive and Google Drive "
             "accounts in one place. This short guide shows the main things you can do."),
    ("head", "1. Browse your storages"),
    ("para", "The local storage, named after your device, lists the files kept in Velt Files itself. "
             "On the iPad choose a storage in the menu on the left; on the iPhone use the first tab for "
             "the device and the Clouds tab for your cloud accounts."),
    ("para", "Tap a folder to open it and the back button to return. Tap a file to preview it; files in "
             "a cloud are downloaded first. The Photos entry of the local storage opens your photo albums. "
             "Use the search bar to find an item in the folder shown."),
    ("head", "2. Link your accounts"),
    ("para", "Open the accounts menu and choose Dropbox, SkyDrive or Google Drive. Your browser opens the "
             "service's sign-in page; after you allow access you return to Velt Files and the account "
             "appears in the storage list. Choose the account again to unlink it. Velt Files keeps only "
             "the access granted to it, never your password."),
    ("head", "3. Copy and move"),
    ("para", "Tap Edit, tick the files and folders you want, then choose Copy or Move and pick a "
             "destination folder in any storage. Copies between clouds travel through the device. "
             "A move removes the originals only after every copy has arrived. The banner at the bottom "
             "shows the progress and lets you cancel."),
    ("para", "For a single file, tap the arrow at the end of its row: you can preview it, send it by "
             "e-mail, get a share link, open it in another app, zip it or delete it."),
    ("head", "4. Rename, delete and new folders"),
    ("para", "Press and hold a row to rename it. Swipe across a row to delete it, or tick several rows in "
             "edit mode and choose Delete. Use New Folder to add a folder to the folder shown."),
    ("head", "5. Zip and unzip"),
    ("para", "In the local storage, tick files or folders in edit mode and choose Zip: an archive named "
             "after the item appears beside it. Tap a .zip file to unpack it into the folder shown. "
             "Entries that would leave the folder are refused and reported."),
    ("head", "6. Keep a folder in sync with Dropbox"),
    ("para", "In Dropbox, tick a folder in edit mode and choose Sync, then pick the local folder that "
             "should hold it. Velt Files downloads the folder and from then on keeps both sides alike: "
             "changes and deletions are carried over in both directions. The badge on the Sync button "
             "counts the folders that changed; tap Sync to bring them up to date. To stop, tick the "
             "local folder and turn Sync off; both copies stay."),
    ("para", "Nothing is thrown away. When a file was changed on both sides since the last sync, the "
             "newer copy keeps the name and the older one is kept beside it as \"name (conflicted copy "
             "date time).ext\" on both sides. A file changed on one side and deleted on the other comes "
             "back with the change. If a sync stops halfway, the next one finishes the work."),
    ("para", "Rename or move a synced folder in Velt Files and it stays synced under its new name. Before "
             "a folder that holds synced folders is deleted, or moved to another storage, Velt Files asks "
             "about their sync first and removes nothing until you answer."),
    ("para", "If a synced folder is no longer on the device (deleted or moved outside Velt Files), you "
             "see \"The synced folder ... is not on this device\". Nothing is sent for it and nothing "
             "makes it again, so its Dropbox folder stays whole. Put the folder back, or turn its sync "
             "off. A folder that comes back is merged with its Dropbox folder: nothing is deleted on "
             "either side, and files deleted meanwhile on one side come back from the other."),
    ("para", "The same holds on Dropbox: if the synced Dropbox folder is deleted, or replaced by a file "
             "of the same name, sync stops for it and says why, and nothing on the device is touched. A "
             "synced folder deleted and made again under the same name, on either side, is a new folder: "
             "the next sync merges it with the other side, so nothing is deleted and what the other "
             "side holds comes back into it."),
    ("para", "Dropbox refuses some names, such as Thumbs.db or a name ending in a space. Such items are "
             "skipped and stay on the device, and once per sync a message lists each name that could "
             "not be stored, with the reason; everything else is synced. Rename the item to sync it. "
             "Dropbox also takes names that differ only by letter case or accents, such as Notes.txt "
             "and notes.txt, for one name: only one of them is synced, and the message names the other."),
    ("head", "Need help?"),
    ("para", "Use the support button to report a problem by e-mail. Thank you for using Velt Files."),
]

STYLES = {
    "title": ("F2", 26, 34),
    "subtitle": ("F1", 15, 30),
    "head": ("F2", 14, 24),
    "para": ("F1", BODY_SIZE, LEADING),
}

# Widths of Helvetica's printable ASCII characters (1/1000 em), enough to wrap lines well.
HELVETICA = [278, 278, 355, 556, 556, 889, 667, 191, 333, 333, 389, 584, 278, 333, 278, 278, 556, 556, 556,
             556, 556, 556, 556, 556, 556, 556, 278, 278, 584, 584, 584, 556, 1015, 667, 667, 722, 722, 667,
             611, 778, 722, 278, 500, 667, 556, 833, 722, 778, 667, 778, 722, 667, 611, 722, 667, 944, 667,
             667, 611, 278, 278, 278, 469, 556, 333, 556, 556, 500, 556, 556, 278, 556, 556, 222, 222, 500,
             222, 833, 556, 556, 556, 556, 333, 500, 278, 556, 500, 722, 500, 500, 500, 334, 260, 334, 584]


def text_width(text, size):
    return sum(HELVETICA[ord(ch) - 32] if 32 <= ord(ch) < 127 else 556 for ch in text) * size / 1000.0


def wrap(text, size, width):
    lines, line = [], ""
    for word in text.split():
        candidate = (line + " " + word).strip()
        if line and text_width(candidate, size) > width:
            lines.append(line)
            line = word
        else:
            line = candidate
    if line:
        lines.append(line)
    return lines


def escape(text):
    return text.replace("\\", "\\\\").replace("(", "\\(").replace(")", "\\)")


def layout():
    """Returns one content stream per page."""
    pages, ops = [], []
    y = PAGE_HEIGHT - MARGIN
    for kind, text in MANUAL:
        font, size, leading = STYLES[kind]
        lines = wrap(text, size, PAGE_WIDTH - 2 * MARGIN)
        needed = leading * len(lines) + (6 if kind == "para" else 0)
        if kind == "head":
            needed += LEADING * 2  # keep a heading with the start of its text
        if y - needed < MARGIN:
            pages.append(ops)
            ops, y = [], PAGE_HEIGHT - MARGIN
        if kind == "head":
            y -= 8
        for line in lines:
            y -= leading
            ops.append("BT /%s %d Tf %d %.1f Td (%s) Tj ET" % (font, size, MARGIN, y, escape(line)))
        if kind == "para":
            y -= 6
    pages.append(ops)
    total = len(pages)
    return ["\n".join(page + ["BT /F1 9 Tf %d %d Td (Velt Files - page %d of %d) Tj ET"
                              % (MARGIN, MARGIN / 2, index + 1, total)])
            for index, page in enumerate(pages)]


def build():
    streams = layout()
    objects = []  # index + 1 is the object number

    def add(body):
        objects.append(body)
        return len(objects)

    catalog = add(None)
    pages_obj = add(None)
    regular = add(b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>")
    bold = add(b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica-Bold /Encoding /WinAnsiEncoding >>")
    info = add(b"<< /Title (Velt Files Quick Start Manual) /Producer (Velt Files) >>")
    kids = []
    for content in streams:
        data = zlib.compress(content.encode("latin-1"), 9)
        stream = add(b"<< /Length %d /Filter /FlateDecode >>\nstream\n" % len(data) + data + b"\nendstream")
        kids.append(add(b"<< /Type /Page /Parent %d 0 R /MediaBox [0 0 %d %d] /Contents %d 0 R "
                        b"/Resources << /Font << /F1 %d 0 R /F2 %d 0 R >> >> >>"
                        % (pages_obj, PAGE_WIDTH, PAGE_HEIGHT, stream, regular, bold)))
    objects[catalog - 1] = b"<< /Type /Catalog /Pages %d 0 R >>" % pages_obj
    objects[pages_obj - 1] = (b"<< /Type /Pages /Kids [" + b" ".join(b"%d 0 R" % k for k in kids)
                              + b"] /Count %d >>" % len(kids))

    out = bytearray(b"%PDF-1.4\n%\xe2\xe3\xcf\xd3\n")
    offsets = []
    for number, body in enumerate(objects, start=1):
        offsets.append(len(out))
        out += b"%d 0 obj\n" % number + body + b"\nendobj\n"
    xref = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objects) + 1)
    for offset in offsets:
        out += b"%010d 00000 n \n" % offset
    out += (b"trailer\n<< /Size %d /Root %d 0 R /Info %d 0 R >>\nstartxref\n%d\n%%%%EOF\n"
            % (len(objects) + 1, catalog, info, xref))
    return bytes(out)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    target = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "..", "resources", "Quick Start Manual.pdf")
    with open(target, "wb") as out:
        out.write(build())


if __name__ == "__main__":
    main()
