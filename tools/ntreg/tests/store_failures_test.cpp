// The registry store failing under ntreg and ntsys as administrators meet it:
// a store file that cannot be written, a full disk, a store with garbage in
// it. Each failure is reported in the system's words, reads keep working
// where nothing needs writing, and nothing that was stored is lost.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "testkit.h"

namespace fs = std::filesystem;
using nt::test::Machine;
using nt::test::RunOptions;
using nt::test::RunResult;

namespace {

const char kKey[] = "HKLM\\SOFTWARE\\Veltra\\Tool";
const char kWriteFailed[] = "ERROR: The registry key could not be written.\n";
const char kDamaged[] = "ERROR: The registry database is damaged.\n";
const char kDiskFull[] = "ERROR: There is not enough space left on the disk.\n";

fs::path store_file(const Machine& m) { return m.root() / "registry.db"; }

void seed(const Machine& m) {
  RunResult r = m.ntreg({"add", kKey, "/v", "kept", "/d", "stored before", "/f"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  r = m.ntreg({"add", std::string(kKey) + "\\Sub", "/v", "n", "/t", "REG_DWORD", "/d", "7", "/f"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
}

std::string export_text(const Machine& m, const std::string& key = "HKLM\\SOFTWARE") {
  fs::path file = m.network() / "export.reg";
  RunResult r = m.ntreg({"export", key, file.string(), "/y"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  return nt::test::read_file(file);
}

std::string read_bytes(const fs::path& file) { return nt::test::read_file(file); }

// The changing commands of ntreg, each with what it changes.
std::vector<std::vector<std::string>> changes(const Machine& m) {
  fs::path import = m.network() / "import.reg";
  nt::test::write_file(import, "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Veltra\\Tool]\n\"imported\"=\"1\"\n");
  return {
      {"add", kKey, "/v", "new", "/d", "x", "/f"},
      {"add", std::string(kKey) + "\\NewKey", "/f"},
      {"delete", kKey, "/v", "kept", "/f"},
      {"delete", std::string(kKey) + "\\Sub", "/f"},
      {"import", import.string()},
  };
}

std::string joined(const std::vector<std::string>& args) {
  std::string out;
  for (const std::string& a : args) out += (out.empty() ? "" : " ") + a;
  return out;
}

TEST(StoreFailures, AStoreThatCannotBeWrittenIsReportedAndStillRead) {
  Machine m;
  seed(m);
  // A disk for a drive mapping, which ntsys keeps in the registry.
  fs::path image = m.network() / "disk0.img";
  { std::ofstream(image).close(); }
  fs::resize_file(image, 8 << 20);
  RunOptions layout;
  layout.input = "label: dos\nlabel-id: 0x0000C0DE\nunit: sectors\nstart=2048, size=8192, type=7\n";
  ASSERT_EQ(nt::test::run({"/sbin/sfdisk", "-q", "--no-reread", "--no-tell-kernel", image.string()}, layout).exit_code,
            0);
  ASSERT_EQ(m.ntsys({"disk", "0", "--path", image.string()}).exit_code, 0);
  // A delayed deletion waiting for the restart.
  nt::test::write_file(m.root() / "drive_c" / "WINNT" / "pending.tmp", "scratch");
  ASSERT_EQ(m.ntreg({"add", "HKLM\\SYSTEM\\CurrentControlSet\\Control\\Session Manager\\FileRenameOperations", "/v",
                     "C:\\WINNT\\pending.tmp", "/d", "", "/f"})
                .exit_code,
            0);
  std::string before = export_text(m, "HKLM");
  std::string bytes_before = read_bytes(store_file(m));
  ASSERT_FALSE(fs::exists(m.root() / "registry.db-wal"));
  fs::permissions(store_file(m), fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);

  // An administrator account still meets the file's mode: root runs without
  // the capability that overrides it.
  std::vector<std::string> prefix;
  if (::geteuid() == 0) {
    if (!fs::exists("/usr/bin/setpriv")) GTEST_SKIP() << "running as root without setpriv to drop CAP_DAC_OVERRIDE";
    prefix = {"/usr/bin/setpriv", "--bounding-set=-dac_override,-dac_read_search"};
  }
  auto run = [&](const char* program, std::vector<std::string> args) {
    std::vector<std::string> argv = prefix;
    argv.push_back(nt::test::bin(program).string());
    argv.insert(argv.end(), args.begin(), args.end());
    return nt::test::run(argv, m.options());
  };

  for (const std::vector<std::string>& args : changes(m)) {
    RunResult r = run("ntreg", args);
    EXPECT_EQ(r.exit_code, 1) << joined(args);
    if (args[0] == "import")
      EXPECT_EQ(r.err.rfind("ERROR: The registry key could not be written. (", 0), 0u) << r.err;
    else
      EXPECT_EQ(r.err, kWriteFailed) << joined(args);
  }
  RunResult q = run("ntreg", {"query", kKey, "/v", "kept"});
  EXPECT_EQ(q.exit_code, 0) << q.err;
  EXPECT_NE(q.out.find("stored before"), std::string::npos) << q.out;
  RunResult info = run("ntsys", {"info"});
  EXPECT_EQ(info.exit_code, 0) << info.err;
  EXPECT_NE(info.out.find("Computer name:  TESTBOX\n"), std::string::npos) << info.out;
  RunResult drive = run("ntsys", {"drive", "C:", "--disk", "0", "--partition", "1"});
  EXPECT_EQ(drive.exit_code, 1);
  EXPECT_EQ(drive.err, "ntsys drive: cannot write MountedDevices: The registry key could not be written.\n");
  // A restart that cannot clear its pending operations would carry them out
  // again at the next one: it fails and says why.
  RunResult restart = run("ntsys", {"restart"});
  EXPECT_EQ(restart.exit_code, 1);
  EXPECT_EQ(restart.err,
            "ntsys restart: cannot clear the pending operation on C:\\WINNT\\pending.tmp: The registry key could not be "
            "written.\n"
            "ntsys restart: cannot drop the volatile registry keys: The registry key could not be written.\n");

  EXPECT_EQ(read_bytes(store_file(m)), bytes_before);
  for (const char* suffix : {"", "-wal", "-shm"}) {
    fs::path f = m.root() / (std::string("registry.db") + suffix);
    if (fs::exists(f)) fs::permissions(f, fs::perms::owner_write, fs::perm_options::add);
  }
  EXPECT_EQ(export_text(m, "HKLM"), before);
}

// Overwrites `count` pages of the store from page `first` (counting from 0)
// with a pattern no page of a database holds.
void garble(const fs::path& file, size_t first, size_t count) {
  std::string data = nt::test::read_file(file);
  const size_t page = 4096;
  ASSERT_GE(data.size(), (first + 1) * page);
  for (size_t i = first * page; i < data.size() && i < (first + count) * page; ++i)
    data[i] = static_cast<char>(0xA5 ^ (i * 7));
  nt::test::write_file(file, data);
}

TEST(StoreFailures, ADamagedStoreIsReportedByEveryCommand) {
  struct Case {
    const char* what;
    size_t first, count;
    bool opens;  // page 1 (schema) intact
  };
  const Case cases[] = {
      {"the header page", 0, 1, false},
      {"every page after the header", 1, 1000, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Machine m;
    seed(m);
    ASSERT_FALSE(fs::exists(m.root() / "registry.db-wal"));
    garble(store_file(m), c.first, c.count);
    std::string damaged = read_bytes(store_file(m));

    RunResult r = m.ntreg({"query", kKey});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, kDamaged);
    for (const std::vector<std::string>& args : changes(m)) {
      r = m.ntreg(args);
      EXPECT_EQ(r.exit_code, 1) << joined(args);
      if (args[0] == "import")
        EXPECT_EQ(r.err.rfind("ERROR: The registry database is damaged.", 0), 0u) << r.err;
      else
        EXPECT_EQ(r.err, kDamaged) << joined(args);
    }
    r = m.ntsys({"info"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "ntsys info: the registry cannot be read: The registry database is damaged.\n");
    // Nobody wrote over what is left of it.
    EXPECT_EQ(read_bytes(store_file(m)), damaged);
  }
}

TEST(StoreFailures, InfoFindsDamageTheValuesItShowsDoNotTouch) {
  Machine m;
  // Enough keys that the store has pages info never reads.
  std::string file_text = "REGEDIT4\n\n";
  for (int i = 0; i < 300; ++i)
    file_text += "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Filler\\Key" + std::to_string(i) + "]\n\"v\"=\"" +
                 std::string(40, 'x') + "\"\n\n";
  nt::test::write_file(m.network() / "filler.reg", file_text);
  RunResult r = m.ntreg({"import", (m.network() / "filler.reg").string()});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  ASSERT_EQ(m.ntsys({"info"}).exit_code, 0);
  size_t pages = fs::file_size(store_file(m)) / 4096;
  ASSERT_GT(pages, 4u);
  garble(store_file(m), pages - 1, 1);
  r = m.ntsys({"info"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, "ntsys info: the registry cannot be read: The registry database is damaged.\n");
}

// ---- A full disk -------------------------------------------------------------
// The machine lives on a small tmpfs mounted in a private mount namespace; a
// script run there fills the disk, runs each step and leaves its output in a
// directory outside the tmpfs.

bool can_mount_privately(std::string& why) {
  RunResult r = nt::test::run({"/usr/bin/unshare", "-m", "--propagation", "private", "/bin/sh", "-c",
                               "mount -t tmpfs -o size=1m tmpfs /mnt"});
  why = r.err;
  return r.exit_code == 0;
}

TEST(StoreFailures, OnAFullDiskQueriesWorkAndWritesFailWithoutLoss) {
  std::string why;
  if (!fs::exists("/usr/bin/unshare") || !can_mount_privately(why))
    GTEST_SKIP() << "a private mount namespace (unshare -m) is not allowed here: " << why;
  nt::test::TempDir work;
  fs::path mnt = work.path() / "disk", out = work.path() / "out";
  fs::create_directories(mnt);
  fs::create_directories(out);
  std::string big(8192, '5');
  const std::string script = R"sh(
set -u
mount -t tmpfs -o size=2m tmpfs "$MNT" || exit 90
export NT_NETWORK="$MNT" NT_ROOT="$MNT/FULLBOX"
step() {  # step NAME COMMAND...: output, errors and exit code of one command
  name=$1; shift
  "$@" >"$OUT/$name.out" 2>"$OUT/$name.err"
  echo $? >"$OUT/$name.rc"
}
step init "$BIN/ntsys" init --computer FULLBOX
step seed "$BIN/ntreg" add 'HKLM\SOFTWARE\Veltra\Tool' /v kept /d 'stored before' /f
step export_before "$BIN/ntreg" export 'HKLM\SOFTWARE' "$OUT/before.reg" /y
dd if=/dev/zero of="$MNT/filler" bs=4096 >/dev/null 2>&1
df -k "$MNT" >"$OUT/df.txt"
step query_full "$BIN/ntreg" query 'HKLM\SOFTWARE\Veltra\Tool' /v kept
step query_all_full "$BIN/ntreg" query 'HKLM\SOFTWARE' /s
step info_full "$BIN/ntsys" info
step add_full "$BIN/ntreg" add 'HKLM\SOFTWARE\Veltra\Tool' /v big /t REG_BINARY /d "$BIG" /f
step query_again_full "$BIN/ntreg" query 'HKLM\SOFTWARE\Veltra\Tool' /v kept
rm -f "$MNT/filler"
step export_after "$BIN/ntreg" export 'HKLM\SOFTWARE' "$OUT/after.reg" /y
step add_after "$BIN/ntreg" add 'HKLM\SOFTWARE\Veltra\Tool' /v later /d x /f
step info_after "$BIN/ntsys" info
)sh";
  RunOptions o;
  o.env = {{"MNT", mnt.string()}, {"OUT", out.string()}, {"BIN", nt::test::bin("ntreg").parent_path().string()},
           {"BIG", big}};
  RunResult r = nt::test::run({"/usr/bin/unshare", "-m", "--propagation", "private", "/bin/sh", "-c", script}, o);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  auto step = [&](const std::string& name) {
    return RunResult{std::stoi(nt::test::read_file(out / (name + ".rc"))), nt::test::read_file(out / (name + ".out")),
                     nt::test::read_file(out / (name + ".err"))};
  };
  for (const char* name : {"init", "seed", "export_before"}) ASSERT_EQ(step(name).exit_code, 0) << name << step(name).err;
  std::string df = nt::test::read_file(out / "df.txt");
  ASSERT_NE(df.find(" 100% "), std::string::npos) << df;

  // Reading needs no room on the disk.
  for (const char* name : {"query_full", "query_again_full"}) {
    RunResult q = step(name);
    EXPECT_EQ(q.exit_code, 0) << name << ": " << q.err;
    EXPECT_NE(q.out.find("kept    REG_SZ    stored before"), std::string::npos) << name << ": " << q.out;
  }
  EXPECT_EQ(step("query_all_full").exit_code, 0) << step("query_all_full").err;
  RunResult info = step("info_full");
  EXPECT_EQ(info.exit_code, 0) << info.err;
  EXPECT_NE(info.out.find("Computer name:  FULLBOX\n"), std::string::npos) << info.out;
  // Writing does, and says so in the system's words.
  RunResult add = step("add_full");
  EXPECT_EQ(add.exit_code, 1);
  EXPECT_EQ(add.err, kDiskFull);
  // With room again, the store holds exactly what it held and takes writes.
  EXPECT_EQ(step("export_after").exit_code, 0) << step("export_after").err;
  EXPECT_EQ(nt::test::read_file(out / "after.reg"), nt::test::read_file(out / "before.reg"));
  EXPECT_EQ(step("add_after").exit_code, 0) << step("add_after").err;
  EXPECT_EQ(step("info_after").exit_code, 0) << step("info_after").err;
}

}  // namespace
