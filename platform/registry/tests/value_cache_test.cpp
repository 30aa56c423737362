// Values read through an open key stay current whoever writes: the handle
// itself, another handle, the platform's own calls, another process; and a
// walk over many keys while others write sees each value whole and, once the
// writers are done, their last writes.
#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "registry_fixture.h"

namespace regtest {
namespace {

// Every test in this file works at or below this one path under HKLM, so each starts by creating
// it and the table-driven ones delete it again between cases.
constexpr const char* kKey = "SOFTWARE\\Veltra\\Cache";

LONG set_sz(HKEY key, const char* name, const std::string& text) {
  // The size passed includes the terminating NUL, so "mine" goes in as 5 bytes.
  return RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                        static_cast<DWORD>(text.size() + 1));
}

// The value as text and the call's result.
std::pair<LONG, std::string> read_sz(HKEY key, const char* name) {
  // The zeroed buffer is offered one byte short of its size, so the text ends in a NUL even when
  // the stored value has none. Data over 255 bytes would fail the call and come back as an empty
  // string with the error code.
  char data[256] = {};
  DWORD size = sizeof data - 1, type = 0;
  LONG rc = RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(data), &size);
  return {rc, rc == ERROR_SUCCESS ? std::string(data) : std::string()};
}

// A failed open is reported without ending the test and yields a null handle. The caller owns the
// result and closes it.
HKEY open_read(const char* path) {
  HKEY key = nullptr;
  EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, path, 0, KEY_READ, &key), ERROR_SUCCESS) << path;
  return key;
}

// Each case starts from a newly written key, reads both values through one handle, lets one kind
// of writer act, and reads both again through that same handle. An answer kept from the first
// reads would show up as the old text.
TEST_F(RegistryTest, AnOpenKeySeesEveryWriteMadeAfterItRead) {
  struct Case {
    const char* writer;
    std::function<void(HKEY self)> write;
    LONG rc;             // what the reader gets for "Data" afterwards
    const char* text;    // and its text
    const char* other;   // "Other" afterwards, "" for missing
  };
  const Case cases[] = {
      {"the reading handle itself", [](HKEY self) { ASSERT_EQ(set_sz(self, "Data", "mine"), ERROR_SUCCESS); },
       ERROR_SUCCESS, "mine", "kept"},
      {"another handle of this process",
       [this](HKEY) {
         // The key exists already, so this opens a second handle to it. The guard closes it when
         // the lambda returns, before the reader looks again.
         KeyGuard g{create(kKey)};
         ASSERT_EQ(set_sz(g.key, "Data", "theirs"), ERROR_SUCCESS);
       },
       ERROR_SUCCESS, "theirs", "kept"},
      {"a new value through another handle",
       [this](HKEY) {
         // Adding one value and deleting another leaves "Data" alone: the reader must still find
         // "first" there while "Other" turns missing.
         KeyGuard g{create(kKey)};
         ASSERT_EQ(set_sz(g.key, "Fresh", "new"), ERROR_SUCCESS);
         ASSERT_EQ(RegDeleteValueA(g.key, "Other"), ERROR_SUCCESS);
       },
       ERROR_SUCCESS, "first", ""},
      {"the platform's own calls",
       [](HKEY) { ASSERT_TRUE(nt::registry::set_string(kKey, "Data", "platform")); }, ERROR_SUCCESS, "platform",
       "kept"},
      {"another process",
       [](HKEY) {
         auto r = nt::test::run({nt::test::bin("ntreg").string(), "add", std::string("HKLM\\") + kKey, "/v", "Data",
                                 "/d", "process", "/f"});
         // A fatal assertion inside a lambda leaves only the lambda. The test goes on to the reads
         // below, which then fail as well.
         ASSERT_EQ(r.exit_code, 0) << r.err;
       },
       ERROR_SUCCESS, "process", "kept"},
      {"a deletion of the value", [](HKEY self) { ASSERT_EQ(RegDeleteValueA(self, "Data"), ERROR_SUCCESS); },
       ERROR_FILE_NOT_FOUND, "", "kept"},
      {"a deletion of the key by another process",
       [](HKEY) {
         auto r = nt::test::run({nt::test::bin("ntreg").string(), "delete", std::string("HKLM\\") + kKey, "/f"});
         ASSERT_EQ(r.exit_code, 0) << r.err;
       },
       ERROR_KEY_DELETED, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.writer);
    {
      // The inner scope closes the writing handle before the reader is opened, so both values are
      // in place when the reader first asks.
      KeyGuard w{create(kKey)};
      ASSERT_EQ(set_sz(w.key, "Data", "first"), ERROR_SUCCESS);
      ASSERT_EQ(set_sz(w.key, "Other", "kept"), ERROR_SUCCESS);
    }
    HKEY reader = nullptr;
    // Full access rather than KEY_READ, because some cases set or delete values through the reader
    // itself.
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, kKey, 0, KEY_ALL_ACCESS, &reader), ERROR_SUCCESS);
    KeyGuard g{reader};
    // Read twice so that whatever the handle keeps is in place.
    EXPECT_EQ(read_sz(reader, "Data"), std::make_pair(LONG(ERROR_SUCCESS), std::string("first")));
    EXPECT_EQ(read_sz(reader, "Other"), std::make_pair(LONG(ERROR_SUCCESS), std::string("kept")));
    c.write(reader);
    auto data = read_sz(reader, "Data");
    EXPECT_EQ(data.first, c.rc);
    EXPECT_EQ(data.second, c.text);
    auto other = read_sz(reader, "Other");
    // With the key gone, a query for any value must name the deleted key and not merely a missing
    // value.
    if (c.rc == ERROR_KEY_DELETED) {
      EXPECT_EQ(other.first, ERROR_KEY_DELETED);
    } else if (*c.other) {
      EXPECT_EQ(other, std::make_pair(LONG(ERROR_SUCCESS), std::string(c.other)));
    } else {
      EXPECT_EQ(other.first, ERROR_FILE_NOT_FOUND);
    }
    // Removing the key keeps values such as "Fresh" out of the next case. After a deletion of the
    // key there is nothing left to remove, and the assertion would fail.
    if (c.rc != ERROR_KEY_DELETED) {
      ASSERT_TRUE(nt::registry::delete_tree(kKey));
    }
  }
}

TEST_F(RegistryTest, OpeningSubkeysThroughAnOpenKeyFollowsEveryChange) {
  auto ntreg = [](std::vector<std::string> args) {
    // The vector is taken by value, so the program's path can be put in front of the arguments
    // without touching the caller's list.
    args.insert(args.begin(), nt::test::bin("ntreg").string());
    auto r = nt::test::run(args);
    ASSERT_EQ(r.exit_code, 0) << r.err;
  };
  const std::string parent = std::string("HKLM\\") + kKey;
  struct Case {
    const char* change;
    std::function<void()> make;
    LONG a, b;  // opening "A" and "b" afterwards
  };
  const Case cases[] = {
      {"nothing", [] {}, ERROR_SUCCESS, ERROR_FILE_NOT_FOUND},
      {"a subkey made by another process", [&] { ntreg({"add", parent + "\\B", "/f"}); }, ERROR_SUCCESS,
       ERROR_SUCCESS},
      {"a subkey deleted through another handle",
       [] { ASSERT_EQ(RegDeleteKeyA(HKEY_LOCAL_MACHINE, (std::string(kKey) + "\\A").c_str()), ERROR_SUCCESS); },
       ERROR_FILE_NOT_FOUND, ERROR_FILE_NOT_FOUND},
      {"the key itself deleted by another process", [&] { ntreg({"delete", parent, "/f"}); }, ERROR_KEY_DELETED,
       ERROR_KEY_DELETED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.change);
    // The unnamed guard closes the handle at the end of this statement. The subkey, and the parent
    // created on the way to it, stay in the store.
    KeyGuard{create((std::string(kKey) + "\\A").c_str())};
    KeyGuard p{open_read(kKey)};
    // The first open can fill the list of subkeys and the second can be answered from it, since
    // nothing is written in between. Asking for "a" where "A" was created also checks that case is
    // ignored.
    for (int round = 0; round < 2; ++round) {
      HKEY sub = nullptr;
      ASSERT_EQ(RegOpenKeyExA(p.key, "a", 0, KEY_READ, &sub), ERROR_SUCCESS);
      RegCloseKey(sub);
    }
    c.make();
    HKEY sub = nullptr;
    EXPECT_EQ(RegOpenKeyExA(p.key, "A", 0, KEY_READ, &sub), c.a);
    if (sub) RegCloseKey(sub);
    // Reset so that a failed second open cannot leave the first handle here to be closed twice.
    sub = nullptr;
    EXPECT_EQ(RegOpenKeyExA(p.key, "b", 0, KEY_READ, &sub), c.b);
    if (sub) RegCloseKey(sub);
    // The result is ignored because the last case has already deleted the key.
    nt::registry::delete_tree(kKey);
  }
}

// 100 values are more than kSnapshotValues (64) but fewer than kLargeSnapshotValues (4096), so the
// key is fetched whole only at its second query and then searched through the sorted order of
// names.
TEST_F(RegistryTest, AKeyWithMoreValuesThanASnapshotStaysCurrent) {
  KeyGuard w{create(kKey)};
  for (int i = 0; i < 100; ++i) ASSERT_EQ(set_sz(w.key, ("V" + std::to_string(i)).c_str(), "old"), ERROR_SUCCESS);
  KeyGuard r{open_read(kKey)};
  for (int round = 0; round < 2; ++round)
    for (const char* name : {"V0", "V63", "V64", "V99"})
      EXPECT_EQ(read_sz(r.key, name), std::make_pair(LONG(ERROR_SUCCESS), std::string("old"))) << name;
  // These writes go through the other handle and start the reader's query count again: V0 is read
  // alone, V63 causes the whole fetch, and V64 and V99 are answered from it. V63 was not rewritten
  // and must keep its old text.
  for (const char* name : {"V0", "V64", "V99"}) ASSERT_EQ(set_sz(w.key, name, "new"), ERROR_SUCCESS);
  EXPECT_EQ(read_sz(r.key, "V0").second, "new");
  EXPECT_EQ(read_sz(r.key, "V63").second, "old");
  EXPECT_EQ(read_sz(r.key, "V64").second, "new");
  EXPECT_EQ(read_sz(r.key, "V99").second, "new");
}

// Writers (a thread of this process and another process) rewrite the values
// of many keys while a reader walks them the way a listing does, each key
// through a handle opened for the walk and read several times. Every value
// read is one some writer wrote in full; after the writers end, a walk with
// the same handles sees the last values.
TEST_F(RegistryTest, AWalkWhileOthersWriteSeesWholeValuesAndThenTheLastOnes) {
  constexpr int kKeys = 20;
  constexpr int kRounds = 40;
  auto key_path = [](int k) { return std::string(kKey) + "\\Entry" + std::to_string(k); };
  // A value's text names the writer and round, padded to a length it also names.
  auto text = [](const std::string& who, int round) {
    // Round 39 of "mine" gives "mine:39:" and 10 + 39 % 7 = 14 times 'x', 22 characters in all.
    std::string t = who + ":" + std::to_string(round) + ":";
    return t + std::string(10 + round % 7, 'x');
  };
  auto whole = [](const std::string& t) {
    // Without any colon the inner search gives npos, which wraps to 0 when 1 is added, so the
    // outer search finds nothing either and only "seed" passes. For "mine:39:" the second colon is
    // at 7, and the length must be 7 + 1 + 14 = 22; a tail from a round with another padding
    // length fails.
    size_t second = t.find(':', t.find(':') + 1);
    if (second == std::string::npos) return t == "seed";
    int round = std::stoi(t.substr(t.find(':') + 1));
    return t.size() == second + 1 + 10 + round % 7 && t.find_first_not_of('x', second + 1) == std::string::npos;
  };
  for (int k = 0; k < kKeys; ++k) {
    KeyGuard g{create(key_path(k).c_str())};
    ASSERT_EQ(set_sz(g.key, "Mine", "seed"), ERROR_SUCCESS);
    ASSERT_EQ(set_sz(g.key, "Theirs", "seed"), ERROR_SUCCESS);
  }
  std::vector<HKEY> handles;
  // Opened before any writer starts and kept to the end, so what these handles have already read
  // must give way to later writes.
  for (int k = 0; k < kKeys; ++k) handles.push_back(open_read(key_path(k).c_str()));

  // The other process: ntreg import of every key's "Theirs", round after round.
  std::string reg = "Windows Registry Editor Version 5.00\r\n\r\n";
  for (int round = 0; round < 5; ++round)
    for (int k = 0; k < kKeys; ++k)
      reg += "[HKEY_LOCAL_MACHINE\\" + key_path(k) + "]\r\n\"Theirs\"=\"" + text("theirs", round) + "\"\r\n\r\n";
  std::filesystem::path file = net.path() / "theirs.reg";
  nt::test::write_file(file, reg);

  std::atomic<bool> done{false};
  std::thread writer([&] {
    for (int round = 0; round < kRounds; ++round)
      for (int k = 0; k < kKeys; ++k) {
        // A new handle for each write keeps the writer apart from the handles being read.
        KeyGuard g{create(key_path(k).c_str())};
        set_sz(g.key, "Mine", text("mine", round));
      }
  });
  std::thread other([&] {
    auto r = nt::test::run({nt::test::bin("ntreg").string(), "import", file.string()});
    EXPECT_EQ(r.exit_code, 0) << r.err;
  });
  // Joining happens in a third thread so that this one can keep walking; the flag is raised only
  // when both writers have ended.
  std::thread waiter([&] {
    writer.join();
    other.join();
    done = true;
  });
  int walks = 0, bad = 0;
  // At least one walk is made even if the writers finish first. The failure limit is checked
  // between walks, so one bad walk may report more than five.
  while ((!done || walks == 0) && bad < 5) {
    for (int k = 0; k < kKeys; ++k)
      for (int pass = 0; pass < 2; ++pass)
        for (const char* name : {"Mine", "Theirs"}) {
          auto [rc, value] = read_sz(handles[static_cast<size_t>(k)], name);
          if (rc != ERROR_SUCCESS || !whole(value)) {
            // A non-fatal failure is needed here: returning while the threads are still joinable
            // would terminate the process.
            ADD_FAILURE() << name << ": " << rc << " \"" << value << "\"";
            ++bad;
          }
        }
    ++walks;
  }
  // From here on no one writes, so each handle must give the last round: 39 for "Mine" and 4 for
  // "Theirs".
  waiter.join();
  for (int k = 0; k < kKeys; ++k) {
    EXPECT_EQ(read_sz(handles[static_cast<size_t>(k)], "Mine").second, text("mine", kRounds - 1)) << k;
    EXPECT_EQ(read_sz(handles[static_cast<size_t>(k)], "Theirs").second, text("theirs", 4)) << k;
    RegCloseKey(handles[static_cast<size_t>(k)]);
  }
}

}  // namespace
}  // namespace regtest
