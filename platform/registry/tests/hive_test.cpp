// Hive files through the Reg* API: save, restore, load, unload and flush on a
// scratch machine; damaged and hostile files; the rights they need.
#include <hivex.h>

#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "registry/hive_file.h"
#include "registry/hive_format.h"
#include "registry_fixture.h"
#include "sys/machine.h"
#include "wide.h"

using regtest::KeyGuard;
using regtest::RegistryTest;

namespace {

namespace fs = std::filesystem;

// A host path as the Win32 calls take it (drive Z: is the host's root).
std::string win(const fs::path& host) {
  // Flips each slash, so the host file /tmp/a.hiv becomes Z:\tmp\a.hiv. The path must be absolute,
  // and it resolves through the z: link that HiveTest::SetUp makes.
  std::string out = "Z:";
  for (char c : host.string()) out += c == '/' ? '\\' : c;
  return out;
}

// A file that cannot be opened comes back as an empty vector, not as an error, so check the size
// before reading fields at fixed offsets.
std::vector<uint8_t> bytes_of(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Replaces the whole content, so a shortened image leaves no tail of the one written before it.
void write_bytes(const fs::path& file, const std::vector<uint8_t>& b) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

// Copies the bytes because the offset need not be aligned. The value is taken in host byte order,
// which fits the little-endian file on a little-endian host. There is no range check: the caller
// must know that at + 4 lies within the image.
uint32_t get32(const std::vector<uint8_t>& b, size_t at) {
  uint32_t v = 0;
  std::memcpy(&v, b.data() + at, 4);
  return v;
}
void put32(std::vector<uint8_t>& b, size_t at, uint32_t v) { std::memcpy(b.data() + at, &v, 4); }

// The signatures of the cells in use, bin by bin, cell by cell.
std::map<std::string, int> cell_kinds(const std::vector<uint8_t>& image) {
  std::map<std::string, int> kinds;
  // The field at 0x28 holds the length of the bins alone; the 4096-byte base block comes on top of
  // it.
  size_t end = 4096 + get32(image, 0x28);
  for (size_t bin = 4096; bin + 32 <= end;) {
    EXPECT_EQ(std::string(image.begin() + bin, image.begin() + bin + 4), "hbin");
    size_t bin_size = get32(image, bin + 8);
    // A zero size would keep the walk on the same bin for ever.
    if (bin_size == 0) break;
    // Cells start after the 32-byte bin header. The + 8 keeps both the size field and the
    // signature behind it inside the bin.
    for (size_t cell = bin + 32; cell + 8 <= bin + bin_size;) {
      int32_t size = static_cast<int32_t>(get32(image, cell));
      if (size == 0) break;
      // A negative size marks a cell in use: 0xFFFFFFF0 is -16, so the cell is counted and the
      // walk moves on 16 bytes, size field included. Cells of raw data have no signature and are
      // counted under whatever their first two bytes are, so the map can hold keys that are no
      // cell kind.
      if (size < 0) kinds[std::string(image.begin() + cell + 4, image.begin() + cell + 6)]++;
      cell += static_cast<size_t>(size < 0 ? -size : size);
    }
    bin += bin_size;
  }
  return kinds;
}

// Every key below `path` as text: names, classes, values (type and bytes) in order.
std::string dump(HKEY parent, const std::string& path) {
  HKEY key = nullptr;
  // A key that cannot be opened gives "<missing>", while an open key with nothing in it gives an
  // empty string; the tests depend on telling the two apart.
  if (RegOpenKeyExA(parent, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return "<missing>";
  KeyGuard g{key};
  std::string out;
  for (DWORD i = 0;; ++i) {
    char name[1024];
    // The sizes are set afresh on each pass because the call overwrites them with the lengths it
    // found.
    DWORD name_size = sizeof name, type = 0, data_size = 0;
    if (RegEnumValueA(key, i, name, &name_size, nullptr, &type, nullptr, &data_size) != ERROR_SUCCESS) break;
    // The value is read again through the wide call so that strings are measured and digested as
    // the UTF-16 bytes held in the registry, not as text converted for the A call.
    std::u16string wname = nt::test::utf16(name);
    DWORD size = 0;
    EXPECT_EQ(RegQueryValueExW(key, nt::test::wide(wname), nullptr, &type, nullptr, &size), ERROR_SUCCESS) << name;
    // The spare byte keeps data() from being null for an empty value, which the call would take as
    // a question about the size alone. The digest below leaves the spare byte out.
    std::vector<BYTE> data(size + 1);
    EXPECT_EQ(RegQueryValueExW(key, nt::test::wide(wname), nullptr, &type, data.data(), &size), ERROR_SUCCESS)
        << name;
    out += "  \"" + std::string(name) + "\" " + std::to_string(type) + " " +
           nt::test::digest(std::string(data.begin(), data.begin() + size)) + "\n";
  }
  for (DWORD i = 0;; ++i) {
    char name[1024];
    DWORD size = sizeof name;
    // The class argument is null and no descriptor is asked for, so two trees that differ just in
    // those give the same text. The tests that care about them look into the saved file instead.
    if (RegEnumKeyExA(key, i, name, &size, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    // The child's text follows its name without indentation. A key with one empty subkey "Open"
    // therefore dumps as "[Open]" and a newline, which several tests compare literally.
    out += "[" + std::string(name) + "]\n" + dump(key, name);
  }
  return out;
}

// Stores exactly data.size() bytes and adds no terminator. Callers who want one put it in the
// string with an explicit length: std::string("f\0", 2) is the letter and its terminator.
LONG set(HKEY key, const char* name, DWORD type, const std::string& data) {
  return RegSetValueExA(key, name, 0, type, reinterpret_cast<const BYTE*>(data.data()), DWORD(data.size()));
}
// The size passed on is in bytes, two for each UTF-16 unit, and leaves the terminator out: a text
// of three units is stored as 6 bytes.
LONG set_w(HKEY key, const char* name, DWORD type, const std::u16string& text) {
  return RegSetValueExW(key, nt::test::wide(nt::test::utf16(name)), 0, type, reinterpret_cast<const BYTE*>(text.data()),
                        DWORD(text.size() * 2));
}

// Hive files lie in a host directory and are named to the Win32 calls through drive Z:. The same
// file can thus be written by the API and then examined directly, by hivex or as raw bytes.
class HiveTest : public RegistryTest {
 protected:
  void SetUp() override {
    RegistryTest::SetUp();
    fs::create_directories(local / "dosdevices");
    // Points drive Z: at the host's root; without this link the paths made by win() would lead
    // nowhere.
    fs::create_symlink("/", local / "dosdevices" / "z:");
  }

  // A tree with every value type, empty and 16 KB values, a deep chain,
  // non-ASCII and mixed-case names and a key class.
  void fill(const char* path) {
    KeyGuard top{create(path)};
    ASSERT_EQ(set(top.key, "", REG_SZ, std::string("default\0", 8)), ERROR_SUCCESS);
    ASSERT_EQ(set(top.key, "Empty", REG_BINARY, ""), ERROR_SUCCESS);
    ASSERT_EQ(set(top.key, "EmptySz", REG_SZ, ""), ERROR_SUCCESS);
    // Large enough that a version 1.5 hive would split it into big-data cells, whose absence the
    // save test checks.
    ASSERT_EQ(set(top.key, "Big", REG_BINARY, std::string(16384, '\x5a')), ERROR_SUCCESS);
    // 8191 letters and a terminator are 8192 characters, which makes 16384 bytes once held as
    // UTF-16.
    ASSERT_EQ(set(top.key, "BigSz", REG_SZ, std::string(8191, 'q') + '\0'), ERROR_SUCCESS);
    // The index is the type number, from REG_NONE at 0 to REG_QWORD at 11, so the order of these
    // twelve names matters: typed[4] has to be "Dword".
    const char* typed[] = {"None", "Sz", "Expand", "Binary", "Dword", "DwordBE", "Link", "Multi", "ResList",
                           "FullRes", "ResReq", "Qword"};
    for (DWORD t = REG_NONE; t <= REG_QWORD; ++t) {
      // Integers get data of their natural width. The other types share eight bytes that spell
      // "val" and a terminator in UTF-16, ready for the wide call, which takes them as they are.
      std::string data = (t == REG_DWORD || t == REG_DWORD_BIG_ENDIAN) ? std::string("\x01\x02\x03\x04", 4)
                         : t == REG_QWORD ? std::string("\x01\x02\x03\x04\x05\x06\x07\x08", 8)
                                          : std::string("v\0a\0l\0\0\0", 8);
      ASSERT_EQ(RegSetValueExW(top.key, nt::test::wide(nt::test::utf16(typed[t])), 0, t,
                               reinterpret_cast<const BYTE*>(data.data()), DWORD(data.size())),
                ERROR_SUCCESS);
    }
    // A type number outside the predefined ones, with an odd number of bytes, has to survive as it
    // is.
    ASSERT_EQ(set(top.key, "Odd", 0x12345, "xyz"), ERROR_SUCCESS);
    // The literal is split before the "e" because a hex escape takes in as many hex digits as
    // follow, and \x9fe would not fit a char.
    ASSERT_EQ(set_w(top.key, "Gr\xc3\xbc\xc3\x9f" "e", REG_SZ, u"\u00e4\u043a\u4e2d"), ERROR_SUCCESS);
    HKEY classy = nullptr;
    char klass[] = "ClassName";
    ASSERT_EQ(RegCreateKeyExA(top.key, "WithClass", 0, klass, 0, KEY_ALL_ACCESS, nullptr, &classy, nullptr),
              ERROR_SUCCESS);
    RegCloseKey(classy);
    KeyGuard mixed{create((std::string(path) + "\\MiXeD CaSe\\\xd0\x9a\xd0\xbb\xd1\x8e\xd1\x87 \xc3\x84").c_str())};
    ASSERT_EQ(set(mixed.key, "UPPER lower", REG_DWORD, std::string("\x07\0\0\0", 4)), ERROR_SUCCESS);
    std::string deep = std::string(path) + "\\Deep";
    // Builds L0 to L59 below Deep, a chain in which each key but the last has one subkey.
    for (int i = 0; i < 60; ++i) deep += "\\L" + std::to_string(i);
    KeyGuard d{create(deep.c_str())};
    ASSERT_EQ(set(d.key, "bottom", REG_SZ, std::string("b\0", 2)), ERROR_SUCCESS);
    for (int i = 0; i < 300; ++i) KeyGuard w{create((std::string(path) + "\\Wide\\K" + std::to_string(i)).c_str())};
  }

  // Uses EXPECT because ASSERT needs a function returning void. After a failure the caller gets a
  // null key and carries on.
  HKEY open(const char* path) {
    HKEY key = nullptr;
    EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, path, 0, KEY_ALL_ACCESS, &key), ERROR_SUCCESS) << path;
    return key;
  }

  fs::path file(const char* name) { return net.path() / name; }
};

TEST_F(HiveTest, SaveThenRestoreElsewhereGivesTheSameTree) {
  fill("SOFTWARE\\Source");
  KeyGuard src{open("SOFTWARE\\Source")};
  ASSERT_EQ(RegSaveKeyA(src.key, win(file("a.hiv")).c_str(), nullptr), ERROR_SUCCESS);

  std::vector<uint8_t> image = bytes_of(file("a.hiv"));
  // The base block and one bin of 4096 bytes are the least a hive can have. This has to stop the
  // test before the unchecked reads below.
  ASSERT_GE(image.size(), 8192u);
  EXPECT_EQ(std::string(image.begin(), image.begin() + 4), "regf");
  EXPECT_EQ(get32(image, 0x14), 1u);
  EXPECT_EQ(get32(image, 0x18), 3u);  // version 1.3
  EXPECT_EQ(get32(image, 0x1FC), nt::registry::hive::base_checksum(image));
  EXPECT_EQ(image.size(), 4096u + get32(image, 0x28));
  // Version 1.3 cells: fast leaves, no hash leaves or big-data cells of 1.5.
  auto kinds = cell_kinds(image);
  // The limits sit below what fill() makes: 366 keys, 21 values and 63 keys that have subkeys (the
  // top, MiXeD CaSe, Deep, L0 to L58 and Wide), each of which needs a subkey list.
  EXPECT_GT(kinds["nk"], 300);
  EXPECT_GT(kinds["vk"], 15);
  EXPECT_GT(kinds["lf"], 60);
  EXPECT_GE(kinds["sk"], 1);
  EXPECT_EQ(kinds.count("lh"), 0u);
  EXPECT_EQ(kinds.count("db"), 0u);

  KeyGuard dst{create("SOFTWARE\\Copy")};
  // The stale key and the value after it show that a restore replaces the content instead of
  // merging into it. The handle is closed at once because an open key below the target would make
  // the unforced restore fail.
  RegCloseKey(create("SOFTWARE\\Copy\\Stale"));
  ASSERT_EQ(set(dst.key, "stale", REG_SZ, std::string("x\0", 2)), ERROR_SUCCESS);
  ASSERT_EQ(RegRestoreKeyA(dst.key, win(file("a.hiv")).c_str(), 0), ERROR_SUCCESS);
  std::string expected = dump(HKEY_LOCAL_MACHINE, "SOFTWARE\\Source");
  // Keeps the comparison below from passing on two dumps that are both empty or missing.
  EXPECT_NE(expected.find("Big"), std::string::npos);
  EXPECT_EQ(dump(HKEY_LOCAL_MACHINE, "SOFTWARE\\Copy"), expected);

  // The class came through too: saving the copy gives it in its nk cell.
  ASSERT_EQ(RegSaveKeyA(dst.key, win(file("b.hiv")).c_str(), nullptr), ERROR_SUCCESS);
  for (const char* name : {"a.hiv", "b.hiv"}) {
    hive_h* h = hivex_open(file(name).c_str(), 0);
    ASSERT_NE(h, nullptr);
    hive_node_h node = hivex_node_get_child(h, hivex_root(h), "WithClass");
    ASSERT_NE(node, 0u);
    // The class is stored as UTF-16 without a terminator: nine letters, 18 bytes.
    std::vector<uint8_t> expect = {'C', 0, 'l', 0, 'a', 0, 's', 0, 's', 0, 'N', 0, 'a', 0, 'm', 0, 'e', 0};
    EXPECT_EQ(nt::registry::hive::node_class(bytes_of(file(name)), node), expect) << name;
    hivex_close(h);
  }
}

TEST_F(HiveTest, RootNamesOutsideAsciiSurviveASave) {
  for (const char* name : {"Gr\xc3\xbc\xc3\x9f" "e", "\xd0\x9a\xd0\xbb\xd1\x8e\xd1\x87"}) {
    std::string path = std::string("SOFTWARE\\") + name;
    KeyGuard k{create((path + "\\Sub").c_str())};
    KeyGuard top{open(path.c_str())};
    fs::path hive_file = file("root.hiv");
    // The second pass uses the same file name, and a save refuses a file that exists.
    fs::remove(hive_file);
    ASSERT_EQ(RegSaveKeyA(top.key, win(hive_file).c_str(), nullptr), ERROR_SUCCESS);
    nt::registry::hive::Key tree;
    std::string why;
    ASSERT_EQ(nt::registry::hive::read_file(hive_file, tree, why), ERROR_SUCCESS) << why;
    EXPECT_EQ(tree.name, name);
    ASSERT_EQ(tree.subkeys.size(), 1u);
    EXPECT_EQ(tree.subkeys[0].name, "Sub");
  }
}

TEST_F(HiveTest, SecurityDescriptorsAreWrittenAndCarriedThroughARestore) {
  KeyGuard k{create("SOFTWARE\\Secured\\Open")};
  ASSERT_TRUE(nt::registry::set_key_rights("SOFTWARE\\Secured\\Open",
                                           {nt::registry::Who::everyone, nt::registry::Who::everyone}, local));
  KeyGuard top{open("SOFTWARE\\Secured")};
  ASSERT_EQ(RegSaveKeyA(top.key, win(file("sd1.hiv")).c_str(), nullptr), ERROR_SUCCESS);
  // The key everyone may write has a descriptor of its own, in a second sk cell.
  auto check = [&](const char* name) {
    std::vector<uint8_t> image = bytes_of(file(name));
    // One cell would mean that the rights of "Open" were lost, three that equal descriptors are
    // not shared.
    EXPECT_EQ(cell_kinds(image)["sk"], 2) << name;
    hive_h* h = hivex_open(file(name).c_str(), 0);
    ASSERT_NE(h, nullptr) << name;
    hive_node_h root = hivex_root(h), open = hivex_node_get_child(h, root, "Open");
    ASSERT_NE(open, 0u);
    EXPECT_EQ(nt::registry::hive::node_security(image, root), nt::registry::hive::default_security(false)) << name;
    EXPECT_EQ(nt::registry::hive::node_security(image, open), nt::registry::hive::default_security(true)) << name;
    hivex_close(h);
  };
  check("sd1.hiv");
  // Restored below a key only administrators write, the descriptor stays with the key.
  KeyGuard copy{create("SOFTWARE\\SecuredCopy")};
  ASSERT_EQ(RegRestoreKeyA(copy.key, win(file("sd1.hiv")).c_str(), 0), ERROR_SUCCESS);
  // The descriptors are not part of a dump, so the restored copy is saved again and checked in the
  // file.
  ASSERT_EQ(RegSaveKeyA(copy.key, win(file("sd2.hiv")).c_str(), nullptr), ERROR_SUCCESS);
  check("sd2.hiv");
}

TEST_F(HiveTest, SaveRefusesAnExistingFileAndLeavesIt) {
  KeyGuard k{create("SOFTWARE\\S")};
  // The content is known beforehand, so the check after the refused save also catches a file that
  // was emptied.
  nt::test::write_file(file("taken"), "keep");
  EXPECT_EQ(RegSaveKeyA(k.key, win(file("taken")).c_str(), nullptr), ERROR_ALREADY_EXISTS);
  EXPECT_EQ(nt::test::read_file(file("taken")), "keep");
  EXPECT_EQ(RegSaveKeyA(k.key, nullptr, nullptr), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(RegSaveKeyA(k.key, win(file("no/such/dir/x")).c_str(), nullptr), ERROR_PATH_NOT_FOUND);
}

TEST_F(HiveTest, LoadChangeUnloadLoadAgain) {
  fill("SOFTWARE\\Source");
  KeyGuard src{open("SOFTWARE\\Source")};
  ASSERT_EQ(RegSaveKeyA(src.key, win(file("h.hiv")).c_str(), nullptr), ERROR_SUCCESS);
  std::string original = dump(HKEY_LOCAL_MACHINE, "SOFTWARE\\Source");

  ASSERT_EQ(RegLoadKeyA(HKEY_USERS, "Mounted", win(file("h.hiv")).c_str()), ERROR_SUCCESS);
  EXPECT_EQ(dump(HKEY_USERS, "Mounted"), original);
  {
    // Opened directly because the open() helper looks below HKEY_LOCAL_MACHINE. The block ends the
    // guard before the unload, which an open key would block.
    HKEY m = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_USERS, "Mounted", 0, KEY_ALL_ACCESS, &m), ERROR_SUCCESS);
    KeyGuard g{m};
    ASSERT_EQ(set(m, "Added", REG_DWORD, std::string("\x2a\0\0\0", 4)), ERROR_SUCCESS);
    // RegDeleteKeyA refuses a key that has subkeys; WithClass has none.
    ASSERT_EQ(RegDeleteKeyA(m, "WithClass"), ERROR_SUCCESS);
  }
  std::string changed = dump(HKEY_USERS, "Mounted");
  EXPECT_NE(changed, original);
  // The same file twice, or the same name twice, is refused.
  EXPECT_EQ(RegLoadKeyA(HKEY_USERS, "Other", win(file("h.hiv")).c_str()), ERROR_SHARING_VIOLATION);
  // Differs from the mounted name in case alone, so it must count as taken. The name has to be
  // checked before the file is touched: loading a missing file creates it, and x.hiv must not
  // appear.
  EXPECT_EQ(RegLoadKeyA(HKEY_USERS, "mounted", win(file("x.hiv")).c_str()), ERROR_ALREADY_EXISTS);
  EXPECT_FALSE(fs::exists(file("x.hiv")));
  ASSERT_EQ(RegUnLoadKeyA(HKEY_USERS, "Mounted"), ERROR_SUCCESS);
  EXPECT_EQ(dump(HKEY_USERS, "Mounted"), "<missing>");

  ASSERT_EQ(RegLoadKeyA(HKEY_LOCAL_MACHINE, "Again", win(file("h.hiv")).c_str()), ERROR_SUCCESS);
  // The dump taken before the unload matches, so the unload wrote the added value and the deletion
  // to the file.
  EXPECT_EQ(dump(HKEY_LOCAL_MACHINE, "Again"), changed);
  // A flush writes the file while the hive stays loaded.
  {
    KeyGuard a{open("Again")};
    ASSERT_EQ(set(a.key, "Flushed", REG_SZ, std::string("f\0", 2)), ERROR_SUCCESS);
    ASSERT_EQ(RegFlushKey(a.key), ERROR_SUCCESS);
    // Read straight from the host file, since a look through the API would show the value even if
    // nothing had been written.
    hive_h* h = hivex_open(file("h.hiv").c_str(), 0);
    ASSERT_NE(h, nullptr);
    EXPECT_NE(hivex_node_get_value(h, hivex_root(h), "Flushed"), 0u);
    hivex_close(h);
  }
  ASSERT_EQ(RegUnLoadKeyA(HKEY_LOCAL_MACHINE, "Again"), ERROR_SUCCESS);
}

TEST_F(HiveTest, KeysInUseAreNeitherUnloadedNorOverwritten) {
  ASSERT_EQ(RegLoadKeyA(HKEY_LOCAL_MACHINE, "Busy", win(file("busy.hiv")).c_str()), ERROR_SUCCESS);
  // Held as a plain handle so that it can be closed by hand between the two attempts to unload.
  HKEY inside = create("Busy\\Open");
  EXPECT_EQ(RegUnLoadKeyA(HKEY_LOCAL_MACHINE, "Busy"), ERROR_ACCESS_DENIED);
  EXPECT_EQ(dump(HKEY_LOCAL_MACHINE, "Busy"), "[Open]\n");
  ASSERT_EQ(RegCloseKey(inside), ERROR_SUCCESS);
  EXPECT_EQ(RegUnLoadKeyA(HKEY_LOCAL_MACHINE, "Busy"), ERROR_SUCCESS);

  KeyGuard source{create("SOFTWARE\\Source\\Kept")};
  KeyGuard src{open("SOFTWARE\\Source")};
  ASSERT_EQ(RegSaveKeyA(src.key, win(file("r.hiv")).c_str(), nullptr), ERROR_SUCCESS);
  KeyGuard target{create("SOFTWARE\\Target")};
  KeyGuard below{create("SOFTWARE\\Target\\InUse")};
  // The handle given to the call does not count; one below it does, unless forced.
  EXPECT_EQ(RegRestoreKeyA(target.key, win(file("r.hiv")).c_str(), 0), ERROR_ACCESS_DENIED);
  // The refused restore must leave the old subkey and bring in nothing from the file.
  EXPECT_EQ(dump(HKEY_LOCAL_MACHINE, "SOFTWARE\\Target"), "[InUse]\n");
  EXPECT_EQ(RegRestoreKeyA(target.key, win(file("r.hiv")).c_str(), REG_FORCE_RESTORE), ERROR_SUCCESS);
  EXPECT_EQ(dump(HKEY_LOCAL_MACHINE, "SOFTWARE\\Target"), "[Kept]\n");
}

TEST_F(HiveTest, LoadOfAMissingFileMakesAnEmptyHive) {
  ASSERT_EQ(RegLoadKeyA(HKEY_LOCAL_MACHINE, "Fresh", win(file("new.hiv")).c_str()), ERROR_SUCCESS);
  // The file is there as soon as the load returns, before any key is made in it.
  EXPECT_TRUE(fs::exists(file("new.hiv")));
  {
    KeyGuard k{create("Fresh\\Made")};
    ASSERT_EQ(set(k.key, "v", REG_DWORD, std::string("\1\0\0\0", 4)), ERROR_SUCCESS);
  }
  ASSERT_EQ(RegUnLoadKeyA(HKEY_LOCAL_MACHINE, "Fresh"), ERROR_SUCCESS);
  ASSERT_EQ(RegLoadKeyA(HKEY_LOCAL_MACHINE, "Fresh", win(file("new.hiv")).c_str()), ERROR_SUCCESS);
  // The 4 is the type number of REG_DWORD, in the line format that dump() writes.
  EXPECT_EQ(dump(HKEY_LOCAL_MACHINE, "Fresh"), "[Made]\n  \"v\" 4 " + nt::test::digest(std::string("\1\0\0\0", 4)) + "\n");
}

TEST_F(HiveTest, ARestartWritesLoadedHivesBackAndUnloadsThem) {
  ASSERT_EQ(RegLoadKeyA(HKEY_USERS, "Profile", win(file("p.hiv")).c_str()), ERROR_SUCCESS);
  {
    KeyGuard k{nullptr};
    ASSERT_EQ(RegCreateKeyExA(HKEY_USERS, "Profile\\Env", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k.key, nullptr),
              ERROR_SUCCESS);
    ASSERT_EQ(set(k.key, "Path", REG_SZ, std::string("C\0\0\0", 4)), ERROR_SUCCESS);
  }
  nt::machine::RestartReport report = nt::machine::restart(local);
  EXPECT_EQ(report.failures(), 0);
  // The mount does not outlast the restart, but the data does: loading the same file again brings
  // the value back.
  EXPECT_EQ(dump(HKEY_USERS, "Profile"), "<missing>");
  ASSERT_EQ(RegLoadKeyA(HKEY_USERS, "Profile", win(file("p.hiv")).c_str()), ERROR_SUCCESS);
  EXPECT_NE(dump(HKEY_USERS, "Profile").find("\"Path\" 1"), std::string::npos);
}

TEST_F(HiveTest, ArgumentsAndPlacesAreCheckedAsWindowsDoes) {
  KeyGuard sw{open("SOFTWARE")};
  KeyGuard saved{create("SOFTWARE\\Saved")};
  ASSERT_EQ(RegSaveKeyA(saved.key, win(file("s.hiv")).c_str(), nullptr), ERROR_SUCCESS);
  // At 9000 bytes it is longer than the smallest hive of 8192, so it is the content and not the
  // length that gets it refused.
  nt::test::write_file(file("text.hiv"), std::string(9000, 'x'));
  // The calls run in order while the array is being built, before the first result is compared.
  // Later entries therefore see whatever earlier ones left behind.
  struct Case {
    const char* what;
    LONG got;
    LONG want;
  } cases[] = {
      {"load below a key that is not a root", RegLoadKeyA(sw.key, "X", win(file("s.hiv")).c_str()),
       ERROR_INVALID_PARAMETER},
      {"load below HKEY_CURRENT_USER", RegLoadKeyA(HKEY_CURRENT_USER, "X", win(file("s.hiv")).c_str()),
       ERROR_INVALID_PARAMETER},
      {"load at two levels", RegLoadKeyA(HKEY_LOCAL_MACHINE, "A\\B", win(file("s.hiv")).c_str()),
       ERROR_INVALID_PARAMETER},
      {"load without a name", RegLoadKeyA(HKEY_LOCAL_MACHINE, nullptr, win(file("s.hiv")).c_str()),
       ERROR_INVALID_PARAMETER},
      {"load over an existing key", RegLoadKeyA(HKEY_LOCAL_MACHINE, "software", win(file("s.hiv")).c_str()),
       ERROR_ALREADY_EXISTS},
      {"load of a file that is no hive", RegLoadKeyA(HKEY_LOCAL_MACHINE, "T", win(file("text.hiv")).c_str()),
       ERROR_NOT_REGISTRY_FILE},
      {"unload of a key that is no hive", RegUnLoadKeyA(HKEY_LOCAL_MACHINE, "SOFTWARE"), ERROR_INVALID_PARAMETER},
      {"unload of a missing key", RegUnLoadKeyA(HKEY_LOCAL_MACHINE, "Nothing"), ERROR_FILE_NOT_FOUND},
      {"restore of a missing file", RegRestoreKeyA(saved.key, win(file("none.hiv")).c_str(), 0), ERROR_FILE_NOT_FOUND},
      {"restore of a file that is no hive", RegRestoreKeyA(saved.key, win(file("text.hiv")).c_str(), 0),
       ERROR_NOT_REGISTRY_FILE},
      {"restore with unknown flags", RegRestoreKeyA(saved.key, win(file("s.hiv")).c_str(), 0x100),
       ERROR_INVALID_PARAMETER},
      {"restore of a whole volatile hive below SOFTWARE",
       RegRestoreKeyA(saved.key, win(file("s.hiv")).c_str(), REG_WHOLE_HIVE_VOLATILE), ERROR_INVALID_PARAMETER},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want) << c.what;
  EXPECT_EQ(dump(HKEY_LOCAL_MACHINE, "T"), "<missing>");
  EXPECT_EQ(dump(HKEY_LOCAL_MACHINE, "X"), "<missing>");
}

TEST_F(HiveTest, NonAdministratorsLackThePrivilegesAndChangeNothing) {
  KeyGuard k{create("SOFTWARE\\Guarded")};
  ASSERT_EQ(set(k.key, "v", REG_SZ, std::string("1\0", 2)), ERROR_SUCCESS);
  ASSERT_EQ(RegSaveKeyA(k.key, win(file("g.hiv")).c_str(), nullptr), ERROR_SUCCESS);
  ASSERT_EQ(RegLoadKeyA(HKEY_USERS, "Loaded", win(file("l.hiv")).c_str()), ERROR_SUCCESS);
  // An empty path opens the parent itself, so the second part covers the whole of HKEY_USERS, the
  // loaded hive included.
  std::string before = dump(HKEY_LOCAL_MACHINE, "SOFTWARE") + dump(HKEY_USERS, "");
  auto image = bytes_of(file("g.hiv"));
  env.set("NT_TOKEN", "restricted");
  HKEY readable = nullptr;
  // Reading is still allowed with this token, so the refusals below come from the missing
  // privilege and not from a bad handle.
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Guarded", 0, KEY_READ, &readable), ERROR_SUCCESS);
  KeyGuard r{readable};
  EXPECT_EQ(RegSaveKeyA(readable, win(file("new.hiv")).c_str(), nullptr), ERROR_PRIVILEGE_NOT_HELD);
  EXPECT_EQ(RegRestoreKeyA(readable, win(file("g.hiv")).c_str(), 0), ERROR_PRIVILEGE_NOT_HELD);
  EXPECT_EQ(RegLoadKeyA(HKEY_USERS, "Mine", win(file("g.hiv")).c_str()), ERROR_PRIVILEGE_NOT_HELD);
  EXPECT_EQ(RegUnLoadKeyA(HKEY_USERS, "Loaded"), ERROR_PRIVILEGE_NOT_HELD);
  // Put back before the second dump, so that both dumps are taken with the same rights.
  env.unset("NT_TOKEN");
  EXPECT_FALSE(fs::exists(file("new.hiv")));
  EXPECT_EQ(bytes_of(file("g.hiv")), image);
  EXPECT_EQ(dump(HKEY_LOCAL_MACHINE, "SOFTWARE") + dump(HKEY_USERS, ""), before);
}

// Damage done to a saved hive of one key "Child" below the root.
struct Damage {
  const char* what;
  void (*apply)(std::vector<uint8_t>& image);
};

// Offsets inside a hive count from the first bin, hence the 4096. The result is the start of the
// cell, at its size field, so field offsets used with it are 4 more than those within the key
// record.
size_t root_at(const std::vector<uint8_t>& b) { return 4096 + get32(b, 0x24); }
size_t child_at(const std::vector<uint8_t>& b) {
  // 0x20 is the root's subkey list. In that list the first entry comes after 4 bytes of size, 2 of
  // signature and 2 of count, at 8.
  size_t list = 4096 + get32(b, root_at(b) + 0x20);
  return 4096 + get32(b, list + 8);
}
// Needed after a change to the base block; otherwise the file would be refused for its checksum
// and the damage meant to be tested would never be reached.
void restamp(std::vector<uint8_t>& b) { put32(b, 0x1FC, nt::registry::hive::base_checksum(b)); }

const Damage kDamage[] = {
    {"cut short in the base block", [](std::vector<uint8_t>& b) { b.resize(300); }},
    {"cut short in the bins", [](std::vector<uint8_t>& b) { b.resize(4096 + 100); }},
    {"a wrong checksum", [](std::vector<uint8_t>& b) { b[0x1FC] ^= 0x55; }},
    {"a wrong signature", [](std::vector<uint8_t>& b) { b[0] = 'R'; }},
    {"a subkey that is its own parent's list",
     [](std::vector<uint8_t>& b) {
       // Gives the child one subkey and the root's own list, whose entry is the child itself. A
       // reader that followed it without a check would go down for ever.
       size_t child = child_at(b);
       put32(b, child + 0x18, 1);
       put32(b, child + 0x20, get32(b, root_at(b) + 0x20));
     }},
    {"a huge subkey count", [](std::vector<uint8_t>& b) { put32(b, root_at(b) + 0x18, 0x7FFFFFFF); }},
    {"a huge value count", [](std::vector<uint8_t>& b) { put32(b, child_at(b) + 0x28, 0x3FFFFFFF); }},
    {"a value list outside the file", [](std::vector<uint8_t>& b) { put32(b, child_at(b) + 0x2C, 0x7FFFFFF0); }},
    {"a root outside the bins",
     [](std::vector<uint8_t>& b) {
       // One megabyte into the bins, far past the end of this small hive.
       put32(b, 0x24, 0x100000);
       restamp(b);
     }},
    {"bins longer than the file",
     [](std::vector<uint8_t>& b) {
       // Claims one more 4096-byte block than the file has, so the length stays a multiple of the
       // block size and is wrong just by being too long.
       put32(b, 0x28, get32(b, 0x28) + 4096);
       restamp(b);
     }},
};

TEST_F(HiveTest, DamagedAndHostileFilesAreRefusedWholeAndNothingIsLoaded) {
  {
    KeyGuard k{create("SOFTWARE\\Small\\Child")};
    ASSERT_EQ(set(k.key, "v", REG_SZ, std::string("x\0", 2)), ERROR_SUCCESS);
  }
  KeyGuard small{open("SOFTWARE\\Small")};
  ASSERT_EQ(RegSaveKeyA(small.key, win(file("good.hiv")).c_str(), nullptr), ERROR_SUCCESS);
  const std::vector<uint8_t> good = bytes_of(file("good.hiv"));
  KeyGuard target{create("SOFTWARE\\Target")};
  ASSERT_EQ(set(target.key, "keep", REG_SZ, std::string("k\0", 2)), ERROR_SUCCESS);
  const std::string target_before = dump(HKEY_LOCAL_MACHINE, "SOFTWARE\\Target");
  for (const Damage& d : kDamage) {
    // Each case starts from a fresh copy, so damage does not add up from one to the next.
    std::vector<uint8_t> image = good;
    d.apply(image);
    write_bytes(file("bad.hiv"), image);
    EXPECT_EQ(RegLoadKeyA(HKEY_LOCAL_MACHINE, "Bad", win(file("bad.hiv")).c_str()), ERROR_NOT_REGISTRY_FILE) << d.what;
    EXPECT_EQ(dump(HKEY_LOCAL_MACHINE, "Bad"), "<missing>") << d.what;
    EXPECT_EQ(RegRestoreKeyA(target.key, win(file("bad.hiv")).c_str(), 0), ERROR_NOT_REGISTRY_FILE) << d.what;
    // A restore must find the damage before it removes anything, or the "keep" value would be
    // gone.
    EXPECT_EQ(dump(HKEY_LOCAL_MACHINE, "SOFTWARE\\Target"), target_before) << d.what;
    nt::registry::hive::Key tree;
    std::string why;
    // Also calls the reader directly on the same bytes, because the API returns just a code while
    // the reader must give a reason as well.
    EXPECT_EQ(nt::registry::hive::read_image(image, tree, why), ERROR_NOT_REGISTRY_FILE) << d.what;
    EXPECT_FALSE(why.empty()) << d.what;
  }
  // The undamaged file still loads.
  ASSERT_EQ(RegLoadKeyA(HKEY_LOCAL_MACHINE, "Good", win(file("good.hiv")).c_str()), ERROR_SUCCESS);
  // Shows that the refusals came from the damage and not from something in the saved hive itself.
  EXPECT_NE(dump(HKEY_LOCAL_MACHINE, "Good").find("[Child]"), std::string::npos);
}

}  // namespace
