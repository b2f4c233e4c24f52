#!/usr/bin/env python3
"""Draws the application's images (storage icons, file-type icons, buttons) as PNG files.

Only the standard library is used: the pictures are drawn into an RGBA canvas and written with
zlib and struct, so anyone can regenerate resources/images with a plain Python 3.
Usage: make_images.py [output folder]   (default: resources/images beside this tools folder)
"""
import math
import os
import struct
import sys
import zlib

# A 3x5 pixel font for the short labels on the file-type icons.
GLYPHS = {
    "A": ["010", "101", "111", "101", "101"], "B": ["110", "101", "110", "101", "110"],
    "C": ["011", "100", "100", "100", "011"], "D": ["110", "101", "101", "101", "110"],
    "E": ["111", "100", "110", "100", "111"], "F": ["111", "100", "110", "100", "100"],
    "G": ["011", "100", "101", "101", "011"], "I": ["111", "010", "010", "010", "111"],
    "J": ["001", "001", "001", "101", "010"], "K": ["101", "101", "110", "101", "101"],
    "L": ["100", "100", "100", "100", "111"], "M": ["101", "111", "111", "101", "101"],
    "N": ["110", "101", "101", "101", "101"], "O": ["010", "101", "101", "101", "010"],
    "P": ["110", "101", "110", "100", "100"], "R": ["110", "101", "110", "101", "101"],
    "S": ["011", "100", "010", "001", "110"], "T": ["111", "010", "010", "010", "010"],
    "U": ["101", "101", "101", "101", "111"], "V": ["101", "101", "101", "101", "010"],
    "W": ["101", "101", "111", "111", "101"], "X": ["101", "101", "010", "101", "101"],
    "Y": ["101", "101", "010", "010", "010"], "Z": ["111", "001", "010", "100", "111"],
    "H": ["101", "101", "111", "101", "101"], "Q": ["010", "101", "101", "111", "011"],
    "0": ["111", "101", "101", "101", "111"], "4": ["101", "101", "111", "001", "001"],
    "3": ["110", "001", "010", "001", "110"], "?": ["110", "001", "010", "000", "010"],
}

WHITE = (255, 255, 255, 255)
BLACK = (0, 0, 0, 255)
GRAY = (142, 142, 147, 255)
LIGHT = (229, 229, 234, 255)
BLUE = (0, 122, 255, 255)
DROPBOX_BLUE = (0, 97, 254, 255)
SKY_BLUE = (0, 120, 212, 255)
RED = (215, 40, 40, 255)
GREEN = (52, 168, 83, 255)
YELLOW = (251, 188, 5, 255)
ORANGE = (240, 140, 20, 255)
FOLDER = (90, 160, 230, 255)
FOLDER_TAB = (60, 130, 205, 255)


class Canvas:
    def __init__(self, width, height, background=(0, 0, 0, 0)):
        self.width = width
        self.height = height
        self.pixels = [list(background) for _ in range(width * height)]

    def blend(self, x, y, color, coverage=1.0):
        if not (0 <= x < self.width and 0 <= y < self.height) or coverage <= 0:
            return
        alpha = color[3] / 255.0 * min(coverage, 1.0)
        pixel = self.pixels[y * self.width + x]
        out_alpha = alpha + pixel[3] / 255.0 * (1 - alpha)
        if out_alpha == 0:
            return
        for i in range(3):
            pixel[i] = round((color[i] * alpha + pixel[i] * pixel[3] / 255.0 * (1 - alpha)) / out_alpha)
        pixel[3] = round(out_alpha * 255)

    def fill(self, inside, color, box=None):
        """Fills every pixel whose centre `inside(x, y)` accepts, with 4x4 supersampling at the edges."""
        x0, y0, x1, y1 = box or (0, 0, self.width, self.height)
        for y in range(max(0, int(y0)), min(self.height, int(math.ceil(y1)))):
            for x in range(max(0, int(x0)), min(self.width, int(math.ceil(x1)))):
                hits = sum(inside(x + (i + 0.5) / 4, y + (j + 0.5) / 4) for i in range(4) for j in range(4))
                self.blend(x, y, color, hits / 16.0)

    def rect(self, x, y, w, h, color, radius=0):
        def inside(px, py):
            if not (x <= px <= x + w and y <= py <= y + h):
                return False
            cx = min(max(px, x + radius), x + w - radius)
            cy = min(max(py, y + radius), y + h - radius)
            return (px - cx) ** 2 + (py - cy) ** 2 <= radius ** 2 + 1e-9
        self.fill(inside, color, (x, y, x + w + 1, y + h + 1))

    def circle(self, cx, cy, r, color):
        self.fill(lambda px, py: (px - cx) ** 2 + (py - cy) ** 2 <= r * r, color, (cx - r, cy - r, cx + r + 1, cy + r + 1))

    def ring(self, cx, cy, r, thickness, color):
        inner = r - thickness
        self.fill(lambda px, py: inner * inner <= (px - cx) ** 2 + (py - cy) ** 2 <= r * r, color,
                  (cx - r, cy - r, cx + r + 1, cy + r + 1))

    def polygon(self, points, color):
        def inside(px, py):
            result = False
            j = len(points) - 1
            for i in range(len(points)):
                xi, yi = points[i]
                xj, yj = points[j]
                if (yi > py) != (yj > py) and px < (xj - xi) * (py - yi) / (yj - yi) + xi:
                    result = not result
                j = i
            return result
        xs = [p[0] for p in points]
        ys = [p[1] for p in points]
        self.fill(inside, color, (min(xs), min(ys), max(xs) + 1, max(ys) + 1))

    def line(self, x0, y0, x1, y1, width, color):
        length = math.hypot(x1 - x0, y1 - y0) or 1.0
        nx, ny = -(y1 - y0) / length * width / 2, (x1 - x0) / length * width / 2
        self.polygon([(x0 + nx, y0 + ny), (x1 + nx, y1 + ny), (x1 - nx, y1 - ny), (x0 - nx, y0 - ny)], color)
        self.circle(x0, y0, width / 2, color)
        self.circle(x1, y1, width / 2, color)

    def text(self, label, cx, cy, scale, color):
        width = len(label) * 4 * scale - scale
        left = round(cx - width / 2)
        top = round(cy - 5 * scale / 2)
        for index, char in enumerate(label):
            glyph = GLYPHS[char]
            for row, bits in enumerate(glyph):
                for col, bit in enumerate(bits):
                    if bit == "1":
                        self.rect(left + (index * 4 + col) * scale, top + row * scale, scale - 1e-6, scale - 1e-6, color)

    def png(self):
        raw = bytearray()
        for y in range(self.height):
            raw.append(0)
            for x in range(self.width):
                raw.extend(self.pixels[y * self.width + x])

        def chunk(kind, data):
            body = kind + data
            return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

        header = struct.pack(">IIBBBBB", self.width, self.height, 8, 6, 0, 0, 0)
        return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(bytes(raw), 9))
                + chunk(b"IEND", b""))


def folder(badge=None):
    c = Canvas(44, 44)
    c.rect(4, 9, 16, 8, FOLDER_TAB, radius=2)
    c.rect(4, 12, 36, 24, FOLDER, radius=3)
    if badge:
        badge(c)
    return c


def sync_arrows(c, cx, cy, r, color, thickness=2.5):
    c.ring(cx, cy, r, thickness, color)
    c.polygon([(cx + r - thickness * 2.2, cy - 1), (cx + r + thickness * 1.2, cy - 1), (cx + r - thickness / 2, cy + 4)], color)
    c.polygon([(cx - r - thickness * 1.2, cy + 1), (cx - r + thickness * 2.2, cy + 1), (cx - r + thickness / 2, cy - 4)], color)


def document(label, color):
    c = Canvas(44, 44)
    c.polygon([(8, 3), (28, 3), (36, 11), (36, 41), (8, 41)], (250, 250, 250, 255))
    c.polygon([(28, 3), (36, 11), (28, 11)], LIGHT)
    c.fill(lambda px, py: (8 <= px <= 36 and 3 <= py <= 41 and (px <= 28 or py >= 11 or px - 28 <= py - 3))
           and not (9 <= px <= 35 and 4 <= py <= 40 and (px <= 27.3 or py >= 11.7 or px - 27.3 <= py - 4)), GRAY)
    if label:
        c.rect(5, 22, 34, 12, color, radius=2)
        scale = 2 if len(label) <= 4 else 1
        c.text(label, 22, 28, scale, WHITE)
    return c


def storage(color, draw):
    c = Canvas(44, 44)
    c.rect(2, 2, 40, 40, color, radius=9)
    draw(c)
    return c


def dropbox_mark(c, color=WHITE):
    for dx, dy in ((0, 0), (12, 0), (0, 11), (12, 11)):
        x, y = 10 + dx, 9 + dy
        c.polygon([(x + 5, y), (x + 11, y + 4), (x + 5, y + 8), (x - 1, y + 4)], color)
    c.polygon([(22, 30), (28, 34), (22, 38), (16, 34)], color)


def cloud_mark(c, color=WHITE):
    c.circle(17, 24, 7, color)
    c.circle(25, 20, 9, color)
    c.circle(31, 26, 6, color)
    c.rect(11, 25, 23, 7, color, radius=3)


def drive_mark(c):
    c.polygon([(17, 8), (27, 8), (38, 28), (33, 36)], YELLOW)
    c.polygon([(17, 8), (22, 17), (11, 36), (6, 28)], GREEN)
    c.polygon([(11, 36), (16, 28), (38, 28), (33, 36)], BLUE)


def tablet_mark(c):
    c.rect(12, 6, 20, 32, WHITE, radius=3)
    c.rect(14, 9, 16, 24, GRAY)
    c.circle(22, 35.5, 1.3, GRAY)


# Button plates carry white titles: each colour, gloss included, keeps them at 4.5:1 or better.
BUTTON_GRAY = (96, 96, 102, 255)
BUTTON_BLUE = (0, 88, 200, 255)
BUTTON_RED = (190, 25, 25, 255)


def button(color, width=88, height=36):
    c = Canvas(width, height)
    c.rect(0, 0, width - 1, height - 1, color, radius=6)
    c.rect(2, 2, width - 5, (height - 5) / 2, (255, 255, 255, 30), radius=4)
    return c


def support(size):
    c = Canvas(size, size)
    r = size / 2 - 1
    c.circle(size / 2, size / 2, r, BLUE)
    c.text("?", size / 2 + 0.5, size / 2, max(2, size // 10), WHITE)
    return c


def checkmark(size=37, color=WHITE, thickness=4.5, background=None):
    c = Canvas(size, size)
    if background:
        c.circle(size / 2, size / 2, size / 2 - 1, background)
    c.line(size * 0.25, size * 0.52, size * 0.43, size * 0.70, thickness, color)
    c.line(size * 0.43, size * 0.70, size * 0.76, size * 0.32, thickness, color)
    return c


def back_arrow(width, height, background=None):
    c = Canvas(width, height)
    if background:
        c.polygon([(0, height / 2), (12, 1), (width - 1, 1), (width - 1, height - 2), (12, height - 2)], background)
        c.text("BACK", width / 2 + 5, height / 2, 2, WHITE)
    else:
        c.line(width * 0.65, height * 0.2, width * 0.3, height * 0.5, 3.5, BLUE)
        c.line(width * 0.3, height * 0.5, width * 0.65, height * 0.8, 3.5, BLUE)
    return c


def photo_badge(c):
    c.rect(18, 18, 18, 14, WHITE, radius=2)
    c.circle(23, 22, 2, YELLOW)
    c.polygon([(20, 30), (26, 23), (30, 27), (32, 25), (35, 30)], GREEN)


def album_poster():
    c = Canvas(120, 120, (250, 250, 250, 255))
    c.rect(10, 10, 100, 100, (120, 180, 235, 255), radius=8)
    c.circle(40, 40, 10, YELLOW)
    c.polygon([(15, 100), (50, 55), (70, 80), (85, 65), (105, 100)], GREEN)
    return c


def audio_icon():
    c = document(None, None)
    c.circle(17, 32, 4, ORANGE)
    c.circle(29, 29, 4, ORANGE)
    c.rect(19.5, 14, 2.5, 18, ORANGE)
    c.rect(31.5, 11, 2.5, 18, ORANGE)
    c.polygon([(19.5, 14), (34, 11), (34, 15), (19.5, 18)], ORANGE)
    return c


def video_icon(label, color):
    c = Canvas(44, 44)
    c.rect(3, 8, 38, 28, color, radius=4)
    for x in (6, 13, 20, 27, 34):
        c.rect(x, 10, 4, 3, WHITE)
        c.rect(x, 31, 4, 3, WHITE)
    c.polygon([(18, 15), (28, 22), (18, 29)], WHITE)
    c.text(label, 22, 40.5, 1, color)
    return c


def images():
    made = {
        "ipad_icon.png": storage(GRAY, tablet_mark),
        "dropbox_icon.png": storage(DROPBOX_BLUE, dropbox_mark),
        "dropbox.png": storage(WHITE, lambda c: dropbox_mark(c, DROPBOX_BLUE)),
        "skyDrive.png": storage(SKY_BLUE, cloud_mark),
        "skydrive_icon.png": storage(WHITE, lambda c: cloud_mark(c, SKY_BLUE)),
        "gDrive.png": storage(WHITE, drive_mark),
        "unsync.png": Canvas(30, 30),
        "sync.png": Canvas(30, 30),
        "sync_push.png": Canvas(30, 30),
        "support~ipad.png": support(30),
        "support~iphone.png": support(30),
        "button-red.png": button(BUTTON_RED),
        "grayButtonImage.png": button(BUTTON_GRAY),
        "MoveButton.png": button(BUTTON_BLUE),
        "deleteButton.png": button(BUTTON_RED),
        "albumPoster.png": album_poster(),
        "checkmark.png": checkmark(),
        "checkButton.png": checkmark(26, WHITE, 3, BLUE),
        "whiteCircleImage.png": Canvas(26, 26),
        "folder_classic.png": folder(),
        "sync1_folder.png": folder(lambda c: sync_arrows(c, 22, 24, 7, WHITE)),
        "sub_sync1_02.png": folder(lambda c: (sync_arrows(c, 22, 24, 7, WHITE), c.circle(36, 14, 5, RED))),
        "photo_folder.png": folder(photo_badge),
        "photo_album_sub-folder_02.png": folder(lambda c: (photo_badge(c), c.rect(8, 16, 8, 4, WHITE, radius=1))),
        "back.png": back_arrow(30, 30),
        "navigation_backBtn.png": back_arrow(60, 30, BLUE),
        "blank_classic.png": document(None, None),
        "keynote_classic.png": document("KEY", (50, 110, 220, 255)),
        "tiff_classic.png": document("TIFF", (150, 90, 200, 255)),
        "audio.png": audio_icon(),
        "mov.png": video_icon("MOV", (90, 90, 100, 255)),
        "mp4.png": video_icon("MP4", (40, 40, 60, 255)),
    }
    sync_arrows(made["unsync.png"], 15, 15, 11, GRAY, 3)
    sync_arrows(made["sync.png"], 15, 15, 11, GREEN, 3)
    sync_arrows(made["sync_push.png"], 15, 15, 11, BLUE, 3)
    made["sync_push.png"].polygon([(11, 11), (19, 11), (15, 6)], BLUE)
    made["whiteCircleImage.png"].circle(13, 13, 12, WHITE)
    made["whiteCircleImage.png"].ring(13, 13, 12, 1.5, GRAY)
    labels = {
        "csv": (GREEN, "CSV"), "doc": (BLUE, "DOC"), "docx": (BLUE, "DOCX"), "jpg": (ORANGE, "JPG"),
        "numbers": (GREEN, "NUM"), "pages": (ORANGE, "PAGE"), "pdf": (RED, "PDF"), "png": (ORANGE, "PNG"),
        "ppt": (RED, "PPT"), "pptx": (RED, "PPTX"), "rtf": (GRAY, "RTF"), "txt": (GRAY, "TXT"),
        "xls": (GREEN, "XLS"), "xlsx": (GREEN, "XLSX"), "zip": ((110, 110, 120, 255), "ZIP"),
    }
    for extension, (color, label) in labels.items():
        made[extension + "_classic.png"] = document(label, color)
    return made


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    target = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "..", "resources", "images")
    os.makedirs(target, exist_ok=True)
    for name, canvas in sorted(images().items()):
        with open(os.path.join(target, name), "wb") as out:
            out.write(canvas.png())


if __name__ == "__main__":
    main()
