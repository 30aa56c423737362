// A protocol driver module loaded from a shared object: the handle and its
// PdLoad and PdUnload entry points. Unloads the object when it goes away.
#pragma once

#include <filesystem>
#include <string>

#include <hostpd.h>

namespace nt::hoststack {

class DriverModule {
 public:
  DriverModule() = default;
  ~DriverModule();
  DriverModule(DriverModule&& other) noexcept;
  DriverModule& operator=(DriverModule&& other) noexcept;
  DriverModule(const DriverModule&) = delete;
  DriverModule& operator=(const DriverModule&) = delete;

  // Loads `path`; false with a reason in `error` when it cannot be loaded or
  // lacks PdLoad or PdUnload.
  bool load(const std::filesystem::path& path, std::string& error);
  PD_LOAD_ROUTINE pd_load() const { return load_; }
  PD_LOAD_ROUTINE pd_unload() const { return unload_; }
  void* handle() const { return handle_; }

 private:
  void* handle_ = nullptr;
  PD_LOAD_ROUTINE load_ = nullptr;
  PD_LOAD_ROUTINE unload_ = nullptr;
};

// The driver module shipped with the programs: NT_PD_PATH, else pktdelim.so
// in the lib directory next to the program's bin directory.
std::filesystem::path default_driver_path();

}  // namespace nt::hoststack
