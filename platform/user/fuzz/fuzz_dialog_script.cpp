// Key and click scripts from untrusted text, run against a dialog with one
// control of each kind: whatever the steps, the dialog manager keeps its
// state consistent and the loop ends.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "user/automation.h"
#include "windows.h"

namespace {

// A DLGTEMPLATEEX built in memory.
class Builder {
 public:
  // Low byte first, as the template format wants: 0x1234 is stored as 34 12.
  void word(uint16_t v) { bytes_.push_back(static_cast<uint8_t>(v)), bytes_.push_back(static_cast<uint8_t>(v >> 8)); }
  void dword(uint32_t v) { word(static_cast<uint16_t>(v)), word(static_cast<uint16_t>(v >> 16)); }
  // Widens each byte to a 16-bit unit and ends with a zero unit, so an empty string still writes
  // one word.
  void text(const char* s) {
    for (; *s; ++s) word(static_cast<uint8_t>(*s));
    word(0);
  }
  void align() {
    while (bytes_.size() % 4) bytes_.push_back(0);
  }
  // Each item must start on a 4-byte boundary, and the texts before it vary in length, so the
  // padding is put in front. The 0xFFFF word says that a class number follows instead of a class
  // name; the last word declares no creation data.
  void item(uint32_t style, int16_t x, int16_t y, int16_t cx, int16_t cy, uint32_t id, uint16_t cls, const char* t) {
    align();
    dword(0), dword(0), dword(style | WS_CHILD | WS_VISIBLE);
    word(static_cast<uint16_t>(x)), word(static_cast<uint16_t>(y)), word(static_cast<uint16_t>(cx)),
        word(static_cast<uint16_t>(cy));
    dword(id), word(0xFFFF), word(cls), text(t), word(0);
  }
  std::vector<uint8_t>& bytes() { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
};

std::vector<uint8_t> make_template() {
  Builder b;
  b.word(1), b.word(0xFFFF), b.dword(0), b.dword(0);
  b.dword(WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_VISIBLE | DS_MODALFRAME);
  b.word(8), b.word(5), b.word(5), b.word(160), b.word(100);
  // No menu, the default class, then the title. No font fields follow, because the style lacks
  // DS_SETFONT.
  b.word(0), b.word(0), b.text("Fuzz");
  b.item(BS_GROUPBOX | WS_GROUP, 2, 2, 150, 40, 10, 0x80, "&Group");
  b.item(CBS_DROPDOWNLIST | CBS_SORT | WS_TABSTOP, 10, 10, 80, 60, 11, 0x85, "");
  b.item(BS_AUTORADIOBUTTON | WS_TABSTOP, 10, 25, 40, 10, 12, 0x80, "A");
  b.item(BS_AUTORADIOBUTTON | WS_TABSTOP, 60, 25, 40, 10, 13, 0x80, "B");
  // WS_GROUP here closes the group opened by item 10, so radio buttons A and B exclude each other
  // and C stands apart.
  b.item(BS_AUTOCHECKBOX | WS_TABSTOP | WS_GROUP, 10, 45, 40, 10, 14, 0x80, "C");
  b.item(WS_BORDER | ES_AUTOHSCROLL | WS_TABSTOP, 10, 60, 60, 12, 15, 0x81, "");
  b.item(WS_BORDER | WS_TABSTOP, 80, 60, 20, 12, 16, 0x81, "");
  b.item(BS_DEFPUSHBUTTON | WS_TABSTOP, 10, 80, 40, 14, IDOK, 0x80, "OK");
  b.item(BS_PUSHBUTTON | WS_TABSTOP, 60, 80, 40, 14, IDCANCEL, 0x80, "Cancel");
  b.item(SS_LEFT, 110, 80, 40, 8, 17, 0x82, "Label");
  return b.bytes();
}

INT_PTR CALLBACK proc(HWND dialog, UINT msg, WPARAM wparam, LPARAM) {
  if (msg == WM_INITDIALOG) {
    // The strings arrive out of order and in mixed case, which leaves the ordering to the CBS_SORT
    // list.
    for (const char* item : {"delta", "Alpha", "charlie", "bravo"}) {
      SendDlgItemMessageA(dialog, 11, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item));
    }
    return TRUE;
  }
  // Some commands change the dialog under the dialog manager's feet.
  if (msg == WM_COMMAND && LOWORD(wparam) == 14) EnableWindow(GetDlgItem(dialog, 16), IsDlgButtonChecked(dialog, 14));
  // Destroys the dialog inside its own command, while send is still on the stack; send copes by
  // looking the handle up again.
  if (msg == WM_COMMAND && LOWORD(wparam) == IDCANCEL) DestroyWindow(dialog);
  return msg == WM_COMMAND;
}

}  // namespace

// The template is built once and shared by all inputs. reset() is reached on every path, also when
// no dialog was created or the script was refused, so that one input does not affect the next.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::vector<uint8_t> tmpl = make_template();
  // The input has no terminating zero, so the copy goes by its size.
  std::string script(reinterpret_cast<const char*>(data), size);
  HWND dialog = CreateDialogIndirectParamA(nullptr, reinterpret_cast<LPCDLGTEMPLATEA>(tmpl.data()), nullptr, proc, 0);
  if (dialog && nt::user::automation::post_script(script)) {
    nt::user::automation::run_until_idle(dialog);
    nt::user::automation::screen();
  }
  nt::user::automation::reset();
  return 0;
}
