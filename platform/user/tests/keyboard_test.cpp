// The keyboard and mouse rules of dialogs, driven through the same events a
// user makes: Tab order, arrows in groups and combo boxes, Enter and Escape,
// Space, typing, clicks.
#include <algorithm>

#include "dialog_fixture.h"

namespace dialog_test {
namespace {

constexpr int SEL = CBN_SELCHANGE;

// The stops run 12, 13, 14, 15, 16, 17, 18, IDOK (1), IDCANCEL (2), 19 and back to 12. Seven tabs
// from 12 therefore end on 1, ten come full circle, and three steps back pass 19 and 2 to reach 1.
TEST_F(DialogTest, TabAndShiftTabVisitTabStopsInTemplateOrder) {
  EXPECT_EQ(focus_id(), 12) << "WM_INITDIALOG returned TRUE: the first tab stop has the focus";
  struct Row {
    const char* keys;
    int focus;
  } rows[] = {
      {"tab", 13},        {"tab tab", 14},           {"tab tab tab", 15},
      {"tab tab tab tab tab tab tab", 1}, {"shift+tab", 19}, {"shift+tab shift+tab shift+tab", 1},
      {"tab tab tab tab tab tab tab tab tab tab", 12},
  };
  for (const Row& row : rows) {
    SetFocus(GetDlgItem(dlg, 12));
    run(row.keys);
    EXPECT_EQ(focus_id(), row.focus) << row.keys;
  }
  EXPECT_EQ(IsDlgButtonChecked(dlg, 13), BST_UNCHECKED) << "tabbing onto a radio button does not select it";
  // A disabled control is passed over.
  EnableWindow(GetDlgItem(dlg, 19), FALSE);
  // With 19 enabled, Tab from Cancel would stop there; now it goes on to 12.
  SetFocus(GetDlgItem(dlg, IDCANCEL));
  run("tab");
  EXPECT_EQ(focus_id(), 12);
}

// The box sorts its items to a, b, c and starts with nothing selected, so the first Down picks a.
// Four Downs give three changes because the last one is already at the end. After "down", Up at
// the top changes nothing, and a typed x that matches no item keeps b. A key that leaves the
// selection alone sends no notification.
TEST_F(DialogTest, ArrowKeysInAClosedComboBoxChangeTheSelection) {
  struct Row {
    const char* keys;
    const char* selected;
    size_t selchanges;
  } rows[] = {
      {"down", "a", 1},         {"down down down down", "c", 3}, {"end up", "b", 2},
      {"down up", "a", 1},      {"type:c", "c", 1},              {"type:b type:x", "b", 1},
      {"right pgdn home", "a", 3},
  };
  for (const Row& row : rows) {
    SendDlgItemMessageA(dlg, 12, CB_RESETCONTENT, 0, 0);
    add(12, {"b", "c", "a"});
    SetFocus(GetDlgItem(dlg, 12));
    // Cleared after SetFocus, since entering the box can itself send CBN_SETFOCUS, which would
    // upset the counts below.
    commands().clear();
    run(row.keys);
    EXPECT_EQ(text(12), row.selected) << row.keys;
    auto c = codes(12);
    EXPECT_EQ(static_cast<size_t>(std::count(c.begin(), c.end(), SEL)), row.selchanges) << row.keys;
    EXPECT_EQ(c.size(), row.selchanges) << row.keys << ": only CBN_SELCHANGE";
    EXPECT_EQ(focus_id(), 12);
  }
}

// Whole sequences are compared, so the order counts. Moving in the open list reports CBN_SELCHANGE
// before anything is accepted; Enter, Alt+Up and Tab then keep the new item, while Escape puts
// back the earlier state, here no selection and so an empty text. Tab also leaves the box, hence
// the final CBN_KILLFOCUS.
TEST_F(DialogTest, OpenListTakesKeysUntilItCloses) {
  struct Row {
    const char* keys;
    const char* selected;
    std::vector<int> notifications;
  } rows[] = {
      {"f4 down down enter", "b", {CBN_DROPDOWN, SEL, SEL, CBN_SELENDOK, CBN_CLOSEUP}},
      {"alt+down down alt+up", "a", {CBN_DROPDOWN, SEL, CBN_SELENDOK, CBN_CLOSEUP}},
      {"alt+down down esc", "", {CBN_DROPDOWN, SEL, CBN_SELENDCANCEL, CBN_CLOSEUP}},
      {"f4 down tab", "a", {CBN_DROPDOWN, SEL, CBN_SELENDOK, CBN_CLOSEUP, CBN_KILLFOCUS}},
  };
  for (const Row& row : rows) {
    SendDlgItemMessageA(dlg, 12, CB_RESETCONTENT, 0, 0);
    add(12, {"a", "b"});
    SetFocus(GetDlgItem(dlg, 12));
    commands().clear();
    run(row.keys);
    EXPECT_EQ(text(12), row.selected) << row.keys;
    EXPECT_EQ(codes(12), row.notifications) << row.keys;
    EXPECT_EQ(SendDlgItemMessageA(dlg, 12, CB_GETDROPPEDSTATE, 0, 0), FALSE);
    EXPECT_TRUE(codes(IDOK).empty()) << row.keys << ": Enter in an open list is the list's";
  }
  // The last row left a and b in the box. Row 6 otherwise shows the radio buttons One and Two, so
  // an item found there comes from the list drawn on top.
  SendDlgItemMessageA(dlg, 12, CB_SHOWDROPDOWN, TRUE, 0);
  auto screen = nt::user::automation::screen();
  EXPECT_NE(screen[6].find("│a"), std::string::npos) << "the open list lies over the dialog";
}

TEST_F(DialogTest, EnterSendsTheDefaultCommandUnlessAPushButtonHasFocus) {
  struct Row {
    const char* keys;
    int id;
  } rows[] = {
      {"enter", IDOK},                                   // focus in the combo box
      {"tab tab tab tab tab enter", IDOK},               // focus in an edit box
      {"shift+tab enter", 19},                           // a push button with the focus
      {"shift+tab shift+tab enter", IDCANCEL},
      {"esc", IDCANCEL},
      {"shift+tab space", 19},
  };
  for (const Row& row : rows) {
    SetFocus(GetDlgItem(dlg, 12));
    commands().clear();
    run(row.keys);
    EXPECT_EQ(clicks(), std::vector<int>{row.id}) << row.keys;
  }
  // A disabled default button is not pressed.
  EnableWindow(GetDlgItem(dlg, IDOK), FALSE);
  SetFocus(GetDlgItem(dlg, 12));
  commands().clear();
  run("enter");
  EXPECT_TRUE(clicks().empty());
}

// The arrows treat 12, 13 and 14 as one ring: Left from 13 and Right from 14 both arrive at 12.
// Landing on a radio button checks it, unchecks the other and sends BN_CLICKED, whereas landing on
// the combo box just sends CBN_SETFOCUS.
TEST_F(DialogTest, ArrowsMoveInsideAGroupAndSelectAutomaticRadioButtons) {
  struct Row {
    const char* keys;
    int focus;
    UINT one, two;
    std::vector<Command> sent;
  } rows[] = {
      {"tab right", 14, BST_UNCHECKED, BST_CHECKED, {{14, BN_CLICKED}}},
      {"tab down up", 13, BST_CHECKED, BST_UNCHECKED, {{14, BN_CLICKED}, {13, BN_CLICKED}}},
      {"tab left", 12, BST_UNCHECKED, BST_UNCHECKED, {{12, CBN_SETFOCUS}}},
      {"tab tab right", 12, BST_UNCHECKED, BST_UNCHECKED, {{12, CBN_SETFOCUS}}},  // wraps in the group
  };
  for (const Row& row : rows) {
    // Id 0 is neither button, so this clears both and the row starts with nothing checked.
    CheckRadioButton(dlg, 13, 14, 0);
    SetFocus(GetDlgItem(dlg, 12));
    commands().clear();
    run(row.keys);
    EXPECT_EQ(focus_id(), row.focus) << row.keys;
    EXPECT_EQ(IsDlgButtonChecked(dlg, 13), row.one) << row.keys;
    EXPECT_EQ(IsDlgButtonChecked(dlg, 14), row.two) << row.keys;
    std::vector<Command> sent;
    for (const Command& c : commands()) {
      // Each row begins by tabbing out of the combo box. That CBN_KILLFOCUS says nothing about the
      // arrows, so it is dropped, while a later CBN_SETFOCUS stays.
      if (c.id != 12 || c.code != CBN_KILLFOCUS) sent.push_back(c);
    }
    EXPECT_EQ(sent, row.sent) << row.keys;
  }
}

TEST_F(DialogTest, SpaceTogglesAutomaticCheckBoxesOnly) {
  SetFocus(GetDlgItem(dlg, 15));
  run("space");
  EXPECT_EQ(IsDlgButtonChecked(dlg, 15), BST_CHECKED);
  run("space");
  EXPECT_EQ(IsDlgButtonChecked(dlg, 15), BST_UNCHECKED);
  SetFocus(GetDlgItem(dlg, 16));
  run("space");
  EXPECT_EQ(IsDlgButtonChecked(dlg, 16), BST_UNCHECKED) << "a plain check box leaves its state to the program";
  // Nothing is cleared during this test, so the lists cover all of it: two presses on 15, one on
  // 16. The plain box reports its click even though its state stays put.
  EXPECT_EQ(codes(15), (std::vector<int>{BN_CLICKED, BN_CLICKED}));
  EXPECT_EQ(codes(16), (std::vector<int>{BN_CLICKED}));
}

TEST_F(DialogTest, TypingIntoEditBoxes) {
  struct Row {
    int id;
    const char* before;
    const char* keys;
    const char* after;
  } rows[] = {
      {17, "", "type:ATZ", "ATZ"},
      {17, "", "type:ATZ backspace", "AT"},
      {17, "old", "type:new", "new"},  // tabbing in selects the text, typing replaces it
      {17, "abc", "end type:X home type:Y right delete", "YacX"},
      {17, "", "type:\"AT Z^ATDT 123\"", "AT Z^ATDT 123"},
      {17, "", "type:0123456789012345678901234567890123456789", "0123456789012345678901234567890123456789"},
      {18, "", "type:ABCDE", "ABCD"},  // no horizontal auto-scroll: only what fits the box (20 units: 6 cells, 4 inside the brackets)
      {17, "", "type:ÄÖ backspace", "\xc4"},  // read back in the ANSI code page (1252)
  };
  for (const Row& row : rows) {
    SetDlgItemTextA(dlg, row.id, row.before);
    SetFocus(GetDlgItem(dlg, row.id - 1));
    run(std::string("tab ") + row.keys);
    EXPECT_EQ(focus_id(), row.id) << row.keys;
    EXPECT_EQ(text(row.id), row.after) << row.keys;
  }
  commands().clear();
  SetDlgItemTextA(dlg, 17, "");
  commands().clear();
  run("type:AB");
  EXPECT_EQ(codes(17), (std::vector<int>{EN_UPDATE, EN_CHANGE, EN_UPDATE, EN_CHANGE}));
  // A long text scrolls: the box shows its end, where the caret is.
  SetDlgItemTextA(dlg, 17, "");
  run("type:0123456789abcdefghijklmnop");
  auto screen = nt::user::automation::screen();
  EXPECT_NE(screen[10].find("jklmnop ]"), std::string::npos) << screen[10];
  EXPECT_EQ(screen[10].find("0123"), std::string::npos) << screen[10];
}

TEST_F(DialogTest, ClicksFocusAndPress) {
  run("click:14");
  EXPECT_EQ(focus_id(), 14);
  EXPECT_EQ(IsDlgButtonChecked(dlg, 14), BST_CHECKED);
  run("click:13");
  EXPECT_EQ(IsDlgButtonChecked(dlg, 13), BST_CHECKED);
  EXPECT_EQ(IsDlgButtonChecked(dlg, 14), BST_UNCHECKED);

  add(12, {"alpha", "beta"});
  commands().clear();
  run("click:12:beta");
  EXPECT_EQ(text(12), "beta");
  EXPECT_EQ(codes(12), (std::vector<int>{CBN_SETFOCUS, CBN_DROPDOWN, SEL, CBN_SELENDOK, CBN_CLOSEUP}));

  EnableWindow(GetDlgItem(dlg, 19), FALSE);
  commands().clear();
  run("click:19");
  EXPECT_TRUE(commands().empty()) << "a disabled button ignores clicks";

  // Clicks where the terminal reports them: the "Two" radio button and the close box.
  commands().clear();
  run("at:29,6");
  EXPECT_EQ(IsDlgButtonChecked(dlg, 14), BST_CHECKED);
  // The frame begins at column 3 and is 69 cells wide, so it ends at column 71. The title row
  // closes with [x] and the corner, which puts the x at column 69.
  run("at:69,1");
  EXPECT_EQ(close_count(), 1);
}

TEST_F(DialogTest, ClosingRunsWmCloseOrCancel) {
  run("close");
  EXPECT_EQ(close_count(), 1);
  EXPECT_TRUE(commands().empty());
  handle_close() = false;  // left to the dialog manager: as if Cancel were pressed
  run("close");
  // The count runs on from the first close: the dialog procedure still sees the request before
  // Cancel is sent.
  EXPECT_EQ(close_count(), 2);
  ASSERT_EQ(commands().size(), 1u);
  EXPECT_EQ(commands()[0], (Command{IDCANCEL, BN_CLICKED}));
}

TEST_F(DialogTest, ScriptErrorsAreRefused) {
  std::string error;
  // The valid tab stands before the bad step: had it been queued, the empty run below would move
  // the focus from 12 to 13.
  EXPECT_FALSE(nt::user::automation::post_script("tab bogus", &error));
  EXPECT_EQ(error, "unknown script step: bogus");
  EXPECT_FALSE(nt::user::automation::post_script("type:\"open", &error));
  run("");
  EXPECT_EQ(focus_id(), 12) << "nothing of a refused script was queued";
}

}  // namespace
}  // namespace dialog_test
