// Fixture of the /INSTALL tests: a machine with a sample hotfix source
// directory, runs of `hotfix /I` from C:\, and readers for what an install
// leaves behind (files, backup directory, archive, pending deletions).
#pragma once

#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "fixture.h"
#include "../hotfix.h"
#include "pe.h"
#include "registry_view.h"
#include "testkit.h"
#include "wide.h"
#include "windows.h"

namespace hftest {

inline constexpr const char* kPendingKey = "SYSTEM\\CurrentControlSet\\Control\\Session Manager\\FileRenameOperations";
inline constexpr const char* kSys = "C:\\WINNT\\system32\\";

// The fault points of a run: the "Name#n" lines NT_FAULTS_TRACE wrote.
inline std::vector<std::string> fault_points(const std::filesystem::path& trace) {
  std::vector<std::string> points;
  std::ifstream in(trace);
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) points.push_back(line);
  return points;
}

// The environment of a run in which the call at fault point `point` fails
// with error 5. A release call that fails (FreeSid, LocalFree, ...) keeps its
// memory by design, so in a sanitizer build that one run is not leak-checked.
inline std::vector<std::pair<std::string, std::string>> failing_at(const std::string& point) {
  std::vector<std::pair<std::string, std::string>> env = {{"NT_FAULTS", point + "=5"}};
  const std::string call = point.substr(0, point.find('#'));
  for (const char* release : {"FreeSid", "LocalFree", "GlobalFree", "HeapFree", "FreeLibrary"}) {
    if (call == release) env.emplace_back("ASAN_OPTIONS", "detect_leaks=0");
  }
  return env;
}

// The system's text for a Win32 error code, as ShowSystemError prints it.
inline std::string system_error(DWORD code) {
  LPSTR text = nullptr;
  DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS,
                           nullptr, code, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), (LPSTR)&text, 0, nullptr);
  std::string s = n ? std::string(text) : std::string();
  if (text) LocalFree(text);
  return "\n" + s;
}

inline std::string host_user() {
  passwd* pw = getpwuid(geteuid());
  return pw ? pw->pw_name : std::to_string(geteuid());
}

class InstallTest : public ::testing::Test {
 public:
  InstallTest() = default;
  // A machine made with these `ntsys init` arguments.
  explicit InstallTest(std::vector<std::string> init_args) : m("TESTBOX", std::move(init_args)) {}

  // The sample hotfix FIX1: a required image, a new file and a plain file.
  struct Sample {
    std::string old_srv = pe_image(0x33000000, 1500);
    std::string new_srv = pe_image(0x34000000, 1600);
    std::string new_new = pe_image(0x34000001, 700);
    std::string old_plain = "plain text, old";
    std::string new_plain = "plain text, new and longer";
  } s;

  void SetUp() override {
    put(std::string(kSys) + "srv.dll", s.old_srv);
    put(std::string(kSys) + "plain.txt", s.old_plain);
    put("C:\\FIX1\\srv.dll", s.new_srv);
    put("C:\\FIX1\\new.dll", s.new_new);
    put("C:\\FIX1\\plain.txt", s.new_plain);
    ini("C:\\FIX1", sample_ini());
  }

  static std::vector<std::string> sample_ini() {
    return {"HOTFIXNAME=fix1", "DESCRIPTION=Corrects the server service",
            "FILE=%SystemRoot%\\system32\\srv.dll /REQ", "FILE=%SystemRoot%\\system32\\new.dll /NEW",
            "FILE=%SystemRoot%\\system32\\plain.txt"};
  }

  void put(const std::string& path, const std::string& data) const { nt::test::write_file(m.host(path), data); }
  std::string get(const std::string& path) const { return nt::test::read_file(m.host(path)); }
  bool exists(const std::string& path) const { return std::filesystem::exists(m.host(path)); }

  // C:\DIR\HOTFIX.INI with a [HOTFIX] section of these lines.
  void ini(const std::string& dir, const std::vector<std::string>& lines) const {
    std::string text = "[HOTFIX]\r\n";
    for (const std::string& line : lines) text += line + "\r\n";
    put(dir + "\\HOTFIX.INI", text);
  }

  // Runs hotfix with the current directory C:\ (or `cwd`, a C: path).
  nt::test::RunResult hotfix(const std::vector<std::string>& args,
                             std::vector<std::pair<std::string, std::string>> env = {},
                             const std::string& cwd = "C:\\") const {
    nt::test::RunOptions extra;
    extra.env.emplace_back("TZ", "UTC");
    for (auto& e : env) extra.env.push_back(std::move(e));
    extra.cwd = m.host(cwd);
    return m.run("hotfix", args, std::move(extra));
  }
  nt::test::RunResult install(std::vector<std::pair<std::string, std::string>> env = {}) const {
    return hotfix({"/I", "C:\\FIX1"}, std::move(env));
  }

  static std::string start() { return banner() + version_line(); }
  static std::string installing(const std::string& name = "FIX1") { return "\n   Installing hotfix " + name; }
  static std::string will_not() { return "\nHotfix: The fix will not install.\n"; }

  // File name -> content of every file in a directory given by its C: path.
  std::map<std::string, std::string> dir(const std::string& path) const {
    std::map<std::string, std::string> files;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(m.host(path), ec))
      files[e.path().filename().string()] = nt::test::read_file(e.path());
    return files;
  }
  // Names of the HFX temporary files in system32.
  std::vector<std::string> temps() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(m.host(kSys)))
      if (e.path().filename().string().rfind("HFX", 0) == 0) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  // Value name -> data of the pending file operations.
  std::map<std::string, std::string> pending() const {
    std::map<std::string, std::string> ops;
    for (const auto& v : m.registry().values(kPendingKey)) {
      std::u16string chars(v.data.size() / 2, u'\0');
      if (!chars.empty()) std::memcpy(chars.data(), v.data.data(), chars.size() * 2);
      std::string text = nt::test::utf8(chars);
      while (!text.empty() && text.back() == '\0') text.pop_back();
      ops[v.name] = text;
    }
    return ops;
  }

  // A string value of the archive ("FIX1", "FIX1\\File 1").
  std::optional<std::string> text(const std::string& key, const std::string& name) const {
    return m.archive().text(key, name);
  }

  std::vector<FileRecord> file_records(const std::string& fix) const { return m.archive().files(fix); }

  HotfixMachine m;
};

}  // namespace hftest
