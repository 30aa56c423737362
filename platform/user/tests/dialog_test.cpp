// Dialogs built from a windres-compiled template: the controls and their
// messages, placement in pixels, the drawing on the character screen.
#include <cstdlib>

#include "core/faults.h"
#include "resource/modules.h"
#include "user/dialog_template.h"
#include "dialog_fixture.h"
#include "user/automation.h"
#include "env.h"
#include "last_error.h"

namespace dialog_test {
namespace {

TEST_F(DialogTest, TemplateBuildsEveryControlWithItsTextAndStyle) {
  char title[64];
  GetWindowTextA(dlg, title, sizeof title);
  EXPECT_STREQ(title, "Test Dialog");
  struct Row {
    int id;
    const char* text;
    LONG style_bits;
  } rows[] = {
      {10, "&Group", BS_GROUPBOX | WS_GROUP},
      {11, "Name", SS_LEFT},
      {12, "", CBS_DROPDOWNLIST | CBS_SORT | WS_TABSTOP},
      {13, "One", BS_AUTORADIOBUTTON | WS_TABSTOP},
      {16, "Manual", BS_CHECKBOX | WS_TABSTOP},
      {17, "", WS_BORDER | ES_AUTOHSCROLL | WS_TABSTOP},
      {IDOK, "OK", BS_DEFPUSHBUTTON | WS_TABSTOP},
  };
  for (const Row& row : rows) {
    HWND item = GetDlgItem(dlg, row.id);
    ASSERT_NE(item, nullptr) << row.id;
    EXPECT_EQ(GetDlgCtrlID(item), row.id);
    EXPECT_EQ(GetParent(item), dlg);
    EXPECT_EQ(text(row.id), row.text) << row.id;
    EXPECT_EQ(GetWindowLongA(item, GWL_STYLE) & row.style_bits, row.style_bits) << row.id;
  }
  nt::test::arm_last_error();
  EXPECT_EQ(GetDlgItem(dlg, 999), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CONTROL_ID_NOT_FOUND));
  EXPECT_TRUE(IsWindowVisible(dlg));
}

TEST_F(DialogTest, RectanglesAndScreenMetricsShareOneUnit) {
  // 200 x 120 dialog units: 67 x 15 cells of client area inside a one-cell frame
  // (a dialog unit is 2 pixels, a cell 6 x 16; 400 pixels across round up to
  // 67 cells), placed at (10, 10) dialog units = (20, 20) pixels.
  RECT r{};
  ASSERT_TRUE(GetWindowRect(dlg, &r));
  EXPECT_EQ(r.left, 20);
  EXPECT_EQ(r.top, 20);
  EXPECT_EQ(r.right - r.left, (67 + 2) * 6);
  EXPECT_EQ(r.bottom - r.top, (15 + 2) * 16);
  RECT client{};
  GetClientRect(dlg, &client);
  EXPECT_EQ(client.right, 67 * 6);
  EXPECT_EQ(client.bottom, 15 * 16);
  EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 80 * 6);
  EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 25 * 16);
  EXPECT_EQ(LOWORD(GetDialogBaseUnits()), 8) << "the font's average character stays 4 dialog units";
  EXPECT_EQ(HIWORD(GetDialogBaseUnits()), 16);
  RECT button{};
  GetWindowRect(GetDlgItem(dlg, IDOK), &button);
  EXPECT_EQ(button.left, r.left + 6 + 10 * 2);
  EXPECT_EQ(button.top, r.top + 16 + 90 * 2);
  EXPECT_EQ(button.right - button.left, 50 * 2);

  // Centring as a program does it lands the frame in the middle of the screen.
  int x = (GetSystemMetrics(SM_CXSCREEN) - (r.right - r.left)) / 2;
  int y = (GetSystemMetrics(SM_CYSCREEN) - (r.bottom - r.top)) / 2;
  ASSERT_TRUE(SetWindowPos(dlg, HWND_NOTOPMOST, x, y, 0, 0, SWP_NOSIZE | SWP_NOACTIVATE));
  GetWindowRect(dlg, &r);
  EXPECT_EQ(r.left, 33);
  EXPECT_EQ(r.top, 64);
  EXPECT_EQ(r.right - r.left, 69 * 6);
  auto screen = nt::user::automation::screen();
  EXPECT_EQ(screen[4].find("┌─"), 5u);
  EXPECT_NE(screen[4].find(" Test Dialog "), std::string::npos);
}

TEST_F(DialogTest, ScreenShowsControlsWhereTheTemplatePutsThem) {
  add(12, {"beta", "Alpha"});
  SendDlgItemMessageA(dlg, 12, CB_SETCURSEL, 0, 0);
  CheckDlgButton(dlg, 13, BST_CHECKED);
  CheckDlgButton(dlg, 15, BST_CHECKED);
  SetDlgItemTextA(dlg, 17, "hello");
  auto screen = nt::user::automation::screen();
  // The frame starts at cell (3, 1); the client area at (4, 2).
  EXPECT_EQ(screen[1].find("┌─ Test Dialog ─"), 3u);
  EXPECT_NE(screen[1].find("[x]┐"), std::string::npos);
  EXPECT_NE(screen[3].find("┌ Group ─"), std::string::npos) << "'&' marks a mnemonic and is not shown";
  EXPECT_NE(screen[4].find("Name"), std::string::npos);
  EXPECT_NE(screen[4].find("[Alpha"), std::string::npos);
  EXPECT_NE(screen[6].find("(*) One"), std::string::npos);
  EXPECT_NE(screen[6].find("( ) Two"), std::string::npos);
  EXPECT_NE(screen[7].find("[X] Check"), std::string::npos);
  EXPECT_NE(screen[7].find("[ ] Manual"), std::string::npos);
  EXPECT_NE(screen[10].find("[hello"), std::string::npos);
  EXPECT_NE(screen[14].find("[ OK ]"), std::string::npos);
  EXPECT_NE(screen[14].find("[ Cancel ]"), std::string::npos);
  EXPECT_EQ(screen[17].find("└──"), 3u);
}

// Labels longer than their rectangles are shortened so that they stay inside
// it and the cut shows: a push button drops the blanks inside its brackets
// first, then every kind of control cuts the label and ends it in an ellipsis.
TEST_F(DialogTest, LabelsLongerThanTheirRectanglesStayInsideAndShowTheCut) {
  DestroyWindow(dlg);
  dlg = CreateDialogParamA(nullptr, MAKEINTRESOURCEA(102), nullptr, record_proc, 0);
  ASSERT_NE(dlg, nullptr);
  auto screen = nt::user::automation::screen();
  auto column_of = [](const std::string& line, const std::string& text) {
    size_t at = line.find(text);
    if (at == std::string::npos) return -1;
    int column = 0;  // characters, not bytes
    for (size_t i = 0; i < at; ++i) column += (static_cast<unsigned char>(line[i]) & 0xC0) != 0x80;
    return column;
  };
  // Cells wholly inside each rectangle (a cell is 3 dialog units across), one
  // cell of frame before the client area.
  struct Row {
    int row;
    const char* drawn;
    int column;
  } rows[] = {
      {2, "[Remove…]", 1 + 4},              // units 10..40: cells 4..12
      {4, "Descript…", 1 + 2},              // units 4..34: cells 2..10
      {6, "[ ] Remembe…", 1 + 2},           // units 4..44: cells 2..13
      {2, "┌ Connection … ─┐", 1 + 20},    // units 60..110: the frame through cells 20..36
      {7, "[Edit Boot.ini]", 1 + 2},        // units 4..54: cells 2..17, whole without its blanks
  };
  for (const Row& row : rows) {
    EXPECT_EQ(column_of(screen[static_cast<size_t>(row.row)], row.drawn), row.column)
        << row.drawn << "\n" << screen[static_cast<size_t>(row.row)];
  }
}

TEST_F(DialogTest, SortedComboBoxAddsFindsAndSelects) {
  struct Add {
    const char* text;
    LRESULT index;
  } adds[] = {{"COM2", 0}, {"com10", 0}, {"Com1", 0}, {"LPT1", 3}, {"COM1", 1}};
  for (const Add& a : adds) {
    EXPECT_EQ(SendDlgItemMessageA(dlg, 12, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(a.text)), a.index) << a.text;
  }
  // Com1, COM1, com10, COM2, LPT1
  EXPECT_EQ(SendDlgItemMessageA(dlg, 12, CB_GETCOUNT, 0, 0), 5);
  struct Find {
    WPARAM start;
    const char* prefix;
    LRESULT found;
  } finds[] = {
      {static_cast<WPARAM>(-1), "com1", 0},  // prefix, any case, from the top
      {0, "COM1", 1},                         // after the start index
      {1, "com1", 2},                         // "com10" begins with "com1"
      {2, "COM1", 0},                         // wraps around to the top
      {static_cast<WPARAM>(-1), "lpt", 4},
      {static_cast<WPARAM>(-1), "COM3", CB_ERR},
      {static_cast<WPARAM>(-1), "", 0},       // the empty prefix matches the first item searched
      {99, "com2", 3},                        // a start past the end searches everything
  };
  for (const Find& f : finds) {
    EXPECT_EQ(SendDlgItemMessageA(dlg, 12, CB_FINDSTRING, f.start, reinterpret_cast<LPARAM>(f.prefix)), f.found)
        << static_cast<long>(f.start) << " " << f.prefix;
  }
  EXPECT_EQ(SendDlgItemMessageA(dlg, 12, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>("COM10")), 2);

  char buffer[32];
  EXPECT_EQ(SendDlgItemMessageA(dlg, 12, CB_GETLBTEXT, 2, reinterpret_cast<LPARAM>(buffer)), 5);
  EXPECT_STREQ(buffer, "com10");
  EXPECT_EQ(SendDlgItemMessageA(dlg, 12, CB_GETLBTEXTLEN, 4, 0), 4);
  EXPECT_EQ(SendDlgItemMessageA(dlg, 12, CB_GETLBTEXT, 5, reinterpret_cast<LPARAM>(buffer)), CB_ERR);
  EXPECT_EQ(SendDlgItemMessageA(dlg, 12, CB_GETLBTEXTLEN, -1, 0), CB_ERR);

  EXPECT_EQ(SendDlgItemMessageA(dlg, 12, CB_GETCURSEL, 0, 0), CB_ERR);
  EXPECT_EQ(text(12), "");
  EXPECT_EQ(SendDlgItemMessageA(dlg, 12, CB_SETCURSEL, 3, 0), 3);
  EXPECT_EQ(text(12), "COM2");
  // Adding before the selection keeps the same item selected.
  SendDlgItemMessageA(dlg, 12, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>("AUX"));
  EXPECT_EQ(SendDlgItemMessageA(dlg, 12, CB_GETCURSEL, 0, 0), 4);
  EXPECT_EQ(text(12), "COM2");
  // Out of range clears the selection.
  EXPECT_EQ(SendDlgItemMessageA(dlg, 12, CB_SETCURSEL, 6, 0), CB_ERR);
  EXPECT_EQ(SendDlgItemMessageA(dlg, 12, CB_GETCURSEL, 0, 0), CB_ERR);
  EXPECT_EQ(SendDlgItemMessageA(dlg, 12, CB_RESETCONTENT, 0, 0), CB_OKAY);
  EXPECT_EQ(SendDlgItemMessageA(dlg, 12, CB_GETCOUNT, 0, 0), 0);
  EXPECT_TRUE(commands().empty()) << "messages from the program send no notifications";
}

TEST_F(DialogTest, GetDlgItemTextTruncatesToTheBuffer) {
  SetDlgItemTextA(dlg, 17, "ABCDEFGH");
  nt::test::CanaryBuffer small(8);
  EXPECT_EQ(GetDlgItemTextA(dlg, 17, small.data(), 4), 3u);
  EXPECT_STREQ(small.data(), "ABC");
  EXPECT_TRUE(small.untouched_past(4));
  nt::test::CanaryBuffer none(8);
  EXPECT_EQ(GetDlgItemTextA(dlg, 999, none.data(), 4), 0u);
  EXPECT_STREQ(none.data(), "");
  EXPECT_TRUE(none.untouched_past(1));
  EXPECT_EQ(codes(17), (std::vector<int>{EN_UPDATE, EN_CHANGE})) << "setting an edit box's text notifies";
}

TEST_F(DialogTest, ButtonsCheckAndEnable) {
  EXPECT_EQ(IsDlgButtonChecked(dlg, 15), BST_UNCHECKED);
  CheckDlgButton(dlg, 15, BST_CHECKED);
  EXPECT_EQ(IsDlgButtonChecked(dlg, 15), BST_CHECKED);
  CheckDlgButton(dlg, 16, BST_INDETERMINATE);  // a two-state box has no third state
  EXPECT_EQ(IsDlgButtonChecked(dlg, 16), BST_CHECKED);
  CheckRadioButton(dlg, 13, 14, 14);
  EXPECT_EQ(IsDlgButtonChecked(dlg, 13), BST_UNCHECKED);
  EXPECT_EQ(IsDlgButtonChecked(dlg, 14), BST_CHECKED);
  HWND other = GetDlgItem(dlg, 19);
  EXPECT_FALSE(EnableWindow(other, FALSE));  // was enabled
  EXPECT_FALSE(IsWindowEnabled(other));
  EXPECT_TRUE(EnableWindow(other, TRUE));  // was disabled
  EXPECT_TRUE(IsWindowEnabled(other));
}

TEST_F(DialogTest, WaitCursorShowsAsBusyMarker) {
  HCURSOR wait = LoadCursorA(nullptr, IDC_WAIT);
  ASSERT_NE(wait, nullptr);
  HCURSOR before = SetCursor(wait);
  EXPECT_EQ(before, LoadCursorA(nullptr, IDC_ARROW));
  EXPECT_TRUE(nt::user::automation::busy());
  EXPECT_NE(nt::user::automation::screen()[1].find("Busy"), std::string::npos);
  SetCursor(before);
  EXPECT_FALSE(nt::user::automation::busy());
  EXPECT_EQ(nt::user::automation::screen()[1].find("Busy"), std::string::npos);
  EXPECT_EQ(LoadCursorA(nullptr, MAKEINTRESOURCEA(1)), nullptr);
}

TEST(DialogCreation, FailuresReportTheirError) {
  nt::user::automation::reset();
  nt::test::arm_last_error();
  EXPECT_EQ(CreateDialogParamA(nullptr, MAKEINTRESOURCEA(555), nullptr, record_proc, 0), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_NAME_NOT_FOUND));

  {
    nt::test::ScopedFaults faults("CreateDialogParamA=8");
    nt::test::arm_last_error();
    EXPECT_EQ(CreateDialogParamA(nullptr, MAKEINTRESOURCEA(100), nullptr, record_proc, 0), nullptr);
    EXPECT_EQ(GetLastError(), 8u);
  }

  // A template cut short anywhere is refused, never read past its end.
  auto program = nt::resource::module_of(nullptr);
  ASSERT_TRUE(program);
  const nt::resource::ResourceEntry* entry = nullptr;
  ASSERT_EQ(nt::resource::find_in_module(*program, nt::resource::ResourceId::of(5), nt::resource::ResourceId::of(100), 0,
                                         &entry),
            0u);
  std::vector<uint8_t> bytes(entry->data.begin(), entry->data.end());
  ASSERT_TRUE(nt::user::parse_dialog_template(bytes.data(), bytes.size()));
  for (size_t size = 0; size + 1 < bytes.size(); ++size) {
    std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(size));
    EXPECT_FALSE(nt::user::parse_dialog_template(cut.data(), cut.size())) << size;
  }
}

TEST(DialogCreation, PlainDialogTemplateAndModalLoop) {
  nt::user::automation::reset();
  commands().clear();
  ASSERT_TRUE(nt::user::automation::post_script("enter"));
  // The proc ends the dialog on IDCANCEL with 7.
  auto proc = [](HWND h, UINT msg, WPARAM w, LPARAM) -> INT_PTR {
    if (msg == WM_INITDIALOG) return TRUE;
    if (msg == WM_COMMAND && LOWORD(w) == IDCANCEL) {
      EndDialog(h, 7);
      return TRUE;
    }
    return FALSE;
  };
  // Focus starts on the only tab stop, the Close button: Enter presses it.
  EXPECT_EQ(DialogBoxParamA(nullptr, MAKEINTRESOURCEA(101), nullptr, proc, 0), 7);
}

}  // namespace
}  // namespace dialog_test
