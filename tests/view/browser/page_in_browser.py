#!/usr/bin/python3
"""hkview's HTML page of the sample BBS in a real browser.

Writes the sample BBS's bulletins (hkranker), the page of them
(hkview --html --bbs) and, for each bulletin, its picture (hkview --png).
For each monospace font the page is rendered by headless Chromium with
only that font, and the screenshot is checked in its pixels:

  * the frame's left and right vertical lines are continuous from the top
    corner to the bottom corner of each bulletin (no gap between rows);
  * every text cell agrees with the picture of the same bulletin: the
    cells that show a character in one show one in the other, in the same
    foreground colour, on the same background colour.

The cells expected are read from the page's own rows (one <div> of <span
class="fN bN"> runs each). Exits 77 (skipped) when Chromium, a font or
Pillow is missing, unless HK_REQUIRE_BROWSER is set (as in CI).

  page_in_browser.py SOURCE_DIR HKRANKER HKVIEW [CHROMIUM]
"""

import html.parser
import os
import shutil
import subprocess
import sys
import tempfile

FONTS = ["DejaVu Sans Mono", "Liberation Mono"]
FONT_LIST = '"DejaVu Sans Mono", "Liberation Mono", monospace'

# The page's fixed geometry in CSS pixels (src/view/render.cpp): body margin,
# the title and the as-of line (24 + 8 each), and per bulletin its heading
# (24 + 8), its rows of 16 and the 32 after them.
MARGIN = 16
ROW = 16
HEADER = 32 + 32
HEADING = 32
BULLETIN_ROWS = 18
AFTER = 32

PC_COLOURS = [
    "#000000", "#0000aa", "#00aa00", "#00aaaa", "#aa0000", "#aa00aa", "#aa5500", "#aaaaaa",
    "#555555", "#5555ff", "#55ff55", "#55ffff", "#ff5555", "#ff55ff", "#ffff55", "#ffffff",
]
PC_RGB = [tuple(int(c[i:i + 2], 16) for i in (1, 3, 5)) for c in PC_COLOURS]
FRAME = 4  # the frame's colour, red
BLOCKS = set("▀▄█▌▐░▒▓")


def skip(message):
    if os.environ.get("HK_REQUIRE_BROWSER"):
        print("FAIL (HK_REQUIRE_BROWSER is set): " + message)
        sys.exit(1)
    print("SKIPPED: " + message)
    sys.exit(77)


try:
    from PIL import Image
except ImportError:
    skip("Pillow (python3-pil) is not installed")


class Rows(html.parser.HTMLParser):
    """The cells of every screen on the page: lists of rows of
    (character, foreground, background)."""

    def __init__(self):
        super().__init__()
        self.screens = []
        self.depth = 0  # <div> depth inside a screen
        self.colours = None
        self.headings = []
        self.in_heading = False

    def handle_starttag(self, tag, attrs):
        attrs = dict(attrs)
        if tag == "h2":
            self.headings.append("")
            self.in_heading = True
        elif tag == "div" and attrs.get("class") == "s":
            self.screens.append([])
            self.depth = 1
        elif tag == "div" and self.depth == 1:
            self.screens[-1].append([])
            self.depth = 2
        elif tag == "span" and self.depth == 2:
            fore, back = 7, 0
            for name in attrs.get("class", "").split():
                if name[0] == "f":
                    fore = int(name[1:])
                elif name[0] == "b":
                    back = int(name[1:])
            self.colours = (fore, back)

    def handle_endtag(self, tag):
        if tag == "h2":
            self.in_heading = False
        elif tag == "div" and self.depth > 0:
            self.depth -= 1
        elif tag == "span":
            self.colours = None

    def handle_data(self, data):
        if self.in_heading:
            self.headings[-1] += data
        if self.depth == 2 and self.colours is not None:
            self.screens[-1][-1].extend((ch, *self.colours) for ch in data)


def cell(screen, r, c):
    row = screen[r] if r < len(screen) else []
    return row[c] if c < len(row) else (" ", 7, 0)


def near(pixel, rgb, tolerance):
    return all(abs(a - b) <= tolerance for a, b in zip(pixel[:3], rgb))


def off_blend(pixel, a, b):
    """How far a pixel is from every blend of colours a and b."""
    d = [y - x for x, y in zip(a, b)]
    length = sum(v * v for v in d)
    t = 0.0 if length == 0 else max(0.0, min(1.0, sum((p - x) * v for p, x, v in zip(pixel, a, d)) / length))
    return max(abs(p - (x + t * v)) for p, x, v in zip(pixel, a, d))


def is_frame(pixel):
    return pixel[0] >= 0x60 and pixel[1] < 0x40 and pixel[2] < 0x40


def run(command, **kwargs):
    done = subprocess.run(command, capture_output=True, **kwargs)
    if done.returncode != 0:
        print("FAIL: %s exited %d\n%s" % (command, done.returncode, done.stderr.decode(errors="replace")))
        sys.exit(1)
    return done


def screenshot(chromium, page, png, height, scratch):
    profile = tempfile.mkdtemp(dir=scratch)
    command = [chromium, "--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
               "--disable-background-networking", "--disable-component-update", "--disable-sync",
               "--hide-scrollbars", "--user-data-dir=" + profile, "--screenshot=" + png,
               "--window-size=840,%d" % height, "file://" + page]
    if os.geteuid() == 0:
        command.insert(1, "--no-sandbox")
    run(command, timeout=120)
    return Image.open(png).convert("RGB")


def frame_columns(screen):
    """The leftmost and rightmost columns of the frame's vertical lines, each
    with the rows of its top and bottom corner."""
    columns = []
    for c in range(80):
        rows = [r for r in range(len(screen)) if cell(screen, r, c)[0] in "┌┐│└┘"]
        if len(rows) >= 3 and cell(screen, rows[0], c)[0] in "┌┐" and cell(screen, rows[-1], c)[0] in "└┘":
            if all(cell(screen, r, c)[0] == "│" for r in rows[1:-1]) and rows == list(range(rows[0], rows[-1] + 1)):
                columns.append((c, rows[0], rows[-1]))
    return columns[0], columns[-1]


def check_font(font, page_html, screens, pictures, chromium, scratch):
    failures = []
    page = os.path.join(scratch, font.replace(" ", "_") + ".html")
    with open(page, "w", encoding="utf-8") as f:
        f.write(page_html.replace(FONT_LIST, '"%s"' % font))
    height = MARGIN + HEADER + len(screens) * (HEADING + BULLETIN_ROWS * ROW + AFTER) + 40
    image = screenshot(chromium, page, page + ".png", height, scratch)

    for k, screen in enumerate(screens):
        name = "%s, bulletin %d" % (font, k + 1)
        top = MARGIN + HEADER + k * (HEADING + BULLETIN_ROWS * ROW + AFTER) + HEADING
        (left, left_top, left_bottom), (right, right_top, right_bottom) = frame_columns(screen)
        # The lines' x: the frame-coloured pixels in the middle of a row
        # where both are plain bars.
        bar_row = max(left_top, right_top) + 1
        y = top + bar_row * ROW + ROW // 2
        reds = [x for x in range(image.width) if is_frame(image.getpixel((x, y)))]
        if not reds:
            failures.append("%s: no frame at y=%d" % (name, y))
            continue
        left_x = [x for x in reds if x < reds[0] + 4]
        right_x = [x for x in reds if x > reds[-1] - 4]
        x_left = sum(left_x) / len(left_x)
        x_right = sum(right_x) / len(right_x)
        width = (x_right - x_left) / (right - left)
        origin = x_left - (left + 0.5) * width
        if abs(origin - MARGIN) > 2 or not 6 <= width <= 14:
            failures.append("%s: cells of %.2f px from x=%.1f, not a screen of 80 cells at %d"
                            % (name, width, origin, MARGIN))
            continue

        # Continuity: every pixel row from the middle of the top corner's
        # cell to the middle of the bottom corner's has the line.
        for column, first, last, x in ((left, left_top, left_bottom, x_left), (right, right_top, right_bottom, x_right)):
            gaps = []
            for y in range(top + first * ROW + ROW // 2 + 1, top + last * ROW + ROW // 2):
                if not any(is_frame(image.getpixel((xx, y))) for xx in range(int(x) - 1, int(x) + 3)):
                    gaps.append(y - top)
            if gaps:
                failures.append("%s: the frame's line in column %d breaks at %d pixel rows, first at row %d + %d px"
                                % (name, column + 1, len(gaps), gaps[0] // ROW + 1, gaps[0] % ROW))

        # The cells against the picture, and against the page's own text.
        picture = pictures[k]
        if picture.size != (640, len(screen) * 16):
            failures.append("%s: the picture is %dx%d, not 640x%d" % (name, *picture.size, len(screen) * 16))
            continue
        wrong = []
        for r in range(len(screen)):
            for c in range(80):
                ch, fore, back = cell(screen, r, c)
                ink = ch != " "
                # The picture: 8x16 pixels a cell, in exactly the 16 colours.
                seen = set(picture.getpixel((8 * c + i, 16 * r + j)) for i in range(8) for j in range(16))
                expected = {PC_RGB[back]} | ({PC_RGB[fore]} if ink else set())
                if not seen <= expected or (ink and PC_RGB[fore] not in seen and fore != back):
                    wrong.append("picture %d,%d %r" % (r + 1, c + 1, ch))
                # The screenshot: the cell without its edges, which a
                # neighbour's glyph or antialiasing may reach.
                x0 = origin + c * width
                y0 = top + r * ROW
                pixels = [image.getpixel((int(x0 + i), y0 + j))
                          for i in range(2, int(width) - 1) for j in range(3, ROW - 3)]
                has_fore = any(near(p, PC_RGB[fore], 48) for p in pixels)
                if ink and fore != back and not has_fore:
                    wrong.append("page %d,%d %r lacks its colour %s" % (r + 1, c + 1, ch, PC_COLOURS[fore]))
                # Every pixel is the background, the foreground or a blend
                # of the two (antialiasing): no colour of another cell.
                stray = [p for p in pixels if off_blend(p, PC_RGB[back], PC_RGB[fore] if ink else PC_RGB[back]) > 40]
                if stray:
                    wrong.append("page %d,%d %r shows %s, not %s on %s" % (r + 1, c + 1, ch, "#%02x%02x%02x" % stray[0],
                                                                         PC_COLOURS[fore], PC_COLOURS[back]))
                if ch not in BLOCKS and not any(near(p, PC_RGB[back], 24) for p in pixels):
                    wrong.append("page %d,%d %r not on %s" % (r + 1, c + 1, ch, PC_COLOURS[back]))
        if wrong:
            failures.append("%s: %d cells disagree, e.g. %s" % (name, len(wrong), "; ".join(wrong[:5])))
    return failures


def main():
    if len(sys.argv) < 4:
        print(__doc__)
        return 2
    source, hkranker, hkview = sys.argv[1:4]
    chromium = sys.argv[4] if len(sys.argv) > 4 and sys.argv[4] else shutil.which("chromium")
    if not chromium or not os.path.exists(chromium):
        skip("Chromium is not installed (Debian package chromium)")
    for font in FONTS:
        matched = subprocess.run(["fc-match", "-f", "%{family}", font], capture_output=True, text=True)
        if font not in matched.stdout:
            skip("the font %s is not installed" % font)

    with tempfile.TemporaryDirectory() as scratch:
        bbs = os.path.join(scratch, "bbs")
        shutil.copytree(os.path.join(source, "sample", "bbs"), bbs)
        environment = dict(os.environ, HK="C:\\HK", HK_DRIVE_C=bbs)
        run([hkranker], env=environment)
        page = os.path.join(scratch, "top10.html")
        run([hkview, "--html", "--bbs", "-o", page], env=environment)
        with open(page, encoding="utf-8") as f:
            page_html = f.read()
        if FONT_LIST not in page_html:
            print("FAIL: the page names no font list to replace")
            return 1
        parser = Rows()
        parser.feed(page_html)
        screens = parser.screens
        if len(screens) != 7 or any(len(s) != BULLETIN_ROWS for s in screens):
            print("FAIL: expected 7 screens of %d rows, got %s" % (BULLETIN_ROWS, [len(s) for s in screens]))
            return 1
        # Each screen's picture: the bulletin file whose title tab (its
        # fourth line, as hkview shows it) is the screen's heading.
        directory = os.path.join(bbs, "hk", "bulletin")
        titled = {}
        for name in sorted(os.listdir(directory)):
            if name.endswith(".ANS"):
                text = run([hkview, "--color=never", os.path.join(directory, name)]).stdout.decode()
                titled[text.split("\n")[3].strip("┌┐ ")] = name
        pictures = []
        for heading in parser.headings:
            if heading not in titled:
                print("FAIL: no bulletin is titled %r" % heading)
                return 1
            png = os.path.join(scratch, titled[heading] + ".png")
            run([hkview, "--png", png, os.path.join(directory, titled[heading])])
            pictures.append(Image.open(png).convert("RGB"))

        failures = []
        for font in FONTS:
            failures += check_font(font, page_html, screens, pictures, chromium, scratch)
    for failure in failures:
        print("FAIL: " + failure)
    if not failures:
        print("the page's frames are continuous and its cells agree with the pictures in %s" % ", ".join(FONTS))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
