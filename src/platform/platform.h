// The platform's interfaces in one include. What a program is given of the
// host, these together, is shell::Host (src/shell/host.h).
#pragma once

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/file_system.h"
