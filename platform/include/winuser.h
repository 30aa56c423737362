/* user32: string tables, message boxes, dialogs and windows. */
#pragma once
#include "windef.h"
#include "nt/user_string.h"
#include "nt/user_msgbox.h"
#include "nt/user_dialog.h"
