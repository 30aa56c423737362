/* kernel32 and advapi32 as one header, as programs expect. */
#pragma once
#include "windows.h"
