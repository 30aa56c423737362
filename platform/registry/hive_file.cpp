/*
 * Turns hive files into Key trees and back, through hivex for keys and values and through the raw
 * bytes for classes and security descriptors. Both reading functions end in read_checked, which
 * checks the base block, opens the file by its path and has Reader walk it into a local tree,
 * handed over once the walk has succeeded. write_file fills an empty hive through hivex, commits
 * it, patches the committed bytes and then gives the file its name. A hivex node handle is the
 * node's offset in the file, so the same number serves hivex, node_class, node_security and
 * NodeExtra.
 */
#include "registry/hive_file.h"

#include <fcntl.h>
#include <hivex.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <memory>
#include <set>
#include <system_error>

#include "registry/hive_format.h"
#include "registry/names.h"
#include "winerror.h"

namespace fs = std::filesystem;

namespace nt::registry::hive {
namespace {

struct HiveClose {
  void operator()(hive_h* h) const { hivex_close(h); }
};
using Hive = std::unique_ptr<hive_h, HiveClose>;

// hivex returns names, values and lists in malloc'ed memory that the caller frees.
struct FreeC {
  void operator()(void* p) const { std::free(p); }
};
template <class T>
using CPtr = std::unique_ptr<T, FreeC>;

// Larger files are refused before they are read (the largest hives of a
// server are some hundred megabytes).
constexpr uintmax_t kMaxFile = uintmax_t{1} << 31;

// Refuses anything but a regular file before opening it, since opening a pipe could block. A
// symbolic link is followed. Exactly 2^31 bytes still pass the size limit.
LONG read_bytes(const fs::path& file, std::vector<uint8_t>& out) {
  std::error_code ec;
  auto status = fs::status(file, ec);
  if (ec || !fs::exists(status)) return ERROR_FILE_NOT_FOUND;
  if (!fs::is_regular_file(status)) return ERROR_ACCESS_DENIED;
  uintmax_t size = fs::file_size(file, ec);
  if (ec) return ERROR_ACCESS_DENIED;
  if (size > kMaxFile) return ERROR_NOT_REGISTRY_FILE;
  std::ifstream in(file, std::ios::binary);
  if (!in) return ERROR_ACCESS_DENIED;
  out.resize(size);
  if (!in.read(reinterpret_cast<char*>(out.data()), static_cast<std::streamsize>(size))) return ERROR_READ_FAULT;
  return ERROR_SUCCESS;
}

std::string errno_text(int e) { return e ? std::strerror(e) : "unknown error"; }

// Copies an open hive into a Key tree and stops at the first problem, kept in why_. The image must
// hold the same bytes as the file behind the handle, because node offsets index both, and must
// outlive the Reader.
class Reader {
 public:
  Reader(hive_h* h, const std::vector<uint8_t>& image) : h_(h), image_(image) {
    // Every key takes at least one 0x58-byte cell: no sound file holds more.
    budget_ = image.size() / 0x58 + 1;
  }

  // The root has depth 0, so a key 512 levels below it is read and one at 513 refused. On false,
  // out may be partly filled.
  bool read(hive_node_h node, Key& out, size_t depth) {
    if (depth > kMaxDepth) return fail("keys are nested deeper than " + std::to_string(kMaxDepth) + " levels");
    // A node listed under two parents is refused here as well, not just a true cycle.
    if (!seen_.insert(node).second) return fail("a key's cells form a cycle");
    // An image of 12288 bytes gives a budget of 12288 / 88 + 1 = 140: the 140th key finds 1 left
    // and passes, the 141st finds 0.
    if (budget_-- == 0) return fail("the hive counts more keys than its size can hold");
    // Cleared first, so that fail_errno does not report an error left by an earlier call.
    errno = 0;
    CPtr<char> name(hivex_node_name(h_, node));
    if (!name) return fail_errno("a key's name cannot be read");
    out.name = name.get();
    // The root, at depth 0, may have any name; below it a backslash would read as a path
    // separator.
    if (depth > 0 && (out.name.empty() || out.name.find('\\') != std::string::npos))
      return fail("a key has an empty name or one with a backslash");
    out.klass = node_class(image_, node);
    out.sd = node_security(image_, node);
    errno = 0;
    CPtr<hive_value_h> values(hivex_node_values(h_, node));
    if (!values) return fail_errno("the values of key \"" + out.name + "\" cannot be read");
    std::set<std::string> value_names;
    for (hive_value_h* v = values.get(); *v; ++v) {
      Value value;
      errno = 0;
      CPtr<char> key(hivex_value_key(h_, *v));
      if (!key) return fail_errno("a value name of key \"" + out.name + "\" cannot be read");
      value.name = key.get();
      // Names are compared as fold() gives them, so two spellings that fold alike count as
      // duplicates.
      if (!value_names.insert(fold(value.name)).second)
        return fail("key \"" + out.name + "\" has two values named \"" + value.name + "\"");
      // Any 32-bit type number, not only the enumerators.
      uint32_t type = 0;
      size_t length = 0;
      errno = 0;
      CPtr<char> data(hivex_value_value(h_, *v, reinterpret_cast<hive_type*>(&type), &length));
      if (!data && length != 0) return fail_errno("value \"" + value.name + "\" of key \"" + out.name + "\" cannot be read");
      value.type = type;
      if (length) value.data.assign(data.get(), data.get() + length);
      out.values.push_back(std::move(value));
    }
    errno = 0;
    CPtr<hive_node_h> children(hivex_node_children(h_, node));
    if (!children) return fail_errno("the subkeys of key \"" + out.name + "\" cannot be read");
    std::set<std::string> child_names;
    for (hive_node_h* c = children.get(); *c; ++c) {
      Key child;
      if (!read(*c, child, depth + 1)) return false;
      if (!child_names.insert(fold(child.name)).second)
        return fail("key \"" + out.name + "\" has two subkeys named \"" + child.name + "\"");
      out.subkeys.push_back(std::move(child));
    }
    return true;
  }

  const std::string& why() const { return why_; }

 private:
  bool fail(std::string why) {
    why_ = std::move(why);
    return false;
  }
  bool fail_errno(const std::string& what) { return fail(what + " (" + errno_text(errno) + ")"); }

  hive_h* h_;
  const std::vector<uint8_t>& image_;
  std::set<hive_node_h> seen_;
  size_t budget_ = 0;
  std::string why_;
};

// path and image must have the same content: the base block, classes and descriptors come from
// image, the rest from path. root stays untouched on failure.
LONG read_checked(const std::string& path, const std::vector<uint8_t>& image, Key& root, std::string& why) {
  if (auto problem = check_base(image)) {
    why = *problem;
    return ERROR_NOT_REGISTRY_FILE;
  }
  errno = 0;
  Hive h(hivex_open(path.c_str(), 0));
  if (!h) {
    why = "the hive's cells are damaged (" + errno_text(errno) + ")";
    return ERROR_NOT_REGISTRY_FILE;
  }
  Reader reader(h.get(), image);
  Key out;
  if (!reader.read(hivex_root(h.get()), out, 0)) {
    why = reader.why();
    return ERROR_NOT_REGISTRY_FILE;
  }
  root = std::move(out);
  return ERROR_SUCCESS;
}

// A file removed at the end of its scope.
struct TempFile {
  // Empty means nothing to remove; clearing it gives up the file.
  fs::path path;
  ~TempFile() {
    if (path.empty()) return;
    std::error_code ec;
    fs::remove(path, ec);
  }
};

LONG write_bytes(const fs::path& file, const std::vector<uint8_t>& bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  // flush() brings a late write error out here; the stream's destructor would swallow it.
  if (!out || !out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size())) ||
      !out.flush())
    return ERROR_WRITE_FAULT;
  return ERROR_SUCCESS;
}

// Writes a tree through hivex and gathers in extras the classes and descriptors that append_extras
// adds after the commit.
struct Writer {
  hive_h* h;
  std::vector<NodeExtra> extras;
  std::string why;

  bool set_values(hive_node_h node, const Key& key) {
    std::vector<hive_set_value> set;
    for (const Value& v : key.values) {
      hive_set_value s{};
      s.key = const_cast<char*>(v.name.c_str());
      s.t = static_cast<hive_type>(v.type);
      s.len = v.data.size();
      s.value = reinterpret_cast<char*>(const_cast<BYTE*>(v.data.data()));
      set.push_back(s);
    }
    if (hivex_node_set_values(h, node, set.size(), set.data(), 0) != 0) {
      why = "cannot write the values of key \"" + key.name + "\" (" + errno_text(errno) + ")";
      return false;
    }
    return true;
  }

  // node must exist already: a child is made under its parent first, then filled by the recursive
  // call. The first failure ends the whole walk with why set.
  bool write(hive_node_h node, const Key& key, const std::vector<uint8_t>& inherited_sd) {
    if (!key.values.empty() && !set_values(node, key)) return false;
    if (!key.klass.empty() || (!key.sd.empty() && key.sd != inherited_sd)) extras.push_back({node, key.klass, key.sd});
    const std::vector<uint8_t>& sd = key.sd.empty() ? inherited_sd : key.sd;
    for (const Key& child : key.subkeys) {
      errno = 0;
      hive_node_h c = hivex_node_add_child(h, node, child.name.c_str());
      if (!c) {
        why = "cannot write key \"" + child.name + "\" (" + errno_text(errno) + ")";
        return false;
      }
      if (!write(c, child, sd)) return false;
    }
    return true;
  }
};

}  // namespace

LONG read_file(const fs::path& file, Key& root, std::string& why) {
  std::vector<uint8_t> image;
  if (LONG rc = read_bytes(file, image); rc != ERROR_SUCCESS) {
    if (rc == ERROR_NOT_REGISTRY_FILE) why = "the file is too large for a registry hive";
    return rc;
  }
  return read_checked(file.string(), image, root, why);
}

LONG read_image(const std::vector<uint8_t>& image, Key& root, std::string& why) {
  TempFile temp;
  std::string pattern = (fs::temp_directory_path() / "nt-hive-XXXXXX").string();
  // mkstemp replaces the X's in pattern itself and makes the file, whose path TempFile gets only
  // after that succeeded.
  int fd = ::mkstemp(pattern.data());
  if (fd < 0) return ERROR_WRITE_FAULT;
  ::close(fd);
  temp.path = pattern;
  if (LONG rc = write_bytes(temp.path, image); rc != ERROR_SUCCESS) return rc;
  return read_checked(temp.path.string(), image, root, why);
}

LONG write_file(const fs::path& file, const Key& root, bool replace, std::string& why) {
  std::error_code ec;
  // symlink_status does not follow links, so a dangling link under that name counts as existing
  // too.
  if (!replace && fs::exists(fs::symlink_status(file, ec))) return ERROR_ALREADY_EXISTS;
  TempFile temp;
  temp.path = file;
  // Beside the target, so that rename() and link() stay within one file system.
  temp.path += ".nt-hive-tmp";
  std::vector<uint8_t> sd = root.sd.empty() ? default_security(false) : root.sd;
  if (LONG rc = write_bytes(temp.path, empty_hive(root.name, sd)); rc != ERROR_SUCCESS) {
    temp.path.clear();  // nothing was made
    return fs::exists(file.parent_path().empty() ? "." : file.parent_path(), ec) ? rc : ERROR_PATH_NOT_FOUND;
  }
  {
    errno = 0;
    Hive h(hivex_open(temp.path.c_str(), HIVEX_OPEN_WRITE));
    if (!h) {
      why = "cannot open the new hive (" + errno_text(errno) + ")";
      return ERROR_REGISTRY_IO_FAILED;
    }
    Writer writer{h.get(), {}, {}};
    Key top = root;
    // The empty hive was built with sd already; the same bytes as key.sd and inherited_sd keep the
    // root's descriptor out of the extras.
    top.sd = sd;
    if (!writer.write(hivex_root(h.get()), top, sd)) {
      why = writer.why;
      return ERROR_REGISTRY_IO_FAILED;
    }
    if (hivex_commit(h.get(), nullptr, 0) != 0) {
      why = "cannot write the hive (" + errno_text(errno) + ")";
      return ERROR_WRITE_FAULT;
    }
    std::vector<uint8_t> image;
    if (LONG rc = read_bytes(temp.path, image); rc != ERROR_SUCCESS) return rc;
    // Both steps check the base block first and stamp it last, so the second accepts what the
    // first leaves.
    if (!use_fast_leaves(image) || !append_extras(image, writer.extras)) {
      why = "cannot add the classes and security descriptors";
      return ERROR_REGISTRY_IO_FAILED;
    }
    if (LONG rc = write_bytes(temp.path, image); rc != ERROR_SUCCESS) return rc;
  }
  if (replace) {
    fs::rename(temp.path, file, ec);
    if (ec) return ERROR_WRITE_FAULT;
  } else {
    // link() fails when the name was taken meanwhile: never overwrites.
    if (::link(temp.path.c_str(), file.c_str()) != 0) return errno == EEXIST ? ERROR_ALREADY_EXISTS : ERROR_WRITE_FAULT;
  }
  // After rename() the temporary name is gone. After link() it is a second name of the finished
  // file, so the destructor removes it and the target stays.
  temp.path = replace ? fs::path() : temp.path;
  return ERROR_SUCCESS;
}

}  // namespace nt::registry::hive
