// lstat for the C runtime of Windows, which has only stat: Windows follows
// its own links itself, and what the caller asks (whether a name exists) is
// answered alike. Given to the POSIX path helpers when built for Windows.
#pragma once

#include <sys/stat.h>

inline int lstat(const char* path, struct stat* info) { return stat(path, info); }
