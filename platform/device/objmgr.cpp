// The object manager's symbolic links, as far as programs look them up:
// \ArcName\multi(0)disk(0)rdisk(N) names \Device\HarddiskN\Partition0 for each
// physical drive; the machine setting section [arcname] adds, changes or
// (with the value "none") removes names. \DosDevices\X: and \??\X: name the
// NT device of a DOS device.
#include <cstring>
#include <map>

#include "core/entry.h"
#include "core/handles.h"
#include "core/settings.h"
#include "core/text.h"
#include "device/dosdevices.h"
#include "nt/error.h"
#include "winerror.h"
#include "winternl.h"

// Serves symbolic links of the object manager namespace. Opening a link resolves its path at once:
// the first component selects ARC names or DOS devices, and the rest is looked up there. The
// target is stored in the new handle's object, and querying copies it out, so later changes to
// drives or settings do not affect an open handle. Closing a handle and initialising a counted
// string are provided beside this.
NT_DEBUG_CHANNEL(device);

namespace {

struct SymbolicLinkObject : nt::KernelObject {
  std::u16string target;
};

std::string fold(std::string_view s) { return nt::ascii_lower(s); }

std::optional<std::string> arc_target(std::string_view arc_name) {
  // Rebuilt on each lookup: the names generated from the drives go in first so that the settings
  // can then replace or erase them. Keys are folded to lower case, which makes the lookup ignore
  // case.
  std::map<std::string, std::string> names;
  for (unsigned disk : nt::device::physical_drives())
    names["multi(0)disk(0)rdisk(" + std::to_string(disk) + ")"] =
        "\\Device\\Harddisk" + std::to_string(disk) + "\\Partition0";
  for (const auto& [key, value] : nt::machine::settings_section("arcname")) {
    if (nt::ascii_iequals(value, "none")) names.erase(fold(key));
    else names[fold(key)] = value;
  }
  auto it = names.find(fold(arc_name));
  if (it == names.end()) return std::nullopt;
  return it->second;
}

// nullopt: no such object. An empty directory part means the path is bad.
std::optional<std::string> resolve(std::string_view path, NTSTATUS& status) {
  // Preset for the lookups below, which return no status of their own. It is meaningful only when
  // no target is returned.
  status = STATUS_OBJECT_NAME_NOT_FOUND;
  if (path.empty() || path[0] != '\\') {
    status = STATUS_OBJECT_NAME_INVALID;
    return std::nullopt;
  }
  size_t slash = path.find('\\', 1);
  // A single component such as "\ArcName" names a directory rather than a link, so it keeps the
  // not-found status.
  if (slash == std::string_view::npos) return std::nullopt;
  std::string dir = fold(path.substr(1, slash - 1));
  std::string_view leaf = path.substr(slash + 1);
  if (dir == "arcname") return arc_target(leaf);
  if (dir == "dosdevices" || dir == "??") return nt::device::nt_device_path(leaf);
  status = STATUS_OBJECT_PATH_NOT_FOUND;
  return std::nullopt;
}

}  // namespace

NTSTATUS NTAPI NtOpenSymbolicLinkObject(PHANDLE handle, ACCESS_MASK access, POBJECT_ATTRIBUTES attributes) {
  NT_ENTRY_STATUS(handle, access, attributes);
  if (!handle || !attributes || !attributes->ObjectName || !attributes->ObjectName->Buffer)
    return NT_RESULT(STATUS_INVALID_PARAMETER);
  const UNICODE_STRING* name = attributes->ObjectName;
  // Length is in bytes and the string need not be NUL-terminated, so the view is built from the
  // count.
  std::u16string_view wide(nt::as_u16(name->Buffer), name->Length / sizeof(WCHAR));
  NTSTATUS status;
  std::optional<std::string> target = resolve(nt::to_utf8(wide), status);
  if (!target) return NT_RESULT(status);
  auto link = std::make_shared<SymbolicLinkObject>();
  link->target = nt::to_utf16(*target);
  *handle = nt::insert_handle(link);
  return NT_RESULT(STATUS_SUCCESS);
}

NTSTATUS NTAPI NtQuerySymbolicLinkObject(HANDLE handle, PUNICODE_STRING target, PULONG returned) {
  NT_ENTRY_STATUS(handle, target, returned);
  auto link = nt::lookup_handle_as<SymbolicLinkObject>(handle);
  // The second lookup tells a live handle of another type from one that does not exist.
  if (!link) return NT_RESULT(nt::lookup_handle(handle) ? STATUS_OBJECT_TYPE_MISMATCH : STATUS_INVALID_HANDLE);
  if (!target) return NT_RESULT(STATUS_INVALID_PARAMETER);
  size_t bytes = link->target.size() * sizeof(WCHAR);
  // Set before the size check so that a caller with too small a buffer learns what to allocate.
  // The count includes the NUL: a 28-character target reports 58 bytes.
  if (returned) *returned = static_cast<ULONG>(bytes + sizeof(WCHAR));
  // The NUL is not required to fit: 56 bytes are enough for that 28-character target.
  if (bytes > target->MaximumLength || !target->Buffer) return NT_RESULT(STATUS_BUFFER_TOO_SMALL);
  std::memcpy(target->Buffer, link->target.data(), bytes);
  target->Length = static_cast<USHORT>(bytes);
  // The terminating NUL is added only when there is room for it.
  if (bytes + sizeof(WCHAR) <= target->MaximumLength) target->Buffer[link->target.size()] = 0;
  return NT_RESULT(STATUS_SUCCESS);
}

NTSTATUS NTAPI NtClose(HANDLE handle) {
  NT_ENTRY_STATUS(handle);
  // Works on the common handle table, so it closes handles of other types as well as links.
  return NT_RESULT(nt::remove_handle(handle) ? STATUS_SUCCESS : STATUS_INVALID_HANDLE);
}

void NTAPI RtlInitUnicodeString(PUNICODE_STRING dest, PCWSTR source) {
  NT_ENTRY_TRACE(dest, source);
  size_t n = nt::wide_view(source).size() * sizeof(WCHAR);
  // Keeps both lengths within 16 bits: the longest string gets Length 0xfffc and MaximumLength
  // 0xfffe, where a larger value could wrap in the casts.
  if (n > 0xfffc) n = 0xfffc;
  // The string is not copied, so the source must outlive the structure and must not be written
  // through it if it is constant.
  dest->Buffer = const_cast<PWSTR>(source);
  dest->Length = static_cast<USHORT>(source ? n : 0);
  dest->MaximumLength = static_cast<USHORT>(source ? n + sizeof(WCHAR) : 0);
}
