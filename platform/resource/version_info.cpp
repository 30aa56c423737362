/*
 * Turns a version block into a tree of nodes and finds a node by a backslash-separated path.
 * parse_version runs parse_node on the whole block, which calls itself for the children;
 * find_version_node then walks the finished tree. Nodes keep offsets into the block rather than
 * values, so the block is needed to read them.
 */
#include "core/text.h"
#include "resource/tables.h"
#include "winerror.h"

namespace nt::resource {
namespace {

// Bounds the recursion on nested input: the root is depth 0, and a node at depth 9 fails the
// parse.
constexpr int kMaxDepth = 8;

bool parse_node(Bytes block, size_t at, size_t limit, int depth, VersionNode& node, size_t* next) {
  if (depth > kMaxDepth) return false;
  auto length = block.u16(at), value_length = block.u16(at + 2), type = block.u16(at + 4);
  // The header is three 16-bit fields, so a length under 6 is refused. This also makes the child
  // loop below advance on every pass.
  if (!length || !value_length || !type || *length < 6) return false;
  size_t end = at + *length;
  // A node must end inside its parent, whose end is the limit passed down.
  if (end > limit) return false;
  Bytes whole = *block.sub(0, end);
  size_t key_end = 0;
  auto key = whole.utf16z(at + 6, &key_end);
  if (!key) return false;
  node.key = std::move(*key);
  node.text = *type == 1;
  size_t value_at = align4(key_end);
  // Text values count UTF-16 units, binary values bytes; keep them inside the node.
  size_t value_bytes = node.text ? static_cast<size_t>(*value_length) * 2 : *value_length;
  // Alignment can step past the end of the node; without this cut the subtraction below would wrap
  // around.
  if (value_at > end) value_at = end;
  if (value_bytes > end - value_at) value_bytes = end - value_at;
  node.value_offset = value_at;
  node.value_bytes = value_bytes;
  size_t child = align4(value_at + value_bytes);
  // Fewer than 6 bytes left cannot hold a header and count as padding.
  while (child + 6 <= end) {
    VersionNode sub;
    size_t after = 0;
    if (!parse_node(block, child, end, depth + 1, sub, &after)) return false;
    node.children.push_back(std::move(sub));
    child = align4(after);
  }
  *next = end;
  return true;
}

bool key_equals(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (upper16(a[i]) != upper16(b[i])) return false;
  return true;
}

}  // namespace

DWORD parse_version(Bytes block, VersionNode& root) {
  root = VersionNode{};
  size_t next = 0;
  if (!parse_node(block, 0, block.size(), 0, root, &next)) {
    root = VersionNode{};
    return ERROR_INVALID_DATA;
  }
  return 0;
}

const VersionNode* find_version_node(const VersionNode& root, std::u16string_view query) {
  const VersionNode* node = &root;
  size_t at = 0;
  // Backslashes are skipped wherever they stand, so an empty path and a lone backslash both return
  // the root, and a doubled one counts once. Of children with equal keys the first wins.
  while (at < query.size()) {
    if (query[at] == u'\\') {
      ++at;
      continue;
    }
    size_t end = query.find(u'\\', at);
    if (end == std::u16string_view::npos) end = query.size();
    std::u16string_view part = query.substr(at, end - at);
    const VersionNode* found = nullptr;
    for (const VersionNode& child : node->children)
      if (key_equals(child.key, part)) {
        found = &child;
        break;
      }
    if (!found) return nullptr;
    node = found;
    at = end;
  }
  return node;
}

}  // namespace nt::resource
