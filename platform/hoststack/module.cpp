/*
 * Loads a driver's shared object, looks up its two entry points and keeps them beside the handle,
 * so the three fields are either all set or all null. A move hands over all three and leaves the
 * source empty, which keeps each handle with one owner. Closing the handle does not call PdUnload,
 * so the caller must run that while the object is still alive.
 */
#include "sys/hoststack.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>
#include <utility>

namespace nt::hoststack {

DriverModule::~DriverModule() {
  if (handle_) dlclose(handle_);
}

DriverModule::DriverModule(DriverModule&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)),
      load_(std::exchange(other.load_, nullptr)),
      unload_(std::exchange(other.unload_, nullptr)) {}

DriverModule& DriverModule::operator=(DriverModule&& other) noexcept {
  // Without this test a self-move would close the handle and then keep it.
  if (this != &other) {
    if (handle_) dlclose(handle_);
    handle_ = std::exchange(other.handle_, nullptr);
    load_ = std::exchange(other.load_, nullptr);
    unload_ = std::exchange(other.unload_, nullptr);
  }
  return *this;
}

bool DriverModule::load(const std::filesystem::path& path, std::string& error) {
  // Drivers import the host runtime from the program that loads them; a program
  // that does not export it cannot load any driver.
  if (dlsym(RTLD_DEFAULT, "MemoryAllocate") != reinterpret_cast<void*>(&MemoryAllocate) ||
      dlsym(RTLD_DEFAULT, "MemoryFree") != reinterpret_cast<void*>(&MemoryFree)) {
    error = "this program does not export the host runtime (MemoryAllocate, MemoryFree)";
    return false;
  }
  // RTLD_NOW makes an unresolved import fail here, not at some later call; RTLD_LOCAL keeps one
  // driver's PdLoad apart from another's.
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* why = dlerror();
    error = "cannot load " + path.string() + ": " + (why ? why : "unknown reason");
    return false;
  }
  auto load = reinterpret_cast<PD_LOAD_ROUTINE>(dlsym(handle, "PdLoad"));
  auto unload = reinterpret_cast<PD_LOAD_ROUTINE>(dlsym(handle, "PdUnload"));
  if (!load || !unload) {
    dlclose(handle);
    error = path.string() + " is not a protocol driver (no PdLoad or PdUnload)";
    return false;
  }
  // The old module goes only once the new one has passed each check, so a failed load changes
  // nothing but `error`.
  if (handle_) dlclose(handle_);
  handle_ = handle;
  load_ = load;
  unload_ = unload;
  return true;
}

std::filesystem::path default_driver_path() {
  if (const char* path = std::getenv("NT_PD_PATH"); path && *path) return path;
  std::error_code ec;
  // A program at /opt/nt/bin/tool gives /opt/nt/lib/pktdelim.so.
  std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return exe.parent_path().parent_path() / "lib" / "pktdelim.so";
}

}  // namespace nt::hoststack
