// Test helpers: running programs and building throw-away machines.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace nt::test {

struct RunResult {
  int exit_code = -1;  // -1 when the program did not exit normally
  std::string out;
  std::string err;
};

struct RunOptions {
  std::vector<std::pair<std::string, std::string>> env;  // set for the child
  std::vector<std::string> unset;                        // removed for the child
  std::string input;                                     // written to standard input
  std::filesystem::path cwd;                             // empty: inherit
};

// Runs argv[0] (a path) with its arguments, without a shell.
RunResult run(const std::vector<std::string>& argv, const RunOptions& options = {});

// A program of this build (its bin directory, or NT_BIN_DIR when set); the
// source and build directories likewise (NT_SOURCE_DIR, NT_BUILD_DIR).
std::filesystem::path bin(std::string_view program);
std::filesystem::path source_dir();
std::filesystem::path build_dir();

std::string read_file(const std::filesystem::path& path);
// "size:hash" of a file's bytes, short enough to compare whole trees of files.
std::string digest(std::string_view bytes);
void write_file(const std::filesystem::path& path, std::string_view data);

// An output buffer for a call that writes into the caller's memory, filled
// with a canary byte instead of zeros, so that a write past the size the call
// reports (a terminator one too far, a stray copy) shows.
class CanaryBuffer {
 public:
  static constexpr char kCanary = static_cast<char>(0xA5);
  explicit CanaryBuffer(size_t size) : bytes_(size, kCanary) {}
  char* data() { return bytes_.data(); }
  const char* data() const { return bytes_.data(); }
  size_t size() const { return bytes_.size(); }
  std::string text(size_t length) const { return std::string(bytes_.data(), length); }
  // Succeeds when every byte from `used` to the end still holds the canary.
  ::testing::AssertionResult untouched_past(size_t used) const;

 private:
  std::vector<char> bytes_;
};

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Sets `key` in [section] of a machine's settings file (machine.ini), the
// file an administrator edits for what the registry does not hold (ARC names,
// drive types, administrator groups); an empty value removes the key.
bool set_machine_setting(const std::filesystem::path& machine, std::string_view section, std::string_view key,
                         std::string_view value);

// A fresh machine named `computer` inside its own network directory.
class Machine {
 public:
  explicit Machine(std::vector<std::string> init_args = {}, std::string computer = "TESTBOX");
  const std::filesystem::path& root() const { return root_; }
  const std::filesystem::path& network() const { return net_.path(); }
  std::filesystem::path drive_c() const { return root_ / "drive_c"; }
  // Host path of a C: path ("C:\\WINNT\\x.dll" -> drive_c/WINNT/x.dll); case is kept as given.
  std::filesystem::path host(std::string_view windows_path) const;

  // The environment a program of this machine runs with (NT_ROOT, NT_NETWORK).
  RunOptions options(RunOptions extra = {}) const;
  RunResult run(std::string_view program, const std::vector<std::string>& args, RunOptions extra = {}) const;
  RunResult ntsys(const std::vector<std::string>& args) const { return run("ntsys", args); }
  RunResult ntreg(const std::vector<std::string>& args) const { return run("ntreg", args); }

  // Another machine on the same network, made by `ntsys init --computer NAME`.
  std::filesystem::path add_computer(const std::string& name, std::vector<std::string> init_args = {}) const;

 private:
  TempDir net_;
  std::filesystem::path root_;
};

}  // namespace nt::test
