// Who holds the terminal. A program started from a dialog that needs the
// terminal (an editor) gets it for as long as it runs: the starter calls
// lend_terminal() before and reclaim_terminal() after.
#pragma once

namespace nt::user {

class Display;
void set_terminal_owner(Display* display);
// True when a dialog held the terminal and gave it up.
bool lend_terminal();
void reclaim_terminal();

}  // namespace nt::user
