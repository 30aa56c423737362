/*
 * Builds, checks and patches registry hives as raw bytes: little-endian fields at fixed offsets,
 * in cells that lie in bins behind the base block. Offsets stored in a hive count from the end of
 * the base block, while the node and cell positions the functions work with are file offsets, so
 * kBaseBlock is added on the way. Lookups go through used_cell or is_node before they read a
 * cell's fields. A write starts from empty_hive; use_fast_leaves and append_extras then rework the
 * finished bytes, each needing a sound base block and leaving a fresh checksum.
 */
#include "registry/hive_format.h"

#include <algorithm>
#include <cstring>

#include "sys/text.h"
#include <map>
#include <set>

namespace nt::registry::hive {
namespace {

constexpr size_t kBin = 4096;
constexpr size_t kChecksumAt = 0x1FC;

// No bounds check here: the caller has made sure that the four bytes exist. Bytes 00 10 00 00 give
// 0x1000.
uint32_t get32(std::span<const uint8_t> b, size_t at) {
  return uint32_t{b[at]} | uint32_t{b[at + 1]} << 8 | uint32_t{b[at + 2]} << 16 | uint32_t{b[at + 3]} << 24;
}
uint16_t get16(std::span<const uint8_t> b, size_t at) { return static_cast<uint16_t>(b[at] | b[at + 1] << 8); }
void put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
void put16(std::vector<uint8_t>& b, size_t at, uint16_t v) {
  b[at] = static_cast<uint8_t>(v);
  b[at + 1] = static_cast<uint8_t>(v >> 8);
}
void append(std::vector<uint8_t>& b, std::span<const uint8_t> data) { b.insert(b.end(), data.begin(), data.end()); }
void append32(std::vector<uint8_t>& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void append16(std::vector<uint8_t>& b, uint16_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}
size_t round8(size_t n) { return (n + 7) & ~size_t{7}; }

// A cell in use at file offset `at`: its payload size, or 0 when it does not fit the file.
size_t used_cell(std::span<const uint8_t> file, size_t at) {
  if (at < kBaseBlock || at + 8 > file.size()) return 0;
  int32_t size = static_cast<int32_t>(get32(file, at));
  // The size field is negative for a cell in use, so a positive one means a free cell. 0xFFFFFFA0
  // is -96: a cell of 96 bytes with a payload of 92.
  if (size >= 0 || size == INT32_MIN) return 0;
  size_t length = static_cast<size_t>(-static_cast<int64_t>(size));
  if (length < 8 || length > file.size() - at) return 0;
  return length - 4;
}

// The payload starts after the 4 size bytes, so 0x4C of it reach to offset 0x50, where the name
// begins; the fixed fields can then be read without further checks.
bool is_node(std::span<const uint8_t> file, size_t node) {
  size_t payload = used_cell(file, node);
  return payload >= 0x4C && file[node + 4] == 'n' && file[node + 5] == 'k';
}

// Revision, count, a 6-byte big-endian authority, then the little-endian parts: sid(5, {32, 544})
// is S-1-5-32-544 in 16 bytes.
std::vector<uint8_t> sid(uint8_t authority, std::initializer_list<uint32_t> subs) {
  std::vector<uint8_t> s = {1, static_cast<uint8_t>(subs.size()), 0, 0, 0, 0, 0, authority};
  for (uint32_t v : subs) append32(s, v);
  return s;
}

void ace(std::vector<uint8_t>& acl, uint32_t mask, const std::vector<uint8_t>& who) {
  acl.push_back(0);     // ACCESS_ALLOWED_ACE_TYPE
  acl.push_back(0x02);  // CONTAINER_INHERIT_ACE
  append16(acl, static_cast<uint16_t>(8 + who.size()));
  append32(acl, mask);
  append(acl, who);
}

void stamp(std::vector<uint8_t>& file) {
  put32(file, kChecksumAt, base_checksum(std::span(file).first(kBaseBlock)));
}

}  // namespace

// XOR of the 127 words before the checksum field. The results 0 and 0xFFFFFFFF are not used in the
// format and become 1 and 0xFFFFFFFE.
uint32_t base_checksum(std::span<const uint8_t> base) {
  uint32_t sum = 0;
  for (size_t at = 0; at < kChecksumAt; at += 4) sum ^= get32(base, at);
  if (sum == 0xFFFFFFFF) return 0xFFFFFFFE;
  if (sum == 0) return 1;
  return sum;
}

// Builds a self-relative descriptor with administrators as owner and system as group, both with
// full access; everyone may read, or has full access too when everyone_writes is set.
std::vector<uint8_t> default_security(bool everyone_writes) {
  constexpr uint32_t kKeyAllAccess = 0xF003F, kKeyRead = 0x20019;
  auto admins = sid(5, {32, 544}), system = sid(5, {18}), everyone = sid(1, {0});
  std::vector<uint8_t> aces;
  ace(aces, kKeyAllAccess, admins);
  ace(aces, kKeyAllAccess, system);
  ace(aces, everyone_writes ? kKeyAllAccess : kKeyRead, everyone);
  std::vector<uint8_t> acl = {2, 0};
  append16(acl, static_cast<uint16_t>(8 + aces.size()));
  append16(acl, 3);
  append16(acl, 0);
  append(acl, aces);
  std::vector<uint8_t> sd = {1, 0};
  append16(sd, 0x8004);  // SE_SELF_RELATIVE | SE_DACL_PRESENT
  // The parts follow the 20-byte header in the order ACL, owner, group. The entries take 24 + 20 +
  // 20 bytes and the ACL 72, so the owner is at 92, the group at 108, and the whole has 120.
  uint32_t dacl_at = 20, owner_at = dacl_at + static_cast<uint32_t>(acl.size());
  uint32_t group_at = owner_at + static_cast<uint32_t>(admins.size());
  append32(sd, owner_at);
  append32(sd, group_at);
  append32(sd, 0);
  append32(sd, dacl_at);
  append(sd, acl);
  append(sd, admins);
  append(sd, system);
  return sd;
}

std::vector<uint8_t> empty_hive(const std::string& root_name, std::span<const uint8_t> sd) {
  // A name of Latin-1 letters is kept one byte a letter (flagged so), any
  // other in UTF-16LE.
  std::u16string units = nt::to_utf16(root_name).substr(0, 255);
  bool latin1 = std::all_of(units.begin(), units.end(), [](char16_t u) { return u < 0x100; });
  std::string name;
  for (char16_t u : units) {
    name.push_back(static_cast<char>(u & 0xFF));
    if (!latin1) name.push_back(static_cast<char>(u >> 8));
  }
  std::vector<uint8_t> bin;
  append(bin, std::span(reinterpret_cast<const uint8_t*>("hbin"), 4));
  append32(bin, 0);                    // offset of this bin
  append32(bin, 0);                    // its size, set below
  bin.resize(0x20, 0);
  // The root key node, at offset 0x20 of the first bin.
  const uint32_t nk_at = 0x20;
  // 0x50 bytes of fixed fields, then the name: with "ROOT" the cell takes 0x58 bytes and the
  // security cell starts at 0x78.
  size_t nk_size = round8(0x50 + name.size());
  const uint32_t sk_at = static_cast<uint32_t>(nk_at + nk_size);
  std::vector<uint8_t> nk;
  append32(nk, static_cast<uint32_t>(-static_cast<int32_t>(nk_size)));
  nk.push_back('n');
  nk.push_back('k');
  append16(nk, latin1 ? 0x2C : 0x0C);  // hive entry, not deletable, one-byte name
  // Offsets in nk count from the cell's size field, so this resize brings the parent field to
  // 0x14, where append_extras reads it.
  nk.resize(0x14, 0);  // last write time and spare left zero
  append32(nk, 0);                // parent
  append32(nk, 0);                // subkeys
  append32(nk, 0);                // volatile subkeys
  append32(nk, kNoCell);          // subkey list
  append32(nk, kNoCell);          // volatile subkey list
  append32(nk, 0);                // values
  append32(nk, kNoCell);          // value list
  append32(nk, sk_at);            // security
  append32(nk, kNoCell);          // class
  nk.resize(0x4C, 0);             // maximum lengths, work variable
  append16(nk, static_cast<uint16_t>(name.size()));
  append16(nk, 0);                // class length
  append(nk, std::span(reinterpret_cast<const uint8_t*>(name.data()), name.size()));
  nk.resize(nk_size, 0);
  append(bin, nk);
  size_t sk_size = round8(0x18 + sd.size());
  std::vector<uint8_t> sk;
  append32(sk, static_cast<uint32_t>(-static_cast<int32_t>(sk_size)));
  sk.push_back('s');
  sk.push_back('k');
  append16(sk, 0);
  append32(sk, sk_at);  // next: itself, the only one
  append32(sk, sk_at);  // previous
  append32(sk, 1);      // references
  append32(sk, static_cast<uint32_t>(sd.size()));
  append(sk, sd);
  sk.resize(sk_size, 0);
  append(bin, sk);
  // The extra 8 leave room for a free cell at the end even when the contents would fill the bin.
  // With 264 bytes used the bin takes 4096 and the free cell 3832, its size positive because it is
  // free.
  size_t bin_size = (bin.size() + 8 + kBin - 1) / kBin * kBin;
  size_t free_size = bin_size - bin.size();
  append32(bin, static_cast<uint32_t>(free_size));
  bin.resize(bin_size, 0);
  put32(bin, 8, static_cast<uint32_t>(bin_size));

  std::vector<uint8_t> file(kBaseBlock, 0);
  std::memcpy(file.data(), "regf", 4);
  put32(file, 0x04, 1);  // primary sequence number
  put32(file, 0x08, 1);  // secondary: equal, the file is consistent
  put32(file, 0x14, 1);  // major version
  put32(file, 0x18, 3);  // minor version
  put32(file, 0x1C, 0);  // primary file
  put32(file, 0x20, 1);  // direct memory load
  put32(file, 0x24, nk_at);
  put32(file, 0x28, static_cast<uint32_t>(bin_size));
  put32(file, 0x2C, 1);  // clustering factor
  // At most 31 units, so the 64-byte name field keeps a terminating zero.
  for (size_t i = 0; i < units.size() && i < 31; ++i) put16(file, 0x30 + 2 * i, units[i]);
  stamp(file);
  file.insert(file.end(), bin.begin(), bin.end());
  return file;
}

// Returns the problem as text and nullopt when there is none, so a true result means failure. The
// length test comes first because the others read at fixed offsets up to the first bin's header.
std::optional<std::string> check_base(std::span<const uint8_t> file) {
  if (file.size() < kBaseBlock + 32) return "the file is too short for a registry hive";
  if (std::memcmp(file.data(), "regf", 4) != 0) return "the file does not start with a hive signature";
  if (get32(file, 0x14) != 1) return "the hive's major version is not 1";
  if (get32(file, kChecksumAt) != base_checksum(file.first(kBaseBlock)))
    return "the checksum of the hive's base block is wrong";
  // 64 bits, so that the sum with kBaseBlock cannot wrap for a large value from the file.
  uint64_t bins = get32(file, 0x28);
  if (bins == 0 || bins % kBin != 0 || kBaseBlock + bins > file.size())
    return "the hive's bins do not fit the file (cut short?)";
  if (uint64_t{get32(file, 0x24)} + 0x50 > bins) return "the hive's root key lies outside its bins";
  if (std::memcmp(file.data() + kBaseBlock, "hbin", 4) != 0) return "the hive's first bin has no signature";
  return std::nullopt;
}

// node is a file offset. A key without a class and one whose class cell does not hold the stated
// length both give an empty result.
std::vector<uint8_t> node_class(std::span<const uint8_t> file, size_t node) {
  if (!is_node(file, node)) return {};
  uint32_t at = get32(file, node + 0x34);
  uint16_t length = get16(file, node + 0x4E);
  if (at == kNoCell || length == 0) return {};
  size_t cell = kBaseBlock + size_t{at};
  size_t payload = used_cell(file, cell);
  if (payload < length) return {};
  return {file.begin() + cell + 4, file.begin() + cell + 4 + length};
}

// Follows the node's offset to its sk cell, which several keys may share. Anything malformed on
// the way gives an empty result.
std::vector<uint8_t> node_security(std::span<const uint8_t> file, size_t node) {
  if (!is_node(file, node)) return {};
  uint32_t at = get32(file, node + 0x30);
  if (at == kNoCell) return {};
  size_t cell = kBaseBlock + size_t{at};
  size_t payload = used_cell(file, cell);
  if (payload < 0x14 || file[cell + 4] != 's' || file[cell + 5] != 'k') return {};
  uint32_t length = get32(file, cell + 0x14);
  // The payload counts from behind the size field, so the header takes 0x14 of it: a payload of
  // 140 holds a descriptor of up to 120 bytes.
  if (length == 0 || length > payload - 0x14) return {};
  return {file.begin() + cell + 0x18, file.begin() + cell + 0x18 + length};
}

// Turns lh subkey lists, whose entries carry a hash of the name, into lf lists, whose entries
// carry its first four letters. empty_hive declares minor version 3, and lh belongs to version 5
// and later. On false the bytes may be partly converted.
bool use_fast_leaves(std::vector<uint8_t>& file) {
  if (check_base(file)) return false;
  std::vector<size_t> nodes = {kBaseBlock + size_t{get32(file, 0x24)}};
  std::set<size_t> seen;
  while (!nodes.empty()) {
    size_t node = nodes.back();
    nodes.pop_back();
    if (!is_node(file, node) || !seen.insert(node).second) return false;
    // Without subkeys the list offset means nothing and may be kNoCell.
    if (get32(file, node + 0x18) == 0) continue;
    std::vector<size_t> lists = {kBaseBlock + size_t{get32(file, node + 0x20)}};
    while (!lists.empty()) {
      size_t list = lists.back();
      lists.pop_back();
      size_t payload = used_cell(file, list);
      if (payload < 4) return false;
      size_t count = get16(file, list + 6);
      bool index_root = file[list + 4] == 'r' && file[list + 5] == 'i';
      // An ri list holds bare offsets of further lists; lf and lh entries are an offset and 4
      // bytes of name data.
      size_t entry = index_root ? 4 : 8;
      if (4 + count * entry > payload) return false;
      for (size_t i = 0; i < count; ++i) {
        size_t target = kBaseBlock + size_t{get32(file, list + 8 + i * entry)};
        if (index_root) lists.push_back(target);
        else nodes.push_back(target);
      }
      if (file[list + 4] != 'l' || file[list + 5] != 'h') continue;
      file[list + 5] = 'f';
      for (size_t i = 0; i < count; ++i) {
        size_t child = kBaseBlock + size_t{get32(file, list + 8 + i * 8)};
        if (!is_node(file, child)) return false;
        size_t length = get16(file, child + 0x4C);
        bool ascii = (get16(file, child + 6) & 0x20) != 0;
        if (0x4C + length > used_cell(file, child)) return false;
        // "Software" gives "Soft", and "ab" gives the two letters and two zeros. In a UTF-16 name
        // length counts bytes, and a unit above 0xFF leaves its place zero.
        uint8_t hint[4] = {0, 0, 0, 0};
        for (size_t c = 0; c < 4; ++c) {
          if (ascii && c < length) hint[c] = file[child + 0x50 + c];
          if (!ascii && 2 * c + 1 < length && file[child + 0x51 + 2 * c] == 0) hint[c] = file[child + 0x50 + 2 * c];
        }
        std::memcpy(file.data() + list + 12 + i * 8, hint, 4);
      }
    }
  }
  stamp(file);
  return true;
}

// Puts new class and security cells into one bin at the end of the file, then points the nodes at
// them. Nodes are file offsets and stay valid because existing cells do not move. On false the
// bytes may already be changed.
bool append_extras(std::vector<uint8_t>& file, const std::vector<NodeExtra>& extras) {
  if (check_base(file)) return false;
  size_t bins = get32(file, 0x28);
  // Drops whatever lies behind the bins, so that the new bin follows the last one directly.
  file.resize(kBaseBlock + bins);
  size_t root = kBaseBlock + get32(file, 0x24);
  if (!is_node(file, root)) return false;
  size_t head_sk = kBaseBlock + get32(file, root + 0x30);
  if (used_cell(file, head_sk) < 0x14) return false;

  std::vector<uint8_t> bin(0x20, 0);
  std::memcpy(bin.data(), "hbin", 4);
  put32(bin, 4, static_cast<uint32_t>(bins));
  auto add_cell = [&](std::span<const uint8_t> payload) {
    size_t size = round8(4 + payload.size());
    // The new bin will start at bins, so the offset is known before the bin is in the file. With
    // bins at 4096, a 10-byte class gets offset 4128 and a cell of 16, the next cell 4144.
    uint32_t offset = static_cast<uint32_t>(bins + bin.size());
    append32(bin, static_cast<uint32_t>(-static_cast<int32_t>(size)));
    append(bin, payload);
    bin.resize(bin.size() + (size - 4 - payload.size()), 0);
    return offset;
  };
  std::map<std::vector<uint8_t>, uint32_t> sk_of;  // descriptor -> new sk cell
  std::vector<uint32_t> new_sks;
  struct Patch {
    size_t node;
    std::optional<uint32_t> klass;
    uint16_t class_length = 0;
    std::optional<std::vector<uint8_t>> sd;
  };
  std::vector<Patch> patches;
  for (const NodeExtra& e : extras) {
    if (!is_node(file, e.node)) return false;
    Patch p{e.node, std::nullopt, 0, std::nullopt};
    if (!e.klass.empty() && e.klass.size() <= 0xFFFF) {
      p.klass = add_cell(e.klass);
      p.class_length = static_cast<uint16_t>(e.klass.size());
    }
    if (!e.sd.empty() && e.sd != node_security(file, e.node)) {
      // Keys with the same descriptor share one cell, whose links and reference count stay zero
      // until the patching below.
      if (!sk_of.count(e.sd)) {
        std::vector<uint8_t> sk = {'s', 'k', 0, 0};
        append32(sk, 0);
        append32(sk, 0);
        append32(sk, 0);
        append32(sk, static_cast<uint32_t>(e.sd.size()));
        append(sk, e.sd);
        uint32_t at = add_cell(sk);
        sk_of[e.sd] = at;
        new_sks.push_back(at);
      }
      p.sd = e.sd;
    }
    patches.push_back(std::move(p));
  }
  // Without any extras the bin is still added, with its 32-byte header and a free cell of 4064.
  size_t bin_size = (bin.size() + kBin - 1) / kBin * kBin;
  if (bin_size > bin.size()) {
    size_t rest = bin_size - bin.size();
    append32(bin, static_cast<uint32_t>(rest));
    bin.resize(bin_size, 0);
  }
  put32(bin, 8, static_cast<uint32_t>(bin_size));
  file.insert(file.end(), bin.begin(), bin.end());

  auto cell_at = [](uint32_t offset) { return kBaseBlock + size_t{offset}; };
  // Links the new security cells into the list after the root's.
  if (!new_sks.empty()) {
    // The security cells form a ring. When the root's cell was alone, next is head itself, and two
    // new cells A and B give head, A, B and back to head.
    uint32_t head = static_cast<uint32_t>(head_sk - kBaseBlock);
    uint32_t next = get32(file, head_sk + 8);
    if (used_cell(file, cell_at(next)) < 0x14) return false;
    uint32_t previous = head;
    for (uint32_t at : new_sks) {
      put32(file, cell_at(previous) + 8, at);
      put32(file, cell_at(at) + 12, previous);
      previous = at;
    }
    put32(file, cell_at(previous) + 8, next);
    put32(file, cell_at(next) + 12, previous);
  }
  for (const Patch& p : patches) {
    if (p.klass) {
      put32(file, p.node + 0x34, *p.klass);
      put16(file, p.node + 0x4E, p.class_length);
      // The parent's longest class, in bytes as the node keeps it.
      uint32_t parent = get32(file, p.node + 0x14);
      if (parent != kNoCell && is_node(file, cell_at(parent)) &&
          get32(file, cell_at(parent) + 0x3C) < p.class_length)
        put32(file, cell_at(parent) + 0x3C, p.class_length);
    }
    if (p.sd) {
      size_t old_sk = cell_at(get32(file, p.node + 0x30));
      if (used_cell(file, old_sk) >= 0x14) {
        uint32_t refs = get32(file, old_sk + 0x10);
        if (refs > 0) put32(file, old_sk + 0x10, refs - 1);
      }
      uint32_t at = sk_of.at(*p.sd);
      put32(file, p.node + 0x30, at);
      // The count started at 0, so it ends as the number of nodes pointed at this cell.
      put32(file, cell_at(at) + 0x10, get32(file, cell_at(at) + 0x10) + 1);
    }
  }
  put32(file, 0x28, static_cast<uint32_t>(bins + bin_size));
  // A saved file is consistent: both sequence numbers equal.
  put32(file, 0x08, get32(file, 0x04));
  // Last, since the bins' size and the sequence number lie in the checksummed part.
  stamp(file);
  return true;
}

}  // namespace nt::registry::hive
