#!/usr/bin/env python3
"""Reference generator for the golden bulletin tests.

This is a small, independent model of HKRanker, written from the documented
file formats and bulletin layout of the system, not from the C++ sources.
For each case it writes, into tests/golden/<case>/:

  HK.DAT, USERIDX.DAT, USER.DAT   the BBS files (every byte the program does
                                  not read is a non-zero filler byte)
  args                            the command-line arguments, one per line
  placement                       where the test puts the files: line 1 the
                                  HK environment value ("-" for unset), line 2
                                  the HK.DAT path, line 3 the USER.DAT path,
                                  line 4 the USERIDX.DAT path, line 5 the
                                  bulletin directory prefix
  expected/TOP<code>.<ext>        the 21 bulletins
  expected/stdout                 the bytes of standard output

Run it with `python3 tests/golden/make_golden.py`; it rewrites the case
directories and prints a short summary of each table for inspection.

Choices the team made where the layout leaves room, followed here:
  - counters of 2^31 and more are shown unsigned; the ratio takes value and
    calls both as unsigned 32-bit numbers;
  - a per-call row whose fetched user has calls 0 shows "n/a" in the ratio
    column (right-aligned in 7 columns);
  - both record buffers are cleared to zero before each row's fetch, so a row
    whose fetch is short shows only the bytes actually read;
  - a name column longer than 45 characters is written whole;
  - HK set but empty means HK.DAT in the current directory.

The cases
---------
club   A believable base of 25 users (index records 0..25) on "The Hollyhock
       Garden BBS", SysOp Ann Lee. HK unset, so HK.DAT is read from the
       current directory. The USER.DAT records are in a shuffled order (index
       record k points at a record number unrelated to k) and USER.DAT holds
       one extra, unreferenced record with huge counters that must never
       rank. Index record 0 points at Ann Lee's record.
       - Bob Smith #17, 1234 posts, 100 calls, tops POST (the 12.34 row).
       - POST ties: users 2 and 25 both have 87 posts (2 above 25); users 3,
         7 and 9 share the tenth place with 50 posts, and 3, scanned first,
         keeps it.
       - CALL ties: users 15 and 22 both have 150 calls (15 above 22); users
         5 and 13 share the tenth place with 88 calls and 5 keeps it.
       - Arguments "14" and "/q": user 14 (co-SysOp, top of every table) is
         excluded (no progress line, in no table); "/q" reads as 0 and
         excludes nobody.
       - User 19 "Imported Messages" has 75 posts and 0 calls: ranks in POST
         with the ratio "n/a".
       - DLK: user 22 has 3,000,000,000 kB and user 23 2,147,483,648 kB: both
         at or above 2^31, compared and shown unsigned, with 10-digit values
         and long ratios pushing the row right. DLF ranks the same users by
         file count, in another order.
       - ULF has seven non-zero users: user 10 with 40 files in 8 calls
         (5.00) above user 21 with 40 (tie), user 8 1/3 (0.33), user 11 2/3
         (0.67); rows 8 to 10 are index record 0's user, "Ann Lee #0", value
         0, ratio 0/412 = 0.00. ULK has only four non-zero users.
edge   An edge base of 11 index records. HK is "D:\\BBS" (no trailing
       backslash), so HK.DAT is read from "D:\\BBS\\HK.DAT".
       - bbsName of exactly 40 characters with bytes above 127 (19 centring
         blanks); sysopName of 76 characters (no centring blanks at all).
       - A 41-character name (name column 44, written whole), a 60-character
         name (column 63, longer than 45, written whole), a name with a LF
         byte inside (written as the middle dot 0xFA, one column), a
         name with bytes above 127, an empty name (column " #5"), and a name
         whose length byte covers a zero byte (the name ends there: "Zed").
       - User 7: 4,294,967,295 minutes (ranks above user 3's 2^31) and
         2,432,696,319 calls; 304,087,058 posts / 2,432,696,319 calls lies just
         above a single-precision halfway point next to 0.125: the required
         route (64-bit, then 24-bit significand) gives 0.13, rounding through
         double would give 0.12; its
         minutes ratio is 1.77 (calls unsigned; signed would be negative).
       - User 8: 50,000 kB uploaded in 3 calls: ratio 16666.67 (8 characters,
         pushes the row).
       - User 9: 3,000,000 files downloaded in 23,999,999 calls: the exact
         quotient is above 0.125, but its single-precision value is exactly
         0.125, which prints as 0.12 (ties to even from the float's value).
       - Index record 0 points at the last USER.DAT record, which is cut off
         after 300 bytes: every unfilled slot's fetch is short, the row shows
         the name that was read ("Sysop Zero #0", value 0) and the cleared
         calls, so the ratio is "n/a" (nothing from the previous row leaks).
         The scan never fetches record 0, so the cut does not end the scan.
bare   A fresh installation: HK set but empty (HK.DAT in the current
       directory), empty bbsName and sysopName, empty userDataDir and
       bulletinDir (user files and bulletins in the current directory), and
       USERIDX.DAT holding only record 0. The scan shows "Users read: 1" once,
       every table stays empty, and every row of every bulletin is index
       record 0's user "New SysOp #0" with value 0 and ratio 0/1 = 0.00.
       Line 1 is 39 blanks only, line 2 is 36 blanks and "SysOp: ".
hostile  Names chosen to act on the callers' terminals, on "Neon Alley", whose
       SysOp coloured both names in HK.DAT (ANSI in the BBS name, Avatar in
       the SysOp's: written as they are, centred by their byte counts). HK
       unset. Each user name holds one attack, and every byte of it that a
       terminal or an Avatar decoder acts upon is written as 0xFA:
       - 1 "Eve" and DOS's ANSI key remapping ESC[0;68;"dir";13p (F10 types
         "dir" and Enter); 2 ESC[2J ESC[H (screen clear, cursor home);
       - 3 Avatar ^V^A 0x4F (a colour) and ^V^H 1 1 (cursor to the top left:
         the ^H is BS, replaced too); 4 Avatar ^Y 0xDB 0x50 (80 blocks);
       - 5 CR LF; 6 ^Z (DOS's end of text, where hkview stopped reading);
         7 ^L (Avatar's screen clear); 8 BEL, BS, TAB; 9 SO, SI, ENQ, CAN;
         10 XOFF, XON, VT, DEL;
       - 11 the pictographs 0x01-0x04, 0x06, 0x10, 0x12, 0x14, 0x15, 0x17,
         0x1C-0x1F and the letters 0x94, 0x9B, 0xE1, written as they are;
         12 "Plain Pat".
       POST ranks users 1 to 10, CALL and TIME put 11 and 12 first; every
       row keeps the columns of a plain name of its length.

What was checked by hand against the documented layout (after generating)
-------------------------------------------------------------------------
  - club/expected/TOPPOST.ASC read with cat: centring of "The Hollyhock
    Garden BBS" (27 blanks) and "SysOp: Ann Lee" (32 blanks), the title tab
    (line 4 is 23 columns, line 5 has 21 '-' under the title, then "'", 55 '-'
    and '.'), the heading columns, every row's columns (rank 4-5, name 9-46,
    value 48-53, ratio 63-69, closing bar 79), the ties (2 above 25, 3 in
    tenth place), the n/a row of user 19, the footer.
  - club POST row 1 (Bob Smith #17): 81 bytes in .ASC, 122 in .ANS, 96 in
    .AVT, and its bytes piece by piece against the worked example
    (B3 20 20, ESC[0;1;34m, " 1   ", ESC[0;36m, 39 bytes, ESC[0;1;37m,
    "  1234" + 9 blanks, ESC[0;1;33m, "  12.34" + 9 blanks, ESC[0;31m,
    B3 0D 0A; Avatar 16 01 01 / 03 / 0F / 0E / 04).
  - club SysOp line in .ANS and .AVT: 32 blanks, ESC[0;34m / 16 01 01,
    "SysOp: ", ESC[0;1;34m / 16 01 09, "Ann Lee", 0D 0A 0D 0A.
  - Length differences: every .ANS is 523 bytes longer than its .ASC (433
    for CALL), every .AVT 192 longer (162 for CALL), in all three cases
    (the edge case's LF inside a name adds the same CR to all three).
  - File endings: .AVT ends 16 01 04 C4 D9 0D 0A, .ANS ends ESC "[0;31m"
    C4 D9 0D 0A, .ASC ends "-'" CR LF; the first ESC / 16 of each colour
    file stands right after line 1's centring blanks.
  - club TOPCALL.ASC: no ratio column, value in columns 64-69, 15 above 22,
    user 5 holds rank 10 over user 13 (both 88).
  - club TOPDLK.ASC: 3000000000 above 2147483648, the rows wider than 79
    columns by the excess of the value and ratio.
  - club TOPULF.ASC: 5.00, 0.33, 0.67, 10 above 21, then "Ann Lee #0", 0,
    0.00; TOPULK.ASC: four users, then six "Ann Lee #0" rows.
  - edge TOPPOST.ASC: bbsName at column 20 with its bytes above 127 as they
    are, sysopName line starting "SysOp: " in column 1, the 44- and
    63-character name columns pushing their rows, the CR LF inside "Line" /
    "Breaker #2", the " #5" name column starting in column 9, "Zed #6",
    user 7's 0.13, "Sysop Zero #0" rows with n/a.
  - edge TOPULK.ASC 16666.67 (8 columns, row one wider), TOPDLF.ASC 0.12 for
    user 9, TOPTIME.ASC 4294967295 above 2147483648 and 1.77 for user 7.
  - Every stdout: "\\rUsers read: n" for every n not excluded up to the
    first short fetch, then CR LF "Writing TOPPOST.*, ... TOPULK.*." CR LF.
  - Ratios that exercise the rounding: club TIME 7777/88 is exactly 88.375
    and prints 88.38 (halfway, to even); edge TIME 2147483648/21 is
    102261126.09..., whose single-precision value 102261128 prints as
    102261128.00; edge POST 0.13 and DLF 0.12 as noted above.
  - The zero-filler rule: no zero byte in any unread byte of HK.DAT,
    USERIDX.DAT or USER.DAT (checked with a throwaway script).
  - hostile TOPPOST.ASC and TOPCALL.AVT with cat -A: every row 79 columns,
    0xFA in place of each ESC, ^V, ^Y, ^Z, ^L, CR, LF, BEL, BS, TAB, SO, SI,
    ENQ, CAN, XON, XOFF, VT and DEL of a name; the pictographs of user 11 as
    they are; lines 1 and 2 with the SysOp's own ESC and ^V commands.
  - The length, ending, first-mark and strip properties are also asserted by
    self_check below for every generated bulletin.
  - Ratio helper spot checks: 40/8 -> 5.00, 1/3 -> 0.33, 2/3 -> 0.67,
    1234/100 -> 12.34, and the halfway examples 0.125 -> 0.12, 0.375 -> 0.38
    (asserted at import below).
"""

from fractions import Fraction
import os
import random
import re
import shutil
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))

# ---------------------------------------------------------------------------
# The per-call ratio.


def round_to_significand(q: Fraction, bits: int) -> Fraction:
    """Round a positive rational to `bits` significant bits, ties to even."""
    if q == 0:
        return q
    assert q > 0
    e = q.numerator.bit_length() - q.denominator.bit_length()
    # Make 2^e <= q < 2^(e+1).
    if q < Fraction(2) ** e:
        e -= 1
    elif q >= Fraction(2) ** (e + 1):
        e += 1
    assert Fraction(2) ** e <= q < Fraction(2) ** (e + 1)
    scale = Fraction(2) ** (bits - 1 - e)
    return Fraction(round(q * scale)) / scale  # round() on Fraction: ties to even


def two_decimals(x: Fraction) -> str:
    """printf "%4.2f" of a non-negative exact value, halfway cases to even."""
    hundredths = round(x * 100)  # ties to even
    text = "%d.%02d" % (hundredths // 100, hundredths % 100)
    return text.rjust(4)


def ratio_text(value: int, calls: int) -> str:
    """The ratio column's text before the 7-column alignment."""
    if calls == 0:
        return "n/a"
    q = Fraction(value, calls)          # value and calls both unsigned 32-bit
    q = round_to_significand(q, 64)     # extended-precision quotient
    q = round_to_significand(q, 24)     # to single precision
    return two_decimals(q)


def ratio_via_double(value: int, calls: int) -> str:
    """The text a computation through double would give (for the notes only)."""
    q = round_to_significand(Fraction(value, calls), 53)
    return two_decimals(round_to_significand(q, 24))


assert ratio_text(40, 8) == "5.00"
assert ratio_text(1, 3) == "0.33"
assert ratio_text(2, 3) == "0.67"
assert ratio_text(1234, 100) == "12.34"
assert ratio_text(1, 8) == "0.12"
assert ratio_text(3, 8) == "0.38"
assert ratio_text(0, 5) == "0.00"

# ---------------------------------------------------------------------------
# Categories and the bulletin template.

# code, title, counter field, per-call, heading text, progress text, row layout
CATEGORIES = [
    ("POST", " Top Ten BBS Posters ", "posts", True,
     " " * 10 + "# Posts" + " " * 8 + "Per Call" + " " * 9, "\nWriting TOPPOST.*, ", "posts"),
    ("CALL", " Top Ten BBS Callers ", "calls", False,
     " " * 26 + "# Calls" + " " * 9, "TOPCALL.*, ", "calls"),
    ("TIME", " Top Ten BBS Time Users ", "minutesUsed", True,
     " " * 11 + "Time Used (mins)" + " " * 2 + "Per Call" + " " * 5, "TOPTIME.*, ", "time"),
    ("DLF", " Top Ten BBS Downloaders (# Files) ", "downloadFiles", True,
     " " * 16 + "# Downloads" + " " * 2 + "Per Call" + " " * 5, "TOPDLF.*, ", "transfer"),
    ("DLK", " Top Ten BBS Downloaders (# Kb) ", "downloadKb", True,
     " " * 16 + "# Kilobytes" + " " * 2 + "Per Call" + " " * 5, "TOPDLK.*, ", "transfer"),
    ("ULF", " Top Ten BBS Uploaders (# Files) ", "uploadFiles", True,
     " " * 18 + "# Uploads" + " " * 2 + "Per Call" + " " * 5, "TOPULF.*, ", "transfer"),
    ("ULK", " Top Ten BBS Uploaders (# Kb) ", "uploadKb", True,
     " " * 16 + "# Kilobytes" + " " * 2 + "Per Call" + " " * 5, "TOPULK.*.\n", "transfer"),
]
for _c in CATEGORIES:
    assert len(_c[4]) == 42, _c[0]

# Box glyphs: plain ASCII, then the code-page-437 byte of both colour files.
GLYPHS = {
    "topLeft": (b".", b"\xda"),
    "topRight": (b".", b"\xbf"),
    "bottomLeft": (b"'", b"\xc0"),
    "bottomRight": (b"'", b"\xd9"),
    "vertical": (b"|", b"\xb3"),
    "horizontal": (b"-", b"\xc4"),
    "upperHalf": (b"-", b"\xdf"),
}

# Colour marks: ANSI code (after ESC), Avatar attribute (after 16 01).
MARKS = {
    "bbsName": ("[0;1;37m", 0x0F),
    "sysopLabel": ("[0;34m", 0x01),
    "sysopName": ("[0;1;34m", 0x09),
    "frame": ("[0;31m", 0x04),
    "title": ("[0;1;44;37m", 0x1F),
    "tabUnderline": ("[0;1;34m", 0x09),
    "heading": ("[0;1;37m", 0x0F),
    "rule": ("[0;34m", 0x01),
    "rank": ("[0;1;34m", 0x01),
    "userName": ("[0;36m", 0x03),
    "value": ("[0;1;37m", 0x0F),
    "ratio": ("[0;1;33m", 0x0E),
    "credit": ("[0;1;31m", 0x0C),
}

RENDITIONS = ("ASC", "ANS", "AVT")


def T(text):
    """Literal text or field contents (bytes or ASCII str)."""
    return ("t", text if isinstance(text, bytes) else text.encode("ascii"))


def G(name, count=1):
    return ("g", name, count)


def M(name):
    return ("m", name)


def render(elements, rendition):
    out = bytearray()
    for e in elements:
        if e[0] == "t":
            out += e[1]
        elif e[0] == "g":
            plain, cp437 = GLYPHS[e[1]]
            out += (plain if rendition == "ASC" else cp437) * e[2]
        else:
            ansi, attribute = MARKS[e[1]]
            if rendition == "ANS":
                out += b"\x1b" + ansi.encode("ascii")
            elif rendition == "AVT":
                out += bytes([0x16, 0x01, attribute])
    return bytes(out)


def centring(width_left: int) -> bytes:
    n = int(width_left / 2)  # halved toward zero
    return b" " * max(n, 0)


def row_elements(layout, rank, name_column, value, ratio):
    e = [G("vertical"), T("  "), M("rank"), T("%2d" % rank), T("   "),
         M("userName"), T(name_column.ljust(38, b" "))]
    value_text = "%6d" % value
    if layout == "posts":
        e += [T(" "), M("value"), T(value_text), T(" " * 9),
              M("ratio"), T(ratio.rjust(7)), T(" " * 9)]
    elif layout == "calls":
        e += [T(" " * 17), M("value"), T(value_text), T(" " * 9)]
    elif layout == "time":
        e += [T(" " * 4), M("value"), T(value_text), T(" " * 10),
              M("ratio"), T(ratio.rjust(7)), T(" " * 5)]
    else:  # transfer
        e += [T(" " * 11), M("value"), T(value_text), T(" " * 3),
              M("ratio"), T(ratio.rjust(7)), T(" " * 5)]
    e += [M("frame"), G("vertical"), T("\n")]
    return e


# The bytes of a user name that a caller's terminal or an Avatar decoder acts
# upon, each written as the code page's middle dot 0xFA (one column, so the
# columns stay): NUL, ENQ, BEL, BS, TAB, LF, VT, FF, CR, SO, SI, DC1 (XON),
# DC3 (XOFF), ^V, CAN, ^Y, ^Z, ESC and DEL. Every other byte, the pictographs
# of 0x01-0x04, 0x06, 0x10, 0x12, 0x14, 0x15, 0x17, 0x1C-0x1F and the bytes
# from 0x80 up included, is written as it is. The BBS's and SysOp's names are
# written as they are, whatever they hold.
ACTED_UPON = frozenset(b"\x00\x05\x07\x08\x09\x0a\x0b\x0c\x0d\x0e\x0f"
                       b"\x11\x13\x16\x18\x19\x1a\x1b\x7f")
NAME_SUBSTITUTE = 0xFA


def caller_safe(name: bytes) -> bytes:
    return bytes(NAME_SUBSTITUTE if b in ACTED_UPON else b for b in name)


assert caller_safe(b"E\x1b[0;68;\"dir\";13p\x01\x9b") == b"E\xfa[0;68;\"dir\";13p\x01\x9b"


def bulletin(category, config, table, fetch):
    """The template elements of one bulletin (all 18 lines)."""
    code, title, _, per_call, heading, _, layout = category
    bbs, sysop = config["bbsName"], config["sysopName"]
    L = len(title)
    e = []
    e += [T(centring(79 - len(bbs))), M("bbsName"), T(bbs), T("\n")]
    e += [T(centring(79 - len(sysop) - 7)), M("sysopLabel"), T("SysOp: "),
          M("sysopName"), T(sysop), T("\n")]
    e += [T("\n")]
    e += [M("frame"), G("topLeft"), M("title"), T(title), M("frame"), G("topRight"), T("\n")]
    e += [G("vertical"), M("tabUnderline"), G("upperHalf", L), M("frame"),
          G("bottomLeft"), G("horizontal", max(76 - L, 0)), G("topRight"), T("\n")]
    e += [G("vertical"), M("heading"), T(" Rank  Name"), T(" " * 24), T(heading),
          M("frame"), G("vertical"), T("\n")]
    e += [G("vertical"), M("rule"), G("horizontal", 77), M("frame"), G("vertical"), T("\n")]
    for k in range(10):
        value, index = table[k]
        name, calls = fetch(index)
        name_column = caller_safe(name) + b" #" + str(index).encode("ascii")
        ratio = ratio_text(value, calls) if per_call else None
        e += row_elements(layout, k + 1, name_column, value, ratio)
    e += [G("bottomLeft"), G("horizontal", 44), M("credit"),
          T(" HKRanker v1.00 by Quillfeather "), M("frame"), G("horizontal"),
          G("bottomRight"), T("\n")]
    return e


def text_mode(data: bytes) -> bytes:
    return data.replace(b"\n", b"\r\n")


# ---------------------------------------------------------------------------
# The BBS files.

COUNTERS = ("posts", "uploadFiles", "downloadFiles", "uploadKb", "downloadKb",
            "minutesUsed", "calls")
COUNTER_OFFSETS = {"posts": 411, "uploadFiles": 415, "downloadFiles": 419,
                   "uploadKb": 423, "downloadKb": 427, "minutesUsed": 439,
                   "calls": 443}


def filler(rng, n):
    return bytearray(rng.randint(1, 255) for _ in range(n))


def put_string(record, offset, text: bytes):
    record[offset] = len(text)
    record[offset + 1:offset + 1 + len(text)] = text


def config_record(rng, cfg):
    r = filler(rng, 6141)
    put_string(r, 2, cfg["bbsName"])
    put_string(r, 43, cfg["sysopName"])
    put_string(r, 4224, cfg["userDataDir"])
    put_string(r, 4428, cfg["bulletinDir"])
    return bytes(r)


def user_record(rng, name: bytes, counters):
    """`name` is stored as it is (it may hold a zero byte, counted by the
    length byte)."""
    r = filler(rng, 768)
    put_string(r, 36, name)
    for field in COUNTERS:
        struct.pack_into("<I", r, COUNTER_OFFSETS[field], counters.get(field, 0))
    return bytes(r)


def index_record(rng, record_number):
    r = filler(rng, 90)
    struct.pack_into("<H", r, 72, record_number)
    return bytes(r)


def decode_name(stored: bytes) -> bytes:
    return stored.split(b"\0", 1)[0]


# ---------------------------------------------------------------------------
# The model of a run.


def parse_argument(arg: str) -> int:
    b = arg.encode("latin-1")
    i = 0
    while i < len(b) and b[i] in b" \t\n\v\f\r":
        i += 1
    negative = False
    if i < len(b) and b[i] in b"+-":
        negative = b[i:i + 1] == b"-"
        i += 1
    v = 0
    while i < len(b) and 48 <= b[i] <= 57:
        v = (v * 10 + b[i] - 48) & 0xFFFFFFFF
        i += 1
    if negative:
        v = (-v) & 0xFFFFFFFF
    return v - (1 << 32) if v >= 1 << 31 else v


class UserFiles:
    def __init__(self, index_bytes, user_bytes):
        self.index = index_bytes
        self.users = user_bytes

    def fetch(self, n):
        """Both buffers cleared, then filled with what the reads deliver.
        Gives (complete, index buffer, user buffer)."""
        ib = bytearray(90)
        ub = bytearray(768)
        got = self.index[n * 90:n * 90 + 90] if n >= 0 else b""
        ib[:len(got)] = got
        if len(got) < 90:
            return False, ib, ub
        r = struct.unpack_from("<H", ib, 72)[0]
        got = self.users[r * 768:r * 768 + 768]
        ub[:len(got)] = got
        return len(got) == 768, ib, ub


def name_of(ub):
    n = ub[36]
    return decode_name(bytes(ub[37:37 + n]))


def counter_of(ub, field):
    return struct.unpack_from("<I", ub, COUNTER_OFFSETS[field])[0]


def run(cfg, files: UserFiles, args):
    """Gives (stdout bytes, {file name: bytes}, tables)."""
    out = b""
    excluded = {parse_argument(a) for a in args}
    tables = [[(0, 0)] * 11 for _ in CATEGORIES]
    n = 1
    while True:
        if n not in excluded:
            out += b"\rUsers read: %d" % n
            ok, _, ub = files.fetch(n)
            if not ok:
                break
            for c, category in enumerate(CATEGORIES):
                t = tables[c]
                t[10] = (counter_of(ub, category[2]), n)
                for k in range(10, 0, -1):
                    if t[k][0] > t[k - 1][0]:
                        t[k], t[k - 1] = t[k - 1], t[k]
        n += 1

    def fetch(index):
        _, _, ub = files.fetch(index)
        return name_of(ub), counter_of(ub, "calls")

    outputs = {}
    for c, category in enumerate(CATEGORIES):
        elements = bulletin(category, cfg, tables[c], fetch)
        for rendition in RENDITIONS:
            outputs["TOP%s.%s" % (category[0], rendition)] = text_mode(render(elements, rendition))
        out += category[5].encode("ascii")
    return text_mode(out), outputs, tables


# ---------------------------------------------------------------------------
# The cases.


def U(name, **counters):
    return (name if isinstance(name, bytes) else name.encode("latin-1"), counters)


def case_club():
    cfg = {"bbsName": b"The Hollyhock Garden BBS", "sysopName": b"Ann Lee",
           "userDataDir": b"C:\\HK\\DATA\\", "bulletinDir": b"C:\\HK\\BULLETIN\\"}
    users = [  # index record k holds users[k]
        U("Ann Lee", posts=2210, calls=412, minutesUsed=30210, downloadFiles=17,
          downloadKb=4096, uploadFiles=6, uploadKb=2200),
        U("Carol Danvers", posts=310, calls=86, minutesUsed=5120, downloadFiles=41, downloadKb=6130),
        U("Dave Miller", posts=87, calls=230, minutesUsed=9800, downloadFiles=120,
          downloadKb=20480, uploadFiles=12, uploadKb=3400),
        U("Erin O'Brien", posts=50, calls=61, minutesUsed=2010, downloadFiles=8, downloadKb=900),
        U("Frank Castle", posts=5, calls=12, minutesUsed=340, downloadFiles=1, downloadKb=900),
        U("Grace Hopper", posts=640, calls=88, minutesUsed=7777, downloadFiles=64,
          downloadKb=8192, uploadFiles=3, uploadKb=1536),
        U("Hank Pym", calls=3, minutesUsed=45),
        U("Irene Adler", posts=50, calls=40, minutesUsed=1200, downloadFiles=15, downloadKb=2250),
        U("Jack Torrance", posts=1, calls=3, minutesUsed=31, downloadFiles=2, downloadKb=310,
          uploadFiles=1),
        U("Kim Possible", posts=50, calls=125, minutesUsed=4100, downloadFiles=33, downloadKb=5000),
        U("Leo Tolstoy", posts=40, calls=8, minutesUsed=600, downloadFiles=4, downloadKb=640,
          uploadFiles=40),
        U("Mona Lisa", posts=2, calls=3, minutesUsed=90, downloadFiles=3, downloadKb=120,
          uploadFiles=2),
        U("Ned Flanders", posts=99, calls=300, minutesUsed=12000, downloadFiles=210, downloadKb=30100),
        U("Olga Petrova", posts=12, calls=88, minutesUsed=2600, downloadFiles=19, downloadKb=2900),
        U("Mike Wazowski", posts=5000, calls=900, minutesUsed=99999, downloadFiles=800,
          downloadKb=3500000000, uploadFiles=90, uploadKb=50000),
        U("Pat Garrett", posts=18, calls=150, minutesUsed=3300, downloadFiles=25, downloadKb=3100),
        U("Quincy Jones", posts=7, calls=85, minutesUsed=2900, downloadFiles=11, downloadKb=1700),
        U("Bob Smith", posts=1234, calls=100, minutesUsed=8800, downloadFiles=77, downloadKb=9999),
        U("Rita Skeeter", posts=505, calls=145, minutesUsed=6500, downloadFiles=28, downloadKb=4400),
        U("Imported Messages", posts=75),
        U("Sam Spade", posts=3, calls=80, minutesUsed=1900, downloadFiles=9, downloadKb=1400),
        U("Tina Turner", posts=22, calls=181, minutesUsed=5300, downloadFiles=46,
          downloadKb=7000, uploadFiles=40, uploadKb=91000),
        U("Ulysses Grant", posts=9, calls=150, minutesUsed=4400, downloadFiles=300,
          downloadKb=3000000000),
        U("Vera Wang", posts=30, calls=64, minutesUsed=3000, downloadFiles=52,
          downloadKb=2147483648),
        U("Walt Kowalski", posts=64, calls=110, minutesUsed=6100, downloadFiles=13,
          downloadKb=2000, uploadFiles=7, uploadKb=800),
        U("Xena Warrior", posts=87, calls=87, minutesUsed=3999, downloadFiles=14, downloadKb=2100),
    ]
    # Where each index record's user lies in USER.DAT (a shuffle), and one
    # extra record no index points to.
    record_numbers = [9, 3, 21, 0, 14, 6, 25, 1, 18, 11, 2, 23, 7, 16, 20, 5,
                      12, 24, 4, 17, 10, 26, 8, 19, 13, 22]
    orphan = U("Deleted User", posts=99999, calls=1, minutesUsed=99999, downloadFiles=9999,
               downloadKb=99999, uploadFiles=9999, uploadKb=99999)
    return cfg, users, record_numbers, {15: orphan}, 0, ["14", "/q"], None


def case_edge():
    bbs = b"\xb0\xb1\xb2 Caf\x82 M\x81nchen \x84 Nordlicht \x8e \xb2\xb1\xb0"
    bbs = bbs + b"=" * (40 - len(bbs))
    sysop = (b"Maximiliane Konstanze Adelgunde von und zu Hohenzollern-"
             b"Sigmaringen-Weilburg")
    assert len(bbs) == 40 and len(sysop) >= 75, (len(bbs), len(sysop))
    cfg = {"bbsName": bbs, "sysopName": sysop,
           "userDataDir": b"D:\\BBS\\USERS\\", "bulletinDir": b"D:\\BBS\\TXT\\"}
    long41 = b"Bartholomew Fitzgerald Montgomery-Ashcroft"[:41]
    long60 = b"Her Serene Highness Princess Anastasia of the Hollyhock Marches"[:60]
    assert len(long41) == 41 and len(long60) == 60
    users = [
        U("Sysop Zero", posts=1, calls=1),  # its record is cut short below
        U(long41, posts=120, calls=40, minutesUsed=500, downloadFiles=3, downloadKb=300),
        U(b"Line\nBreaker", posts=80, calls=7, minutesUsed=70, uploadFiles=2, uploadKb=100),
        U(b"J\x94rg M\x81ller \x9b\xe1", posts=60, calls=21, minutesUsed=2147483648),
        U(long60, posts=40, calls=9, downloadFiles=4, downloadKb=1000),
        U(b"", posts=30, calls=2, minutesUsed=12),
        U(b"Zed\0Ghost", posts=25, calls=5, uploadFiles=1, uploadKb=10),
        U("Bigcounter", posts=304087058, calls=2432696319, minutesUsed=4294967295),
        U("Upload Hero", posts=2, calls=3, uploadFiles=90, uploadKb=50000),
        U("Leecher", calls=23999999, downloadFiles=3000000, downloadKb=25000000),
        U("Last User", posts=1, calls=1, minutesUsed=1),
    ]
    # users[k] at record k + 1; index record 0's user at the end, cut short.
    record_numbers = [11] + list(range(1, 11))
    placed = {}
    return cfg, users, record_numbers, placed, 300, [], "D:\\BBS"


def case_bare():
    cfg = {"bbsName": b"", "sysopName": b"", "userDataDir": b"", "bulletinDir": b""}
    users = [U("New SysOp", posts=4, calls=1, minutesUsed=20)]
    return cfg, users, [0], {}, 0, [], ""


def case_hostile():
    # The SysOp coloured the BBS's own names on purpose: they stay as they are.
    cfg = {"bbsName": b"\x1b[1;35mNeon\x1b[1;36m Alley", "sysopName": b"\x16\x01\x1eRoot\x16\x01\x1f Beer",
           "userDataDir": b"C:\\BBS\\", "bulletinDir": b"C:\\BBS\\BULL\\"}
    users = [  # index record k holds users[k]
        U("Root Beer", posts=1, calls=1, minutesUsed=1),
        # DOS's ANSI driver: F10 becomes "dir" and Enter.
        U(b"Eve\x1b[0;68;\"dir\";13p", posts=900, calls=30, minutesUsed=400, downloadFiles=9,
          downloadKb=900, uploadFiles=9, uploadKb=900),
        # Clear the screen, home the cursor.
        U(b"\x1b[2J\x1b[HMallory", posts=800, calls=29, minutesUsed=390, downloadFiles=8,
          downloadKb=800, uploadFiles=8, uploadKb=800),
        # Avatar: a colour of its own, then the cursor to row 1, column 1.
        U(b"Avi\x16\x01\x4f\x16\x08\x01\x01", posts=700, calls=28, minutesUsed=380,
          downloadFiles=7, downloadKb=700, uploadFiles=7, uploadKb=700),
        # Avatar: a full block 80 times.
        U(b"Rep\x19\xdb\x50eat", posts=600, calls=27, minutesUsed=370, downloadFiles=6,
          downloadKb=600, uploadFiles=6, uploadKb=600),
        U(b"Carl\r\nReturn", posts=500, calls=26, minutesUsed=360, downloadFiles=5,
          downloadKb=500, uploadFiles=5, uploadKb=500),
        # DOS's end of text.
        U(b"Zoe\x1aHidden", posts=400, calls=25, minutesUsed=350, downloadFiles=4,
          downloadKb=400, uploadFiles=4, uploadKb=400),
        # Avatar's screen clear.
        U(b"Form\x0cFeed", posts=300, calls=24, minutesUsed=340, downloadFiles=3,
          downloadKb=300, uploadFiles=3, uploadKb=300),
        U(b"Bell\x07Back\x08\x08Tab\x09", posts=200, calls=23, minutesUsed=330,
          downloadFiles=2, downloadKb=200, uploadFiles=2, uploadKb=200),
        U(b"\x0eShift\x0f\x05Enq\x18\x18Can", posts=100, calls=22, minutesUsed=320,
          downloadFiles=1, downloadKb=100, uploadFiles=1, uploadKb=100),
        U(b"Flow\x13\x11Vt\x0bDel\x7f", posts=90, calls=21, minutesUsed=310),
        # The code page's pictographs and letters, written as they are.
        U(b"\x01\x02\x03\x04\x06\x10\x12\x14\x15\x17\x1c\x1d\x1e\x1f J\x94rg \x9b\xe1",
          posts=80, calls=40, minutesUsed=500),
        U("Plain Pat", posts=70, calls=35, minutesUsed=450),
    ]
    return cfg, users, list(range(len(users))), {}, 0, [], None


CASES = {"club": case_club, "edge": case_edge, "bare": case_bare, "hostile": case_hostile}


def build_user_files(rng, users, record_numbers, extra, cut):
    index = b"".join(index_record(rng, r) for r in record_numbers)
    count = max(list(record_numbers) + list(extra)) + 1
    records = [None] * count
    for k, (name, counters) in enumerate(users):
        assert records[record_numbers[k]] is None
        records[record_numbers[k]] = user_record(rng, name, counters)
    for r, (name, counters) in extra.items():
        assert records[r] is None
        records[r] = user_record(rng, name, counters)
    for r in range(count):
        if records[r] is None:
            records[r] = user_record(rng, b"Unused", {})
    data = b"".join(records)
    if cut:
        # The last record keeps only its first `cut` bytes.
        data = data[:len(data) - 768 + cut]
    return index, data


def self_check(category, outputs, cfg):
    """Properties the colour renditions must have whatever the data: the
    length differences, the endings, the first mark right after line 1's
    centring blanks, and stripping the commands and mapping the glyph bytes
    back gives the plain file (from line 3 on where the SysOp coloured the
    BBS's names)."""
    code, per_call = category[0], category[3]
    asc, ans, avt = (outputs["TOP%s.%s" % (code, r)] for r in RENDITIONS)
    assert len(ans) - len(asc) == (523 if per_call else 433), code
    assert len(avt) - len(asc) == (192 if per_call else 162), code
    assert ans.endswith(b"\x1b[0;31m\xc4\xd9\r\n") and avt.endswith(b"\x16\x01\x04\xc4\xd9\r\n")
    blanks = len(asc) - len(asc.lstrip(b" "))
    assert ans.index(b"\x1b") == blanks and avt.index(b"\x16") == blanks
    glyphs = bytes.maketrans(b"\xda\xbf\xc0\xd9\xb3\xc4\xdf", b"..''|--")
    if any(c in cfg[t] for c in b"\x1b\x16" for t in ("bbsName", "sysopName")):
        asc, ans, avt = (f.split(b"\r\n", 2)[2] for f in (asc, ans, avt))
    assert re.sub(rb"\x1b[^m]*m", b"", ans).translate(glyphs) == asc, code
    assert re.sub(rb"\x16\x01.", b"", avt, flags=re.S).translate(glyphs) == asc, code


def write(path, data: bytes):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def main():
    for name, make in CASES.items():
        cfg, users, record_numbers, extra, cut, args, hk = make()
        rng = random.Random("golden-" + name)
        hk_dat = config_record(rng, cfg)
        index, user_dat = build_user_files(rng, users, record_numbers, extra, cut)
        out, outputs, tables = run(cfg, UserFiles(index, user_dat), args)

        directory = os.path.join(HERE, name)
        shutil.rmtree(directory, ignore_errors=True)
        write(os.path.join(directory, "HK.DAT"), hk_dat)
        write(os.path.join(directory, "USERIDX.DAT"), index)
        write(os.path.join(directory, "USER.DAT"), user_dat)
        write(os.path.join(directory, "args"), "".join(a + "\n" for a in args).encode("latin-1"))
        if hk is None or hk == "":
            hk_path = "HK.DAT"
        else:
            hk_path = hk + ("" if hk.endswith("\\") else "\\") + "HK.DAT"
        udir = cfg["userDataDir"].decode("latin-1")
        placement = ["-" if hk is None else hk, hk_path, udir + "USER.DAT",
                     udir + "USERIDX.DAT", cfg["bulletinDir"].decode("latin-1")]
        write(os.path.join(directory, "placement"), "".join(p + "\n" for p in placement).encode("latin-1"))
        for file_name, data in outputs.items():
            write(os.path.join(directory, "expected", file_name), data)
        write(os.path.join(directory, "expected", "stdout"), out)

        print("== %s: %d index records, USER.DAT %d bytes, args %r" %
              (name, len(index) // 90, len(user_dat), args))
        for c, category in enumerate(CATEGORIES):
            print("  %-4s %s" % (category[0], " ".join("%d:%d" % (i, v) for v, i in tables[c][:10])))
        for category in CATEGORIES:
            self_check(category, outputs, cfg)
    return 0


if __name__ == "__main__":
    sys.exit(main())
