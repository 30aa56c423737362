/* The Win32 API as this platform provides it. Each area keeps its
   declarations in a header of its own under nt/. */
#pragma once

#include "windef.h"
#include "winerror.h"
#include "nt/error.h"
#include "nt/handle.h"
#include "nt/nls.h"
#include "nt/memory.h"
#include "nt/file.h"
#include "nt/env.h"
#include "nt/module.h"
#include "nt/security.h"
#include "nt/process.h"
#include "nt/console.h"
#include "nt/device.h"
#include "nt/sync.h"
#include "nt/comm.h"
#include "winreg.h"
#include "winuser.h"
