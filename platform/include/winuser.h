/* user32: string tables, message boxes, dialogs and windows. */
#pragma once
#include "windef.h"

#if __has_include("nt/user_string.h")
#include "nt/user_string.h"
#endif
#if __has_include("nt/user_msgbox.h")
#include "nt/user_msgbox.h"
#endif
#if __has_include("nt/user_dialog.h")
#include "nt/user_dialog.h"
#endif
