// Lets the dialog engine show message boxes inside its own screen.
#pragma once

#include <string>

#include "windef.h"

namespace nt::user {

// A message box with its texts in UTF-8. Returns the answer (IDOK, ...), or
// 0 to leave the box to the console drawing.
using MessageBoxHook = int (*)(HWND owner, const std::string& text, const std::string& caption, UINT type);

// The hook sees every box, also those without an owner, so that nothing is
// drawn over a dialog screen. Null removes it.
void set_message_box_hook(MessageBoxHook hook);
MessageBoxHook current_message_box_hook();

}  // namespace nt::user
