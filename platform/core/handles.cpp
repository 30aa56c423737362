#include "core/handles.h"

#include <mutex>
#include <new>
#include <unordered_map>

#include "core/entry.h"
#include "nt/error.h"
#include "nt/handle.h"
#include "winerror.h"

NT_DEBUG_CHANNEL(core);

namespace nt {
namespace {

struct HandleTable {
  std::mutex lock;
  std::unordered_map<uintptr_t, std::shared_ptr<KernelObject>> objects;
  uintptr_t next = 0x40;  // handle values are multiples of 4, as on Windows
};

// The table lives until the process is gone: handles still open at exit are
// released by the host as Windows releases them, not by destructors that may
// reach state other areas have already torn down.
HandleTable& table() {
  alignas(HandleTable) static unsigned char storage[sizeof(HandleTable)];
  static HandleTable* t = ::new (storage) HandleTable();
  return *t;
}

}  // namespace

HANDLE insert_handle(std::shared_ptr<KernelObject> object) {
  HandleTable& t = table();
  std::lock_guard guard(t.lock);
  uintptr_t value = t.next;
  t.next += 4;
  t.objects.emplace(value, std::move(object));
  return reinterpret_cast<HANDLE>(value);
}

std::shared_ptr<KernelObject> lookup_handle(HANDLE handle) {
  HandleTable& t = table();
  std::lock_guard guard(t.lock);
  auto it = t.objects.find(reinterpret_cast<uintptr_t>(handle));
  return it == t.objects.end() ? nullptr : it->second;
}

std::vector<std::shared_ptr<KernelObject>> all_handles() {
  HandleTable& t = table();
  std::lock_guard guard(t.lock);
  std::vector<std::shared_ptr<KernelObject>> out;
  out.reserve(t.objects.size());
  for (const auto& [value, object] : t.objects) out.push_back(object);
  return out;
}

bool remove_handle(HANDLE handle) {
  std::shared_ptr<KernelObject> released;  // destroyed outside the lock
  HandleTable& t = table();
  std::lock_guard guard(t.lock);
  auto it = t.objects.find(reinterpret_cast<uintptr_t>(handle));
  if (it == t.objects.end()) return false;
  released = std::move(it->second);
  t.objects.erase(it);
  return true;
}

}  // namespace nt

BOOL WINAPI CloseHandle(HANDLE handle) {
  NT_ENTRY(FALSE, handle);
  if (!nt::remove_handle(handle)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return NT_RESULT(FALSE);
  }
  return NT_RESULT(TRUE);
}

DWORD WINAPI WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
  NT_ENTRY(WAIT_FAILED, handle, milliseconds);
  std::shared_ptr<nt::KernelObject> object = nt::lookup_handle(handle);
  if (!object) {
    SetLastError(ERROR_INVALID_HANDLE);
    return NT_RESULT(WAIT_FAILED);
  }
  return NT_RESULT(object->wait(milliseconds));
}
