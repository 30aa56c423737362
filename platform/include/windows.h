/* The Win32 API as this platform provides it. Each area keeps its
   declarations in a header of its own under nt/. */
#pragma once

#include "windef.h"
#include "winerror.h"
#include "nt/error.h"
#include "nt/handle.h"
#include "nt/nls.h"
#include "nt/memory.h"

#if __has_include("nt/file.h")
#include "nt/file.h"
#endif
#if __has_include("nt/env.h")
#include "nt/env.h"
#endif
#if __has_include("nt/module.h")
#include "nt/module.h"
#endif
#if __has_include("nt/security.h")
#include "nt/security.h"
#endif
#if __has_include("nt/console.h")
#include "nt/console.h"
#endif
#if __has_include("nt/process.h")
#include "nt/process.h"
#endif
#include "nt/device.h"
#if __has_include("nt/sync.h")
#include "nt/sync.h"
#endif
#if __has_include("nt/comm.h")
#include "nt/comm.h"
#endif
#if __has_include("winreg.h")
#include "winreg.h"
#endif
#if __has_include("winuser.h")
#include "winuser.h"
#endif
