// Only regular files are files: FIFOs, sockets and devices, directly or
// through a link, are refused at once by the calls that open, copy or move
// files; directories and links that lead nowhere keep their own answers.
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <functional>

#include "fixture.h"
#include "last_error.h"

namespace nt::test {
namespace {

namespace fs = std::filesystem;

// Fails the test run instead of letting a call that blocks hang it.
class Watchdog {
 public:
  explicit Watchdog(unsigned seconds) { alarm(seconds); }
  ~Watchdog() { alarm(0); }
};

// A host object of one kind at `path`; false when this host cannot make it
// (device nodes need the right to make them).
using Maker = std::function<bool(const fs::path& path, std::vector<int>& open_fds)>;

bool make_socket(const fs::path& path, std::vector<int>& fds) {
  int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (fd < 0 || path.string().size() >= sizeof addr.sun_path) return false;
  std::strcpy(addr.sun_path, path.c_str());
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, 1) != 0) {
    close(fd);
    return false;
  }
  fds.push_back(fd);
  return true;
}

struct Kind {
  const char* name;
  Maker make;
  DWORD expected[8];  // per call of kCalls, 0 for success
};

constexpr DWORD kNotAFile = ERROR_OPEN_FAILED;
constexpr DWORD kDenied = ERROR_ACCESS_DENIED;
constexpr DWORD kNotFound = ERROR_FILE_NOT_FOUND;

DWORD result(BOOL ok) { return ok ? 0 : GetLastError(); }

DWORD opened(HANDLE h) {
  if (h == INVALID_HANDLE_VALUE) return GetLastError();
  CloseHandle(h);
  return 0;
}

const struct {
  const char* name;
  std::function<DWORD(const std::string& path)> run;
} kCalls[8] = {
    {"open to read",
     [](const std::string& p) {
       return opened(CreateFileA(p.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
     }},
    {"open to write",
     [](const std::string& p) {
       return opened(CreateFileA(p.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr));
     }},
    {"open always",
     [](const std::string& p) {
       return opened(CreateFileA(p.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS, 0, nullptr));
     }},
    {"create always",
     [](const std::string& p) {
       return opened(CreateFileA(p.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
     }},
    {"copy from", [](const std::string& p) { return result(CopyFileA(p.c_str(), "C:\\WINNT\\TEMP\\copy.out", FALSE)); }},
    {"copy onto", [](const std::string& p) { return result(CopyFileA("C:\\WINNT\\TEMP\\src.txt", p.c_str(), FALSE)); }},
    {"move", [](const std::string& p) { return result(MoveFileA(p.c_str(), (p + ".moved").c_str())); }},
    {"read a profile section",
     [](const std::string& p) {
       char buf[64];
       GetPrivateProfileSectionA("S", buf, sizeof buf, p.c_str());
       return GetLastError();
     }},
};

bool make_file(const fs::path& p, std::vector<int>&) {
  write_file(p, "[S]\r\nk=v\r\n");
  return true;
}
bool make_dir(const fs::path& p, std::vector<int>&) { return fs::create_directory(p); }
bool make_fifo(const fs::path& p, std::vector<int>&) { return mkfifo(p.c_str(), 0666) == 0; }
bool make_char_device(const fs::path& p, std::vector<int>&) {
  return mknod(p.c_str(), S_IFCHR | 0666, makedev(1, 5)) == 0;  // what /dev/zero is
}
bool make_block_device(const fs::path& p, std::vector<int>&) {
  return mknod(p.c_str(), S_IFBLK | 0666, makedev(7, 0)) == 0;  // a loop device
}
// A link beside `p` to an object made by `make` (or to `target` when given).
Maker link_to(Maker make, const char* target = nullptr) {
  return [make, target](const fs::path& p, std::vector<int>& fds) {
    fs::path object = target ? fs::path(target) : fs::path(p.string() + ".target");
    if (!target && !make(object, fds)) return false;
    fs::create_symlink(object, p);
    return true;
  };
}

const Kind kKinds[] = {
    {"regular file", make_file, {0, 0, 0, 0, 0, 0, 0, 0}},
    {"link to a regular file", link_to(make_file), {0, 0, 0, 0, 0, 0, 0, 0}},
    {"directory", make_dir, {kDenied, kDenied, kDenied, kDenied, kDenied, kDenied, 0, kNotFound}},
    {"link to a directory", link_to(make_dir), {kDenied, kDenied, kDenied, kDenied, kDenied, kDenied, 0, kNotFound}},
    {"FIFO", make_fifo, {kNotAFile, kNotAFile, kNotAFile, kNotAFile, kNotAFile, kNotAFile, kNotAFile, kNotAFile}},
    {"link to a FIFO", link_to(make_fifo), {kNotAFile, kNotAFile, kNotAFile, kNotAFile, kNotAFile, kNotAFile, kNotAFile, kNotAFile}},
    {"socket", make_socket, {kNotAFile, kNotAFile, kNotAFile, kNotAFile, kNotAFile, kNotAFile, kNotAFile, kNotAFile}},
    {"link to a socket", link_to(make_socket), {kNotAFile, kNotAFile, kNotAFile, kNotAFile, kNotAFile, kNotAFile, kNotAFile, kNotAFile}},
    {"character device", make_char_device, {kNotAFile, kNotAFile, kNotAFile, kNotAFile, kNotAFile, kNotAFile, kNotAFile, kNotAFile}},
    {"link to /dev/zero", link_to(nullptr, "/dev/zero"), {kNotAFile, kNotAFile, kNotAFile, kNotAFile, kNotAFile, kNotAFile, kNotAFile, kNotAFile}},
    {"block device", make_block_device, {kNotAFile, kNotAFile, kNotAFile, kNotAFile, kNotAFile, kNotAFile, kNotAFile, kNotAFile}},
    {"link to a block device", link_to(make_block_device), {kNotAFile, kNotAFile, kNotAFile, kNotAFile, kNotAFile, kNotAFile, kNotAFile, kNotAFile}},
    // Opening or creating through it once recursed without end.
    {"link that leads nowhere", link_to(nullptr, "/nonexistent/target"),
     {kNotFound, kNotFound, kNotFound, kNotFound, kNotFound, kNotFound, 0, kNotFound}},
};

using KindsTest = MachineTest;

TEST_F(KindsTest, OnlyRegularFilesAreOpenedCopiedOrMoved) {
  Watchdog watchdog(120);
  put("C:\\WINNT\\TEMP\\src.txt", "source");
  int round = 0;
  for (const Kind& kind : kKinds) {
    for (size_t call = 0; call < std::size(kCalls); ++call) {
      // A fresh object for every call: some calls change what they are given.
      std::string dir = "C:\\WINNT\\TEMP\\k" + std::to_string(++round);
      fs::create_directories(m.host(dir.c_str()));
      std::vector<int> fds;
      if (!kind.make(m.host((dir + "\\obj").c_str()), fds)) {
        std::printf("skipped: this host cannot make a %s\n", kind.name);
        break;
      }
      nt::test::arm_last_error();
      DWORD got = kCalls[call].run(dir + "\\obj");
      EXPECT_EQ(got, kind.expected[call]) << kind.name << ", " << kCalls[call].name;
      for (int fd : fds) close(fd);
    }
  }
  // A refused copy leaves no destination behind.
  EXPECT_FALSE(exists("C:\\WINNT\\TEMP\\copy.out") && get("C:\\WINNT\\TEMP\\copy.out") != "[S]\r\nk=v\r\n");
}

}  // namespace
}  // namespace nt::test
