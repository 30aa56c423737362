// Windows FILETIME values (100 ns since 1601) from host times and back.
#pragma once

#include <time.h>

#include <cstdint>

namespace nt {

uint64_t filetime_from_timespec(const struct timespec& ts);

}  // namespace nt
