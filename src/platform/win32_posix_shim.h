// The POSIX calls that the host-independent helpers still make (dos_path.cpp's
// case lookup, the SQLite wrapper's directory and its same-file test), for
// the C runtime of Windows. Given to those files alone when built for
// Windows:
//   - lstat is stat: Windows follows its own links itself, and the caller
//     asks only whether a name exists;
//   - mkdir takes no mode: the new directory inherits its parent's ACL;
//   - stat fills st_dev and st_ino from the volume's serial number and the
//     file's 64-bit index (the C runtime's st_ino is 0 for every file, which
//     would take any two files for the same): the index's low 16 bits in
//     st_ino, the rest folded into st_dev with the serial, 48 bits in all.
#pragma once

#include <direct.h>
#include <sys/stat.h>

inline int lstat(const char* path, struct stat* info) { return stat(path, info); }
inline int mkdir(const char* path, int) { return _mkdir(path); }

int hkWin32Stat(const char* path, struct stat* info);
#define stat(path, info) hkWin32Stat(path, info)
