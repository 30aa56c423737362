// libFuzzer target: the FILE= line parser and the image inspection on
// arbitrary input. The first byte chooses: even, the rest is the value of a
// FILE= line; odd, the rest is the content of an image file. Both must stay
// within their fields and within the bytes they read.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "hotfix.h"
#include "sys/machine.h"

namespace {
std::filesystem::path image_host;
std::filesystem::path fuzz_dir;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // A machine of its own, so the platform never touches the default one.
  static char pattern[] = "/tmp/hotfix-fuzz-XXXXXX";
  const char* dir = mkdtemp(pattern);
  if (dir == nullptr) std::abort();
  fuzz_dir = dir;
  std::atexit([] {
    std::error_code ec;
    std::filesystem::remove_all(fuzz_dir, ec);
  });
  std::filesystem::path machine = std::filesystem::path(dir) / "FUZZ";
  std::string error;
  nt::machine::InitOptions options;
  options.computer = "FUZZ";
  if (!nt::machine::create(machine, options, error)) std::abort();
  setenv("NT_ROOT", machine.c_str(), 1);
  setenv("NT_NETWORK", dir, 1);
  image_host = machine / "drive_c" / "image.dll";
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  if ((data[0] & 1) == 0) {
    std::string value(reinterpret_cast<const char*>(data + 1), size - 1);
    value = value.c_str();  // a profile line ends at its first NUL
    HFFILE file;
    InitFile(&file);
    ParseFileLine(&file, value.c_str());
    if (std::memchr(file.Name, 0, sizeof(file.Name)) == nullptr) std::abort();
    if (std::memchr(file.Alias, 0, sizeof(file.Alias)) == nullptr) std::abort();
    return 0;
  }
  {
    std::ofstream out(image_host, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data + 1), static_cast<std::streamsize>(size - 1));
  }
  GetLinkDate("C:\\image.dll");
  IsMultiprocessorKernel("C:\\image.dll");
  return 0;
}
