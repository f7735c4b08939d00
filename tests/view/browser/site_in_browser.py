#!/usr/bin/python3
"""The BBS's site, as hkview --site publishes it, in a real browser.

Makes a sample BBS with a recorded year of history (hkranker, hk_make_history,
hkstats record, bulletins and charts of every period), publishes the site
(hkview --site --bbs --charts) and checks:

  * every page's links lead to files of the site or anchors on the page,
    every image is a file of the site, no page has a script;
  * in headless Chromium, with each of two monospace fonts alone, at 390
    and at 1280 CSS pixels wide, every board of every page is whole: the
    frame's left and right vertical lines are both on the screen, as far
    apart as 80 cells of the board (not cut at the right edge, not hidden
    by an overflow), seven boards a page;
  * the charts render on the month's page: the bars of the activity chart
    (solid cyan and yellow) are on the screenshot.

Exits 77 (skipped) when Chromium, a font or Pillow is missing, unless
HK_REQUIRE_BROWSER is set (as in CI). The screenshots are kept in
HK_SITE_SHOTS when that names a directory.

  site_in_browser.py SOURCE_DIR HKRANKER HKVIEW HKSTATS HK_MAKE_HISTORY [CHROMIUM]
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile

FONTS = ["DejaVu Sans Mono", "Liberation Mono"]
FONT_LIST = '"DejaVu Sans Mono", "Liberation Mono", monospace'
WIDTHS = [390, 1280]
HEIGHT = 4800
BOARDS = 7
PERIODS = ["week", "month", "year", "all"]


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


def run(command, **kwargs):
    done = subprocess.run(command, capture_output=True, **kwargs)
    if done.returncode != 0:
        print("FAIL: %s exited %d\n%s" % (command, done.returncode, done.stderr.decode(errors="replace")))
        sys.exit(1)
    return done


def screenshot(chromium, page, png, width, scratch):
    profile = tempfile.mkdtemp(dir=scratch)
    command = [chromium, "--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
               "--disable-background-networking", "--disable-component-update", "--disable-sync",
               "--hide-scrollbars", "--user-data-dir=" + profile, "--screenshot=" + png,
               "--window-size=%d,%d" % (width, HEIGHT), "file://" + page]
    if os.geteuid() == 0:
        command.insert(1, "--no-sandbox")
    run(command, timeout=120)
    return Image.open(png).convert("RGB")


def is_frame(pixel):
    # The frames are red (#aa0000); a line of a pixel or less, as on a
    # phone, is antialiased towards black.
    return pixel[0] >= 0x40 and pixel[1] < 0x30 and pixel[2] < 0x30


def boards_on(image):
    """Each board's vertical frame lines: for every run of pixel rows with
    frame pixels, the rows in the middle of it (the bars), each with its
    leftmost and rightmost frame pixel."""
    width, height = image.size
    pixels = image.load()
    rows = []
    for y in range(height):
        reds = [x for x in range(width) if is_frame(pixels[x, y])]
        rows.append((reds[0], reds[-1], len(reds)) if reds else None)
    boards = []
    y = 0
    while y < height:
        if rows[y] is None:
            y += 1
            continue
        start = y
        while y < height and rows[y] is not None:
            y += 1
        if y - start >= 40:  # a board, not a stray pixel row
            boards.append(rows[start:y])
        y += 1
    return boards


def check_board(name, bars, width):
    """The board is whole when, in its middle rows, the bars are two thin
    lines as far apart as the board is wide and both on the screen."""
    middle = bars[len(bars) // 3: 2 * len(bars) // 3]
    failures = []
    lefts = sorted(b[0] for b in middle)
    rights = sorted(b[1] for b in middle)
    left, right = lefts[len(lefts) // 2], rights[len(rights) // 2]
    expected = min(width - 24, 960) * 0.75
    if right - left < expected:
        failures.append("%s: the frame's lines are %d px apart, less than %d: the board is cut" %
                        (name, right - left, expected))
    if right >= width - 1 or left <= 0:
        failures.append("%s: the frame reaches the screen's edge (%d..%d of %d)" % (name, left, right, width))
    wide = [b for b in middle if b[2] > 12]
    if len(wide) > len(middle) // 2:
        failures.append("%s: the middle rows hold more than the two bars of a frame" % name)
    return failures


def solid_block(image, colour, size, tolerance=24):
    """Whether a size x size square of one colour is in the image."""
    width, height = image.size
    pixels = image.load()
    near = lambda p: all(abs(a - b) <= tolerance for a, b in zip(p, colour))
    for y in range(0, height - size, 2):
        for x in range(0, width - size, 2):
            if near(pixels[x, y]) and all(near(pixels[x + i, y + j]) for i in range(size) for j in range(size)):
                return True
    return False


def check_files(site):
    failures = []
    files = set(os.listdir(site))
    pages = sorted(f for f in files if f.endswith(".html"))
    if "index.html" not in pages or len(pages) != 5:
        failures.append("the site's pages are %s, not the index and four periods" % pages)
    for page in pages:
        with open(os.path.join(site, page), encoding="utf-8") as f:
            text = f.read()
        ids = set(re.findall(r'id="([^"]+)"', text))
        for link in re.findall(r'href="([^"]+)"', text):
            if link.startswith("#"):
                if link[1:] not in ids:
                    failures.append("%s: the link %s leads to no anchor" % (page, link))
            elif link not in files:
                failures.append("%s: the link %s leads to no file" % (page, link))
        for image in re.findall(r'<img src="([^"]+)"', text):
            if image not in files:
                failures.append("%s: the image %s is not there" % (page, image))
        if "<script" in text.lower():
            failures.append("%s has a script" % page)
        if '<meta name="viewport"' not in text:
            failures.append("%s has no viewport" % page)
        if text.count('<div class="s">') != BOARDS:
            failures.append("%s has %d boards" % (page, text.count('<div class="s">')))
    with open(os.path.join(site, "month.html"), encoding="utf-8") as f:
        month = f.read()
    for chart in ("month-activity.svg", "month-climb.svg"):
        if '<img src="%s"' % chart not in month:
            failures.append("the month's page does not show %s" % chart)
    return failures


def main():
    if len(sys.argv) < 6:
        print(__doc__)
        return 2
    source, hkranker, hkview, hkstats, make_history = sys.argv[1:6]
    chromium = sys.argv[6] if len(sys.argv) > 6 and sys.argv[6] else shutil.which("chromium")
    if not chromium or not os.path.exists(chromium):
        skip("Chromium is not installed (Debian package chromium)")
    for font in FONTS:
        matched = subprocess.run(["fc-match", "-f", "%{family}", font], capture_output=True, text=True)
        if font not in matched.stdout:
            skip("the font %s is not installed" % font)
    shots = os.environ.get("HK_SITE_SHOTS")

    with tempfile.TemporaryDirectory() as scratch:
        bbs = os.path.join(scratch, "bbs")
        shutil.copytree(os.path.join(source, "sample", "bbs"), bbs)
        history = os.path.join(scratch, "history.sqlite")
        environment = dict(os.environ, HK="C:\\HK", HK_DRIVE_C=bbs, HK_STATS_DB=history, TZ="UTC")
        run([hkranker], env=environment)
        run([make_history, "--db", history, "--days", "400", "--change", "20"], env=environment)
        run([hkstats, "record"], env=environment)
        charts = os.path.join(scratch, "charts")
        os.mkdir(charts)
        for period in PERIODS:
            run([hkstats, "bulletins", "--period", period], env=environment)
            for what in ("activity", "climb"):
                run([hkstats, "chart", "--period", period, "--what", what, "--format", "svg",
                     "-o", os.path.join(charts, "%s-%s.svg" % (period, what))], env=environment)
        www = os.path.join(scratch, "www")
        os.mkdir(www)
        site = os.path.join(www, "site")
        run([hkview, "--site", site, "--bbs", "--charts", charts], env=environment)

        failures = check_files(site)
        for font in FONTS:
            # The site with only this font, its charts beside it.
            copy = os.path.join(scratch, font.replace(" ", "_"))
            shutil.copytree(site, copy)
            for page in ("index.html", "month.html"):
                path = os.path.join(copy, page)
                with open(path, encoding="utf-8") as f:
                    text = f.read()
                if FONT_LIST not in text:
                    failures.append("%s names no font list to replace" % page)
                with open(path, "w", encoding="utf-8") as f:
                    f.write(text.replace(FONT_LIST, '"%s"' % font))
                for width in WIDTHS:
                    name = "%s, %s, %d px" % (page, font, width)
                    png = os.path.join(scratch, "%s-%s-%d.png" % (page, font.replace(" ", "_"), width))
                    image = screenshot(chromium, path, png, width, scratch)
                    if shots and os.path.isdir(shots):
                        shutil.copy(png, shots)
                    boards = boards_on(image)
                    if len(boards) != BOARDS:
                        failures.append("%s: %d boards seen, not %d" % (name, len(boards), BOARDS))
                    for k, bars in enumerate(boards):
                        failures += check_board("%s, board %d" % (name, k + 1), bars, width)
                    if page == "month.html":
                        for colour, what in (((0x55, 0xff, 0xff), "calls"), ((0xff, 0xff, 0x55), "posts")):
                            if not solid_block(image, colour, 5):
                                failures.append("%s: no bar of the %s chart is drawn" % (name, what))
    for failure in failures:
        print("FAIL: " + failure)
    if not failures:
        print("every board of the site is whole at %s px in %s, and the charts render" %
              (" and ".join(map(str, WIDTHS)), ", ".join(FONTS)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
