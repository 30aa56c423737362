// Dialog templates from untrusted bytes: parsed with their size, and when
// they parse, built into a dialog, drawn on the headless screen and destroyed.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "user/automation.h"
#include "user/dialog_template.h"
#include "windows.h"

namespace {
INT_PTR CALLBACK proc(HWND, UINT msg, WPARAM, LPARAM) { return msg == WM_INITDIALOG; }
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> copy(data, data + size);  // exactly the bytes given: reads past them are caught
  auto parsed = nt::user::parse_dialog_template(copy.data(), copy.size());
  if (!parsed || parsed->items.size() > 64) return 0;
  HWND dialog = CreateDialogIndirectParamA(nullptr, reinterpret_cast<LPCDLGTEMPLATEA>(copy.data()), nullptr, proc, 0);
  if (dialog) {
    ShowWindow(dialog, SW_SHOWNORMAL);
    nt::user::automation::screen();
    DestroyWindow(dialog);
  }
  nt::user::automation::reset();
  return 0;
}
