// Cursors and icons: the system's predefined ones and icon resources.
#include "core/entry.h"
#include "resource/modules.h"
#include "user/dialog_internal.h"
#include "user/dialog_render.h"

NT_DEBUG_CHANNEL(user);

using namespace nt::user;

namespace nt::user {
namespace {

// A predefined cursor's id travels in the pointer value itself, so name is never dereferenced. The
// handle is the id on top of a fixed base: 32514 (0x7F02) gives 0x7F7F02. Ids not in the list,
// such as 32647, give null.
HCURSOR system_cursor(LPCSTR name) {
  uintptr_t id = reinterpret_cast<uintptr_t>(name);
  switch (id) {
    case 32512: case 32513: case 32514: case 32515: case 32516: case 32640: case 32641: case 32642: case 32643:
    case 32644: case 32645: case 32646: case 32648: case 32649: case 32650: case 32651:
      return reinterpret_cast<HCURSOR>(0x7F0000 + id);
    default:
      return nullptr;
  }
}

}  // namespace

HCURSOR wait_cursor() { return system_cursor(IDC_WAIT); }

}  // namespace nt::user

HCURSOR WINAPI LoadCursorA(HINSTANCE instance, LPCSTR name) {
  NT_ENTRY(nullptr, instance, name);
  // Only predefined cursors can be loaded: a module instance or a string name ends in the
  // not-found error.
  HCURSOR cursor = instance == nullptr && IS_INTRESOURCE(name) ? system_cursor(name) : nullptr;
  if (!cursor) SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
  return NT_RESULT(cursor);
}

HCURSOR WINAPI SetCursor(HCURSOR cursor) {
  NT_ENTRY_QUIET(nullptr, cursor);
  Desktop& d = desktop();
  // While no cursor is set, the arrow is reported as the previous one, so a caller that restores
  // it gets a real handle.
  HCURSOR previous = d.cursor ? d.cursor : system_cursor(IDC_ARROW);
  d.cursor = cursor;
  redraw();
  return NT_RESULT(previous);
}

HICON WINAPI LoadIconA(HINSTANCE instance, LPCSTR name) {
  NT_ENTRY(nullptr, instance, name);
  if (instance == nullptr && IS_INTRESOURCE(name)) {
    uintptr_t id = reinterpret_cast<uintptr_t>(name);
    // Uses a different base from the cursors, because the id ranges overlap: 32512 gives 0x7E7F00
    // as an icon and 0x7F7F00 as a cursor.
    if (id >= 32512 && id <= 32518) return NT_RESULT(reinterpret_cast<HICON>(0x7E0000 + id));
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return NT_RESULT(nullptr);
  }
  auto module = nt::resource::module_of(instance);
  const nt::resource::ResourceEntry* entry = nullptr;
  // Type 14 is RT_GROUP_ICON. A missing module skips the search and supplies its own error.
  DWORD error = module ? nt::resource::find_in_module(*module, nt::resource::ResourceId::of(14),
                                                       nt::resource::resource_id_a(name), 0, &entry)
                       : static_cast<DWORD>(ERROR_RESOURCE_DATA_NOT_FOUND);
  if (error != 0 || !entry) {
    // A search that reports no error but leaves no entry still needs a code for the caller.
    SetLastError(error ? error : ERROR_RESOURCE_NAME_NOT_FOUND);
    return NT_RESULT(nullptr);
  }
  // An icon is only ever shown by the shell; the handle names the group resource.
  return NT_RESULT(reinterpret_cast<HICON>(const_cast<uint8_t*>(entry->data.data())));
}
