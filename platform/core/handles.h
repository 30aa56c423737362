// The process's handle table. Every kernel object (open file, directory search,
// token, serial port, process, event) derives from KernelObject; CloseHandle
// drops the table's reference and the object releases its host resources in
// its destructor.
#pragma once

#include <memory>
#include <vector>

#include "windef.h"

namespace nt {

class KernelObject {
 public:
  virtual ~KernelObject() = default;
  // WaitForSingleObject: WAIT_OBJECT_0 once the object is signalled, WAIT_TIMEOUT
  // after `milliseconds` (INFINITE waits for ever). Objects without a state of
  // their own are always signalled.
  virtual DWORD wait(DWORD milliseconds) {
    (void)milliseconds;
    return 0;
  }
};

HANDLE insert_handle(std::shared_ptr<KernelObject> object);
std::shared_ptr<KernelObject> lookup_handle(HANDLE handle);
// Removes the handle; false when it was not in the table.
bool remove_handle(HANDLE handle);

// Every object of the table of type T (the registry's open keys, for the
// calls that must not proceed while keys are open).
std::vector<std::shared_ptr<KernelObject>> all_handles();
template <class T>
std::vector<std::shared_ptr<T>> all_handles_as() {
  std::vector<std::shared_ptr<T>> out;
  for (auto& object : all_handles())
    if (auto typed = std::dynamic_pointer_cast<T>(object)) out.push_back(std::move(typed));
  return out;
}

template <class T>
std::shared_ptr<T> lookup_handle_as(HANDLE handle) {
  return std::dynamic_pointer_cast<T>(lookup_handle(handle));
}

}  // namespace nt
