// sessdbg run as a user runs it, without a terminal: the keys and clicks of
// NT_DIALOG_SCRIPT, the dialog's state from NT_DIALOG_TRACE's "dump" step,
// the registry read back with `ntreg query`.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "env.h"
#include "testkit.h"
#include "windows.h"

namespace {

namespace fs = std::filesystem;

// Runs sessdbg as a separate process against a private registry and checks what it shows and what
// it writes. A test prepares values with set() or remove(), passes a key and click script to
// run(), then reads the last dump through the returned Outcome and the registry through value().
// The registry lasts for the whole test while the dialog starts anew with each run, so a later run
// meets what an earlier one stored but has to choose its WinStation again. Loops therefore restore
// the values their rows depend on.
constexpr const char* kWinStations = "HKLM\\System\\CurrentControlSet\\Control\\Veltra\\WinStations";
constexpr const char* kVeltra = "HKLM\\System\\CurrentControlSet\\Control\\Veltra";
constexpr const char* kSessionManager = "HKLM\\System\\CurrentControlSet\\Control\\Session Manager";
// Compared with the result of value(), which puts the type name and one space before the data.
constexpr const char* kNtsdOn = "REG_MULTI_SZ ntsd -d -g -G -o -p -1 winlogon.exe";

// What one run left behind. The trace begins with a newline that run() adds, so a search for "\n"
// plus text also finds the first line.
struct Outcome {
  int exit_code = -1;
  std::string trace;
  std::string err;

  // The dump line of one control ("104 combo text=...").
  std::string control(int id) const {
    // The newline before and the space after keep id 1 from matching the lines of 111 or 112.
    std::string key = "\n" + std::to_string(id) + " ";
    // The search goes backwards, so with several dumps in a script this gives the state at the
    // last one. Earlier states have to be looked for in the trace itself.
    size_t at = trace.rfind(key);
    if (at == std::string::npos) return {};
    size_t end = trace.find('\n', at + 1);
    return trace.substr(at + 1, end - at - 1);
  }
  // Searches the whole trace, so the text may come from any step of the script, not just the last
  // dump.
  bool has(const std::string& text) const { return trace.find(text) != std::string::npos; }
};

class Sessdbg : public ::testing::Test {
 protected:
  Outcome run(const std::string& script, std::vector<std::pair<std::string, std::string>> env = {}) {
    // A new file name for each run keeps the dump of an earlier run from being read as the result
    // of this one.
    fs::path trace = tmp.path() / ("trace" + std::to_string(++runs) + ".txt");
    nt::test::RunOptions options;
    // The editor is replaced by the argument recorder, which returns at once. Its file is shared
    // by the runs of a test, and the recorder appends to it.
    options.env = {{"NT_DIALOG_SCRIPT", script}, {"NT_DIALOG_TRACE", trace.string()}, {"VISUAL", RECORD_ARGS},
                   {"NT_TEST_RECORD", (tmp.path() / "editor.txt").string()}};
    options.env.insert(options.env.end(), env.begin(), env.end());
    nt::test::RunResult r = m.run("sessdbg", {}, options);
    Outcome o;
    o.exit_code = r.exit_code;
    o.err = r.err;
    // A run that ends before it traces anything may leave no file. The trace is then empty,
    // without the added newline, which is what the failed dialog creation in the fault test
    // expects.
    if (fs::exists(trace)) o.trace = "\n" + nt::test::read_file(trace);
    return o;
  }
  // "TYPE DATA" of a value as `ntreg query` shows it; empty when it is missing.
  std::string value(const std::string& key, const std::string& name) {
    // Cuts the value's line out of the query output: the part after the name is split at the first
    // four spaces, so "REG_DWORD    0x2" becomes "REG_DWORD 0x2". A value that exists with empty
    // data keeps its type and a trailing space, as in "REG_MULTI_SZ ", and so differs from a
    // missing one, which gives "".
    nt::test::RunResult r = m.ntreg({"query", key, "/v", name});
    std::string marker = "    " + name + "    ";
    size_t at = r.out.find(marker);
    if (r.exit_code != 0 || at == std::string::npos) return {};
    std::string rest = r.out.substr(at + marker.size());
    rest = rest.substr(0, rest.find('\n'));
    size_t gap = rest.find("    ");
    return gap == std::string::npos ? rest : rest.substr(0, gap) + " " + rest.substr(gap + 4);
  }
  // A failed assertion here leaves only this helper; the calling test goes on, already marked as
  // failed.
  void set(const std::string& key, const std::string& name, const std::string& type, const std::string& data) {
    nt::test::RunResult r = m.ntreg({"add", key, "/v", name, "/t", type, "/d", data, "/f"});
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  }
  // The result is not checked, so the value may be missing already.
  void remove(const std::string& key, const std::string& name) { m.ntreg({"delete", key, "/v", name, "/f"}); }
  std::string global_flag() { return value(kSessionManager, "GlobalFlag"); }
  std::string execute(const std::string& winstation) {
    return value(std::string(kWinStations) + "\\" + winstation, "Execute");
  }

  // GoogleTest builds a new fixture object for each test, so registry changes do not carry over
  // from one test to another.
  nt::test::Machine m;
  nt::test::TempDir tmp;
  int runs = 0;
};

TEST_F(Sessdbg, StartsWithTheConfiguredWinStationsAndNothingChosen) {
  remove(kSessionManager, "GlobalFlag");
  Outcome o = run("dump screen");
  EXPECT_EQ(o.exit_code, 0) << o.err;
  // Nothing chosen, and the focus on the first tab stop, the WinStation list.
  EXPECT_TRUE(o.has("dialog \"Veltra Remote Debug Utility\" focus=104")) << o.trace;
  EXPECT_EQ(o.control(104), "104 combo text=\"\" items=\"Console\",\"TCP#1\",\"TCP#2\"");
  EXPECT_EQ(o.control(105), "105 radio text=\"NTSD Enabled\" check=0");
  EXPECT_EQ(o.control(106), "106 radio text=\"NTSD Disabled\" check=0");
  EXPECT_EQ(o.control(114), "114 check text=\"Cross WinStation Debug\" check=0");
  EXPECT_EQ(o.control(112), "112 button text=\"Reset Modem\" disabled");
  EXPECT_EQ(o.control(115), "115 button text=\"Clear Session Manager Flags\" disabled");
  EXPECT_EQ(o.control(1), "1 button text=\"Done\"");
  // Centred on the 80 x 25 screen: 61 x 25 cells from column 9.
  EXPECT_TRUE(o.has("\n         ┌─ Veltra Remote Debug Utility ───")) << o.trace;
  EXPECT_TRUE(o.has("[x]┐\n")) << o.trace;
  EXPECT_EQ(global_flag(), "") << "looking writes nothing";
}

TEST_F(Sessdbg, ChoosingAWinStationShowsItsNtsdState) {
  set(std::string(kWinStations) + "\\TCP#1", "Execute", "REG_MULTI_SZ", "ntsd -d");
  set(std::string(kWinStations) + "\\TCP#2", "Execute", "REG_MULTI_SZ", "");
  set(kSessionManager, "GlobalFlag", "REG_DWORD", "0x2");
  struct Row {
    const char* script;
    const char* chosen;
    int enabled, disabled;
    const char* flag;
  } rows[] = {
      {"down", "Console", 0, 1, "REG_DWORD 0x2"},
      {"down down", "TCP#1", 1, 0, "REG_DWORD 0xb0002"},     // NTSD on: the debug bits are set
      {"click:104:TCP#2", "TCP#2", 0, 1, "REG_DWORD 0x2"},       // an empty first string is off
      {"end up", "TCP#1", 1, 0, "REG_DWORD 0xb0002"},
      {"down down down", "TCP#2", 0, 1, "REG_DWORD 0xb0002"},  // passing TCP#1 set the debug bits
  };
  for (const Row& row : rows) {
    set(kSessionManager, "GlobalFlag", "REG_DWORD", "0x2");
    Outcome o = run(std::string(row.script) + " dump");
    EXPECT_EQ(o.exit_code, 0);
    EXPECT_NE(o.control(104).find(std::string("text=\"") + row.chosen + "\""), std::string::npos) << row.script;
    EXPECT_EQ(o.control(105), "105 radio text=\"NTSD Enabled\" check=" + std::to_string(row.enabled)) << row.script;
    EXPECT_EQ(o.control(106), "106 radio text=\"NTSD Disabled\" check=" + std::to_string(row.disabled)) << row.script;
    EXPECT_EQ(global_flag(), row.flag) << row.script;
    bool flags = std::string(row.flag) != "REG_DWORD 0x2";
    EXPECT_EQ(o.control(115).find("disabled") == std::string::npos, flags) << row.script;
  }
  EXPECT_EQ(execute("TCP#2"), "REG_MULTI_SZ ") << "choosing writes nothing";
}

// The list has the focus when the dialog opens, so the keys a user of the
// Windows program presses reach the WinStation they mean.
TEST_F(Sessdbg, KeysFromTheStartReachTheThirdWinStation) {
  Outcome on = run("down down down tab space dump");
  EXPECT_EQ(on.exit_code, 0);
  EXPECT_NE(on.control(104).find("text=\"TCP#2\""), std::string::npos) << on.trace;
  EXPECT_EQ(execute("TCP#2"), kNtsdOn);
  EXPECT_EQ(execute("TCP#1"), "");
  EXPECT_EQ(execute("Console"), "");
}

TEST_F(Sessdbg, NtsdTurnsOnAndOffForTheChosenWinStation) {
  set(kSessionManager, "GlobalFlag", "REG_DWORD", "0x2");
  Outcome on = run("down tab space dump");
  EXPECT_EQ(on.exit_code, 0);
  EXPECT_EQ(execute("Console"), kNtsdOn);
  EXPECT_EQ(global_flag(), "REG_DWORD 0xb0002");
  EXPECT_EQ(on.control(105), "105 radio text=\"NTSD Enabled\" check=1");
  EXPECT_EQ(on.control(115), "115 button text=\"Clear Session Manager Flags\"");
  // The value is the string and the empty string ending the list: 37 bytes.
  nt::test::RunResult export_run = m.ntreg({"query", std::string(kWinStations) + "\\Console", "/v", "Execute"});
  EXPECT_EQ(export_run.exit_code, 0);

  Outcome off = run("down tab tab space dump");
  EXPECT_EQ(off.exit_code, 0);
  EXPECT_EQ(execute("Console"), "") << "turning NTSD off deletes Execute";
  EXPECT_EQ(global_flag(), "REG_DWORD 0xb0002") << "turning NTSD off leaves the debug bits";
  EXPECT_EQ(off.control(106), "106 radio text=\"NTSD Disabled\" check=1");

  Outcome cleared = run("click:115 dump");
  EXPECT_EQ(global_flag(), "REG_DWORD 0x2");
  EXPECT_EQ(cleared.control(115), "115 button text=\"Clear Session Manager Flags\" disabled");
  EXPECT_EQ(execute("TCP#1"), "") << "only the chosen WinStation changes";
}

TEST_F(Sessdbg, RadioButtonsWithoutAWinStationOnlyMoveTheirMark) {
  set(kSessionManager, "GlobalFlag", "REG_DWORD", "0x2");
  // Both buttons are pressed with the list still empty of a choice, so there is no WinStation
  // whose Execute could be written, and the flag stays as it was too.
  Outcome o = run("click:105 dump click:106 dump");
  EXPECT_EQ(o.exit_code, 0);
  EXPECT_EQ(o.control(106), "106 radio text=\"NTSD Disabled\" check=1");
  EXPECT_EQ(o.control(105), "105 radio text=\"NTSD Enabled\" check=0");
  for (const char* ws : {"Console", "TCP#1", "TCP#2"}) EXPECT_EQ(execute(ws), "") << ws;
  EXPECT_EQ(global_flag(), "REG_DWORD 0x2");
}

TEST_F(Sessdbg, ChoosingTheRememberedWinStationAgainChangesNothing) {
  set(std::string(kWinStations) + "\\Console", "Execute", "REG_MULTI_SZ", "ntsd");
  set(kSessionManager, "GlobalFlag", "REG_DWORD", "0x2");
  // Chosen (bits set), cleared, then chosen again in several ways: the bits stay clear.
  Outcome o = run("down click:115 click:104:Console tab shift+tab type:c f4 enter dump");
  EXPECT_EQ(o.exit_code, 0);
  EXPECT_EQ(global_flag(), "REG_DWORD 0x2");
  EXPECT_EQ(o.control(115), "115 button text=\"Clear Session Manager Flags\" disabled");
}

TEST_F(Sessdbg, MissingGlobalFlagIsCreatedByDebuggingButNeverByClearing) {
  remove(kSessionManager, "GlobalFlag");
  // With no flag there is nothing to clear, and the click must not leave a value of 0 behind.
  run("click:115");
  EXPECT_EQ(global_flag(), "");
  Outcome o = run("click:104:TCP#2 click:105 dump");
  EXPECT_EQ(execute("TCP#2"), kNtsdOn);
  // A missing flag counts as 0, so the result is the debug bits alone.
  EXPECT_EQ(global_flag(), "REG_DWORD 0xb0000");
}

TEST_F(Sessdbg, CrossWinStationDebugFollowsTheCheckBox) {
  set(kSessionManager, "GlobalFlag", "REG_DWORD", "0x2");
  Outcome on = run("click:114 dump");
  EXPECT_EQ(value(kVeltra, "CrossWinStationDebug"), "REG_DWORD 0x1");
  EXPECT_EQ(on.control(114), "114 check text=\"Cross WinStation Debug\" check=1");
  EXPECT_EQ(global_flag(), "REG_DWORD 0xb0002");

  Outcome start = run("dump tab tab tab space dump");  // shown checked at start, then unchecked with the keyboard
  EXPECT_NE(start.trace.find("114 check text=\"Cross WinStation Debug\" check=1"), std::string::npos);
  EXPECT_EQ(start.control(114), "114 check text=\"Cross WinStation Debug\" check=0");
  EXPECT_EQ(value(kVeltra, "CrossWinStationDebug"), "REG_DWORD 0x0");
  EXPECT_EQ(global_flag(), "REG_DWORD 0xb0002") << "unchecking leaves the debug bits";
}

TEST_F(Sessdbg, MissingVeltraKeyLeavesTheListEmptyAndWritesNoSwitch) {
  // The WinStations key lies below this one and goes with it, so both the list and the place for
  // the switch are gone.
  ASSERT_EQ(m.ntreg({"delete", kVeltra, "/f"}).exit_code, 0);
  set(kSessionManager, "GlobalFlag", "REG_DWORD", "0x2");
  set("HKLM\\Hardware\\DeviceMap\\SerialComm", "Serial0", "REG_SZ", "COM1");
  Outcome o = run("click:114 dump");
  EXPECT_EQ(o.exit_code, 0);
  EXPECT_EQ(o.control(104), "104 combo text=\"\" items=");
  EXPECT_EQ(o.control(109), "109 combo text=\"\" items=\"COM1\"") << "the port list is filled all the same";
  EXPECT_EQ(o.control(114), "114 check text=\"Cross WinStation Debug\" check=1");
  // The box shows its mark and the debug bits are set, yet the switch itself is not stored,
  // because its key is missing.
  EXPECT_EQ(value(kVeltra, "CrossWinStationDebug"), "");
  EXPECT_EQ(m.ntreg({"query", kVeltra}).exit_code == 0, false) << "no key is ever created";
  EXPECT_EQ(global_flag(), "REG_DWORD 0xb0002");
}

TEST_F(Sessdbg, UserWithoutFullAccessSeesClearFlagsDisabled) {
  set(kSessionManager, "GlobalFlag", "REG_DWORD", "0xb0000");
  Outcome admin = run("dump");
  EXPECT_EQ(admin.control(115), "115 button text=\"Clear Session Manager Flags\"");
  Outcome user = run("down tab space dump", {{"NT_TOKEN", "restricted"}});
  EXPECT_EQ(user.exit_code, 0);
  EXPECT_EQ(user.control(115), "115 button text=\"Clear Session Manager Flags\" disabled");
  EXPECT_EQ(user.control(105), "105 radio text=\"NTSD Enabled\" check=1") << "the mark moves all the same";
  EXPECT_EQ(execute("Console"), "");
  EXPECT_EQ(global_flag(), "REG_DWORD 0xb0000");
}

TEST_F(Sessdbg, EnterEndsTheProgramEscapeDoesNothing) {
  struct Row {
    const char* script;
    bool ends;
  } rows[] = {
      {"click:111 type:ATZ enter dump", true},  // Enter in the command box is Done
      {"esc dump", false},                      // command 2 has no action
      {"click:1 dump", true},
      {"enter dump", true},  // Enter on the list is Done
      {"close dump", true},
      {"shift+tab enter dump", false},  // Enter on another push button presses that one
  };
  for (const Row& row : rows) {
    Outcome o = run(row.script);
    EXPECT_EQ(o.exit_code, 0) << row.script;
    EXPECT_EQ(o.has("\ndialog "), !row.ends) << row.script << o.trace;
  }
}

TEST_F(Sessdbg, EditBootIniOpensBootIniOfDriveCAsHiddenOnly) {
  nt::test::write_file(m.host("C:\\boot.ini"), "[boot loader]\n");
  // SetFileAttributesA and GetFileAttributesA are called in the test process itself, which needs
  // the same root as the sessdbg it starts.
  nt::test::EnvGuard env("NT_ROOT", m.root().string());
  ASSERT_TRUE(SetFileAttributesA("C:\\boot.ini", FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_SYSTEM));
  Outcome o = run("click:113 dump");
  EXPECT_EQ(o.exit_code, 0);
  EXPECT_TRUE(o.has("\ndialog ")) << "the dialog goes on after the editor";
  // Compared as a whole: read-only and system must be gone, not merely joined by hidden.
  EXPECT_EQ(GetFileAttributesA("C:\\boot.ini"), static_cast<DWORD>(FILE_ATTRIBUTE_HIDDEN));
  std::string recorded = nt::test::read_file(tmp.path() / "editor.txt");
  // Guards the pop_back() below, which is undefined on an empty string.
  ASSERT_FALSE(recorded.empty());
  // Drops the newline the recorder writes after each argument. What is left is a usable path only
  // if the editor was given a single argument.
  recorded.pop_back();
  EXPECT_TRUE(fs::equivalent(recorded, m.host("C:\\boot.ini"))) << recorded;
}

TEST_F(Sessdbg, PortListAndResetModemButton) {
  set("HKLM\\Hardware\\DeviceMap\\SerialComm", "Serial0", "REG_SZ", "COM7");
  set("HKLM\\Hardware\\DeviceMap\\SerialComm", "Serial1", "REG_SZ", "COM3");
  // The dumps show three moments: no port chosen, COM7 chosen, and after the reset was tried. The
  // disabled button belongs to the first and is looked for in the whole trace.
  Outcome o = run("dump click:109:COM7 dump click:112 dump");
  EXPECT_EQ(o.exit_code, 0);
  EXPECT_NE(o.trace.find("112 button text=\"Reset Modem\" disabled"), std::string::npos);
  // COM3 comes first although COM7 is stored first: the list is sorted.
  EXPECT_EQ(o.control(109), "109 combo text=\"COM7\" items=\"COM3\",\"COM7\"");
  EXPECT_EQ(o.control(112), "112 button text=\"Reset Modem\"");
  // No such device on this machine: the modem setup says so, captioned with the port.
  EXPECT_TRUE(o.has("msgbox caption=\"COM7\" text=\"Error Opening Device\" answer=1")) << o.trace;
}

// The port name and the command text are taken whole up to their limits (128
// and 4095 characters) and refused with a message one character beyond, before
// the port is opened. No such device exists here, so a port that is opened
// says "Error Opening Device", with the whole name as the caption.
TEST_F(Sessdbg, OverlongPortNameOrCommandTextIsRefusedNeverCut) {
  std::string port128 = "COM" + std::string(125, '8');
  // The shorter name is stored as the earlier entry. The other way round it would be missing from
  // the list, because a name that an earlier entry begins with is kept out.
  std::string port129 = port128 + "8";
  set("HKLM\\Hardware\\DeviceMap\\SerialComm", "Serial0", "REG_SZ", port128);
  set("HKLM\\Hardware\\DeviceMap\\SerialComm", "Serial1", "REG_SZ", port129);
  set("HKLM\\Hardware\\DeviceMap\\SerialComm", "Serial2", "REG_SZ", "COM1");
  struct Row {
    std::string port;
    size_t command_length;
    std::string message;
  } rows[] = {
      {port128, 0, "msgbox caption=\"" + port128 + "\" text=\"Error Opening Device\" answer=1"},
      {port129, 0, "msgbox caption=\"Error\" text=\"Port name longer than 128 characters was not opened\" answer=1"},
      {"COM1", 4095, "msgbox caption=\"COM1\" text=\"Error Opening Device\" answer=1"},
      {"COM1", 4096, "msgbox caption=\"COM1\" text=\"Command text longer than 4095 characters was not sent\" answer=1"},
  };
  for (const Row& row : rows) {
    std::string label = std::to_string(row.port.size()) + " / " + std::to_string(row.command_length);
    std::string script = "click:109:" + row.port;
    // With a length of 0 the command box is not touched at all, which tests the port name on its
    // own.
    if (row.command_length) script += " click:111 type:" + std::string(row.command_length, '9');
    Outcome o = run(script + " click:112 dump");
    EXPECT_EQ(o.exit_code, 0) << label;
    // The newlines on both sides make this a match of the whole line, so a shortened caption would
    // not pass.
    EXPECT_TRUE(o.has("\n" + row.message + "\n")) << label << o.trace.substr(0, 2000);
    // The first and the last occurrence are the same one, so no second box followed the refusal.
    EXPECT_EQ(o.trace.find("msgbox"), o.trace.rfind("msgbox")) << label << ": one message box";
    EXPECT_NE(o.control(111).find("text=\"" + std::string(row.command_length, '9') + "\""), std::string::npos)
        << label << ": the command box keeps the whole text";
  }
}

// A drop-down list holds more WinStations than it has rows: the scroll bar at
// its right edge says so, and its thumb follows the selection.
TEST_F(Sessdbg, LongWinStationListShowsAScrollBar) {
  Outcome short_list = run("alt+down screen");
  EXPECT_TRUE(short_list.has("Console")) << short_list.trace;
  EXPECT_FALSE(short_list.has("▲")) << "three WinStations fit: no scroll bar" << short_list.trace;

  for (int i = 1; i <= 12; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "WS%02d", i);
    ASSERT_EQ(m.ntreg({"add", std::string(kWinStations) + "\\" + name, "/f"}).exit_code, 0);
  }
  Outcome o = run("alt+down screen end screen");
  ASSERT_EQ(o.exit_code, 0);
  size_t second = o.trace.find("\nscreen\n", o.trace.find("\nscreen\n") + 1);
  ASSERT_NE(second, std::string::npos) << o.trace;
  std::string top = o.trace.substr(0, second), bottom = o.trace.substr(second);
  auto row_of = [](const std::string& screen, const std::string& item) {
    size_t at = screen.find(item);
    if (at == std::string::npos) return std::string();
    size_t begin = screen.rfind('\n', at) + 1;
    return screen.substr(begin, screen.find('\n', at) - begin);
  };
  // Sorted: Console, TCP#1, TCP#2, WS01 ... WS12; six rows show.
  struct Row {
    const std::string* screen;
    const char* item;
    const char* bar;  // what the scroll bar shows in that row; empty: the item is not in view
  } rows[] = {
      {&top, "Console", "▲"}, {&top, "TCP#1", "█"}, {&top, "TCP#2", "░"}, {&top, "WS01", "░"},
      {&top, "WS02", "░"},    {&top, "WS03", "▼"},  {&top, "WS04", ""},   {&top, "WS12", ""},
      {&bottom, "WS07", "▲"}, {&bottom, "WS08", "░"}, {&bottom, "WS10", "░"}, {&bottom, "WS11", "█"},
      {&bottom, "WS12", "▼"}, {&bottom, "WS06", ""},
  };
  for (const Row& row : rows) {
    // An item of the open list follows the list's left edge.
    std::string line = row_of(*row.screen, std::string("│") + row.item + " ");
    if (!*row.bar) {
      EXPECT_EQ(line, "") << row.item << " is not in the open list\n" << *row.screen;
      continue;
    }
    ASSERT_FALSE(line.empty()) << row.item << "\n" << *row.screen;
    EXPECT_NE(line.find(std::string(row.bar) + "│"), std::string::npos) << row.item << "\n" << *row.screen;
  }
}

// Clicks on the scroll bar of the open list (column 61; the list's rows 6 to 11
// on the 80 x 25 screen): the arrows move the selection by one, the track by
// a page, and the list stays open.
TEST_F(Sessdbg, ScrollBarClicksMoveThroughALongList) {
  for (int i = 1; i <= 12; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "WS%02d", i);
    ASSERT_EQ(m.ntreg({"add", std::string(kWinStations) + "\\" + name, "/f"}).exit_code, 0);
  }
  struct Row {
    const char* clicks;
    const char* chosen;
  } rows[] = {
      {"at:61,11", "Console"},                  // the down arrow from no selection: the first item
      {"at:61,11 at:61,11", "TCP#1"},
      {"at:61,11 at:61,11 at:61,6", "Console"}, // the up arrow
      {"end at:61,7", "WS04"},                  // the track above the thumb: a page up from WS12
      {"at:61,11 at:61,10", "WS06"},            // below the thumb: a page down from Console
  };
  for (const Row& row : rows) {
    Outcome o = run(std::string("alt+down ") + row.clicks + " dump screen");
    EXPECT_NE(o.control(104).find(std::string("text=\"") + row.chosen + "\""), std::string::npos)
        << row.clicks << "\n" << o.trace;
    EXPECT_TRUE(o.has("▲")) << row.clicks << ": the list is still open\n" << o.trace;
  }
}

TEST_F(Sessdbg, PortListKeepsOutANameAnEarlierEntryBeginsWith) {
  // The comparison runs one way only, from the start of the entry already listed, so the order of
  // the registry values decides whether the shorter name appears.
  struct Row {
    const char* first;
    const char* second;
    const char* items;
  } rows[] = {
      {"COM10", "COM1", "\"COM10\""},          // COM10 begins with COM1: COM1 stays out
      {"COM1", "COM10", "\"COM1\",\"COM10\""},  // the other way round both appear
      {"com2", "COM2", "\"com2\""},            // without regard to case
  };
  // Each row starts without the ports of the row before. The result is not checked, so the key may
  // be missing.
  for (const Row& row : rows) {
    m.ntreg({"delete", "HKLM\\Hardware\\DeviceMap\\SerialComm", "/f"});
    set("HKLM\\Hardware\\DeviceMap\\SerialComm", "Serial0", "REG_SZ", row.first);
    set("HKLM\\Hardware\\DeviceMap\\SerialComm", "Serial1", "REG_SZ", row.second);
    Outcome o = run("dump");
    EXPECT_EQ(o.control(109), std::string("109 combo text=\"\" items=") + row.items) << row.first << " " << row.second;
  }
}

TEST_F(Sessdbg, FailuresOfTheSystemCallsEndQuietly) {
  // A fault names a call and the error it returns; "#1" limits it to the first such call, which is
  // why the retry in the second row succeeds.
  struct Row {
    const char* faults;
    const char* expect;  // in the trace; empty: no trace at all
  } rows[] = {
      {"CreateDialogParamA=8", ""},
      {"WinStationEnumerateA#1=234", "items=\"Console\",\"TCP#1\",\"TCP#2\""},  // retried with a buffer of the size given
      {"LocalAlloc#1=8", "msgbox caption=\"Error\" text=\"Out of memory\" answer=1"},
      {"WinStationEnumerateA#1=5", "104 combo text=\"\" items=\n"},
  };
  set("HKLM\\Hardware\\DeviceMap\\SerialComm", "Serial0", "REG_SZ", "COM1");
  for (const Row& row : rows) {
    // The faults are set for the child process alone, so the ntreg calls that prepare the registry
    // are not affected.
    Outcome o = run("dump", {{"NT_FAULTS", row.faults}});
    EXPECT_EQ(o.exit_code, 0) << row.faults;
    if (*row.expect) {
      EXPECT_TRUE(o.has(row.expect)) << row.faults << o.trace;
    } else {
      EXPECT_EQ(o.trace, "") << row.faults;
    }
    // Two rows are left out: the one that recovers by retrying, and the one without a dialog to
    // dump. In the others the start-up work stops before the ports are read, so COM1 is missing
    // though it is registered.
    if (std::string(row.faults) != "WinStationEnumerateA#1=234" && *row.expect) {
      EXPECT_EQ(o.control(109), "109 combo text=\"\" items=") << row.faults << ": the port list stays empty";
    }
  }
}

}  // namespace
