// The hive reader on arbitrary bytes: it must refuse or read them whole,
// never crash, and what it reads must write back and read again the same.
// Inputs of a base block's size get a correct checksum first (when their
// first byte is odd), so that the fuzzer gets past it to the cells.
#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <vector>

#include "registry/hive_file.h"
#include "registry/hive_format.h"
#include "winerror.h"

namespace hive = nt::registry::hive;

namespace {

bool differs(const char* what, const std::string& key) {
  std::fprintf(stderr, "read back differently: %s of key \"%s\"\n", what, key.c_str());
  return false;
}

bool same(const hive::Key& a, const hive::Key& b) {
  if (a.name != b.name) return differs("the name", a.name + "\" != \"" + b.name);
  if (a.klass != b.klass) return differs("the class", a.name);
  if (a.values.size() != b.values.size()) return differs("the number of values", a.name);
  if (a.subkeys.size() != b.subkeys.size()) return differs("the number of subkeys", a.name);
  for (size_t i = 0; i < a.values.size(); ++i) {
    if (a.values[i].name != b.values[i].name) return differs("a value name", a.name);
    if (a.values[i].type != b.values[i].type) return differs("a value type", a.name);
    if (a.values[i].data != b.values[i].data) return differs("a value's data", a.name);
  }
  for (size_t i = 0; i < a.subkeys.size(); ++i) {
    if (!same(a.subkeys[i], b.subkeys[i])) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> image(data, data + size);
  if (image.size() >= hive::kBaseBlock && (image[0] & 1)) {
    image[0] = 'r', image[1] = 'e', image[2] = 'g', image[3] = 'f';
    uint32_t sum = hive::base_checksum(image);
    for (int i = 0; i < 4; ++i) image[0x1FC + i] = static_cast<uint8_t>(sum >> (8 * i));
  }
  hive::Key root;
  std::string why;
  if (hive::read_image(image, root, why) != ERROR_SUCCESS) {
    if (why.empty() && image.size() > 0) std::abort();  // a refusal always says why
    return 0;
  }
  // Keys and values as read survive a write and a read.
  auto file = std::filesystem::temp_directory_path() / ("hive-fuzz-" + std::to_string(::getpid()));
  std::filesystem::remove(file);
  if (hive::write_file(file, root, false, why) == ERROR_SUCCESS) {
    hive::Key again;
    if (hive::read_file(file, again, why) != ERROR_SUCCESS || !same(root, again)) std::abort();
  }
  std::filesystem::remove(file);
  return 0;
}
