#!/usr/bin/env python3
"""Writes the sample BBS that `make demo` ranks: sample/bbs/.

The layout is that of a BBS copied from a DOS machine: lower-case names, the
configuration pointing at DOS paths on drive C:

    sample/bbs/hk/HK.DAT          the configuration record (6141 bytes)
    sample/bbs/hk/data/useridx.dat  90-byte index records
    sample/bbs/hk/data/user.dat     768-byte user records
    sample/bbs/hk/bulletin/       where the bulletins go

HK.DAT names the user files as C:\\HK\\DATA\\ and the bulletins as
C:\\HK\\BULLETIN\\; run with HK=C:\\HK and HK_DRIVE_C=<the copy of sample/bbs>.

What the base shows: 40 index records (0 is the guest account), user records
stored in another order than the index (a BBS packs and re-sorts its files),
two deleted user slots, users tied on posts and on calls, a user with posts
carried over from an old board but no calls yet and an account with no
activity at all. Bytes the program
does not read are filled with 0xE5, so a hex dump shows which bytes count.
"""
import os
import random
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "bbs", "hk")
FILL = 0xE5


def counted(text):
    data = text.encode("cp437")
    return bytes([len(data)]) + data


def config_record():
    rec = bytearray([FILL]) * 6141
    for offset, text in ((2, "The Hollyhock Garden BBS"), (43, "Marguerite Quill"),
                         (4224, "C:\\HK\\DATA\\"), (4428, "C:\\HK\\BULLETIN\\")):
        data = counted(text)
        rec[offset:offset + len(data)] = data
    return bytes(rec)


# name, posts, calls, minutes, files down, kb down, files up, kb up
USERS = [
    ("Guest", 0, 212, 1830, 3, 410, 0, 0),
    ("Marguerite Quill", 1822, 1411, 60210, 312, 88120, 455, 190233),
    ("Tobias Fenwick", 933, 870, 41002, 1207, 350882, 88, 20110),
    ("Ada Lindqvist", 1204, 655, 35120, 455, 120400, 301, 95020),
    ("Rafael Ortega", 88, 1204, 70233, 2230, 911004, 12, 3300),
    ("Nkechi Obi", 421, 402, 18200, 120, 33020, 44, 12004),
    ("Hollis Brandt", 421, 388, 17990, 98, 25001, 67, 23050),
    ("Yuki Tanabe", 37, 91, 4200, 801, 402300, 2, 180),
    ("Pieter de Vries", 250, 655, 30110, 344, 99120, 150, 41005),
    ("Sunita Rao", 1204, 530, 25000, 60, 15020, 7, 920),
    ("Owen Pryce", 12, 40, 1900, 5, 1200, 0, 0),
    ("Beatrix Kowalczyk", 677, 721, 39005, 402, 132000, 220, 66030),
    ("Jonas Eriksen", 0, 15, 600, 44, 21000, 0, 0),
    ("Mireille Dubois", 345, 298, 14002, 230, 80004, 95, 30500),
    ("Dev Malhotra", 59, 1204, 52001, 1750, 620350, 400, 150020),
    ("Clara Whitcombe", 980, 801, 44120, 150, 40220, 33, 8001),
    ("Ignatius Moss", 3, 7, 320, 1, 90, 0, 0),
    ("Lena Hofmann", 156, 240, 9800, 77, 19870, 18, 4100),
    ("Kwame Mensah", 402, 377, 16030, 205, 61230, 71, 18800),
    ("Rosalind Achterberg-Van Houten", 74, 133, 5003, 39, 9120, 1, 77),
    ("Felix Navarro", 0, 0, 0, 0, 0, 0, 0),
    ("Imogen Sallow", 221, 190, 8020, 40, 10030, 50, 16020),
    ("Teodor Balan", 1, 2, 45, 0, 0, 0, 0),
    ("Priya Venkataraman", 560, 611, 28804, 512, 170220, 140, 52001),
    ("Gus Halloran", 88, 65, 2900, 15, 3300, 4, 800),
    ("Astrid Nyberg", 901, 422, 19050, 320, 101000, 260, 99500),
    ("Moses Adeyemi", 17, 33, 1200, 9, 2001, 0, 0),
    ("Colette Marchand", 310, 500, 23030, 605, 240030, 115, 40400),
    ("Zeno Papadakis", 45, 80, 3050, 22, 6000, 3, 1020),
    ("Harriet Olde", 140, 0, 0, 0, 0, 0, 0),  # posts imported from the old board, no calls yet
    ("Wendell Sykes", 66, 105, 4004, 31, 8800, 6, 1500),
    ("Fumiko Aoki", 250, 310, 13050, 120, 39000, 25, 7007),
    ("Bram Stolk", 9, 12, 510, 2, 300, 0, 0),
    ("Delphine Aubert", 480, 520, 24002, 190, 58000, 80, 26030),
    ("Casimir Wolski", 33, 48, 2002, 12, 2600, 1, 210),
    ("Esperanza Ruiz", 702, 655, 31000, 280, 77020, 120, 38000),
    ("Ludovic Ferrand", 5, 9, 420, 0, 0, 0, 0),
    ("Nadia Haddad", 199, 230, 10040, 88, 24010, 30, 9100),
    ("Quentin Ashdown", 120, 160, 7005, 54, 14030, 9, 2040),
    ("Signe Larsen", 275, 302, 12800, 140, 43300, 44, 15500),
]


def user_record(name, posts, calls, minutes, dlf, dlk, ulf, ulk):
    rec = bytearray([FILL]) * 768
    data = counted(name)
    rec[36:36 + len(data)] = data
    # posts, files up, files down, kb up, kb down at 411..430; minutes and calls at 439, 443
    struct.pack_into("<5I", rec, 411, posts, ulf, dlf, ulk, dlk)
    struct.pack_into("<2I", rec, 439, minutes, calls)
    return bytes(rec)


def main():
    os.makedirs(os.path.join(OUT, "data"), exist_ok=True)
    os.makedirs(os.path.join(OUT, "bulletin"), exist_ok=True)
    with open(os.path.join(OUT, "HK.DAT"), "wb") as f:
        f.write(config_record())

    # User records in a shuffled order with two deleted slots among them.
    slots = list(range(len(USERS) + 2))
    random.Random(1993).shuffle(slots)
    deleted = slots[-2:]
    places = slots[:len(USERS)]
    users = [bytes([FILL]) * 768] * (len(USERS) + 2)
    index = bytearray()
    for number, (user, place) in enumerate(zip(USERS, places)):
        users[place] = user_record(*user)
        rec = bytearray([FILL]) * 90
        struct.pack_into("<H", rec, 72, place)
        index += rec
    for place in deleted:
        users[place] = user_record("(deleted)", 0, 0, 0, 0, 0, 0, 0)
    with open(os.path.join(OUT, "data", "useridx.dat"), "wb") as f:
        f.write(index)
    with open(os.path.join(OUT, "data", "user.dat"), "wb") as f:
        f.write(b"".join(users))
    keep = os.path.join(OUT, "bulletin", ".keep")
    open(keep, "w").close()


if __name__ == "__main__":
    main()
