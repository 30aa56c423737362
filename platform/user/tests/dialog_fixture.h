// A test dialog (template 100 of test_dialog.rc) whose procedure records
// every WM_COMMAND it gets, run headless in the test's own process.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "testkit.h"
#include "user/automation.h"
#include "windows.h"

namespace dialog_test {

struct Command {
  int id;
  int code;
  bool operator==(const Command& o) const { return id == o.id && code == o.code; }
};

// Kept outside the fixture because the dialog procedure is a plain function with no access to it;
// SetUp clears it for each test.
inline std::vector<Command>& commands() {
  static std::vector<Command> c;
  return c;
}
inline int& close_count() {
  static int n = 0;
  return n;
}
// True stops WM_CLOSE at record_proc. False passes it on to the default handling, which turns it
// into an IDCANCEL command.
inline bool& handle_close() {
  static bool b = true;
  return b;
}

inline INT_PTR CALLBACK record_proc(HWND, UINT msg, WPARAM wparam, LPARAM) {
  switch (msg) {
    case WM_INITDIALOG:
      return TRUE;
    case WM_COMMAND:
      commands().push_back({LOWORD(wparam), HIWORD(wparam)});
      return TRUE;
    case WM_CLOSE:
      ++close_count();
      return handle_close();
    default:
      return FALSE;
  }
}

class DialogTest : public ::testing::Test {
 protected:
  // The reset and the screen size come before the dialog is created, so it starts on a known
  // screen. The recorded state is set to its defaults first because creating the dialog already
  // calls record_proc.
  void SetUp() override {
    nt::user::automation::reset();
    nt::user::automation::set_screen_size(80, 25);
    commands().clear();
    close_count() = 0;
    handle_close() = true;
    dlg = CreateDialogParamA(nullptr, MAKEINTRESOURCEA(100), nullptr, record_proc, 0);
    ASSERT_NE(dlg, nullptr) << GetLastError();
    commands().clear();  // the focus notifications of the start
  }
  void TearDown() override { nt::user::automation::reset(); }

  // Runs the message loop over the queued script.
  void run(const std::string& script) {
    // A script that does not parse fails the test with its error before the loop runs.
    std::string error;
    ASSERT_TRUE(nt::user::automation::post_script(script, &error)) << error;
    nt::user::automation::run_until_idle(dlg);
  }
  int focus_id() { return GetFocus() ? GetDlgCtrlID(GetFocus()) : 0; }
  std::string text(int id) {
    // n excludes the terminating zero, so n + 1 bytes may be written and everything past them must
    // be untouched. Texts over 255 characters come back cut.
    nt::test::CanaryBuffer buffer(256);
    UINT n = GetDlgItemTextA(dlg, id, buffer.data(), static_cast<int>(buffer.size()));
    EXPECT_TRUE(buffer.untouched_past(n + 1)) << "item " << id;
    return buffer.data();
  }
  void add(int id, std::vector<std::string> items) {
    for (const auto& s : items) SendDlgItemMessageA(dlg, id, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s.c_str()));
  }
  // The BN_CLICKED commands sent, by id.
  std::vector<int> clicks() {
    std::vector<int> out;
    // BN_CLICKED is 0, so a command sent with code 0 counts as a click whatever control it names.
    for (const Command& c : commands()) {
      if (c.code == BN_CLICKED) out.push_back(c.id);
    }
    return out;
  }
  // Commands of one control.
  std::vector<int> codes(int id) {
    // Codes come in the order received, so a test can check the sequence of notifications.
    std::vector<int> out;
    for (const Command& c : commands()) {
      if (c.id == id) out.push_back(c.code);
    }
    return out;
  }

  HWND dlg = nullptr;
};

}  // namespace dialog_test
