// This host's own implementation of the platform, as its entry builds it,
// for the tests that run over real files: the POSIX one, or the Win32 one
// in a Windows build.
#pragma once

#ifdef _WIN32
#include "platform/win32_clock.h"
#include "platform/win32_platform.h"
#else
#include "platform/posix_clock.h"
#include "platform/posix_platform.h"
#endif

namespace hk::test {

#ifdef _WIN32
using HostFileSystem = platform::Win32FileSystem;
using HostEnvironment = platform::Win32Environment;
using HostCalendar = platform::Win32LocalCalendar;
#else
using HostFileSystem = platform::PosixFileSystem;
using HostEnvironment = platform::PosixEnvironment;
using HostCalendar = platform::PosixLocalCalendar;
#endif

}  // namespace hk::test
