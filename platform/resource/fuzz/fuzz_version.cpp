// libFuzzer: version resources (VS_VERSIONINFO trees) and value queries.
#include <cstddef>
#include <cstdint>

#include "resource/tables.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace nt::resource;
  Bytes block(data, size);
  VersionNode root;
  if (parse_version(block, root) != 0) return 0;
  // Besides ordinary paths, the queries include a doubled separator and an empty string, so odd
  // paths are walked too.
  for (const char16_t* query : {u"\\", u"\\StringFileInfo\\040904B0\\FileDescription", u"\\VarFileInfo\\Translation",
                                u"\\\\StringFileInfo\\", u""}) {
    if (const VersionNode* node = find_version_node(root, query)) {
      // utf16 counts 16-bit units, so the byte length is halved: 10 bytes are 5 units.
      if (node->text) block.utf16(node->value_offset, node->value_bytes / 2);
      else block.sub(node->value_offset, node->value_bytes);
    }
  }
  return 0;
}
