// Registration of the program's own resources: the build compiles the
// program's .rc into a .res and links a generated source that calls this
// before main runs (cmake/NtResources.cmake).
#pragma once

#include <cstddef>

namespace nt::resource {

// Makes the .res bytes (which must outlive the process) the resources of the
// program's module. Returns true when they parse.
bool register_program_resources(const unsigned char* res, size_t size);

}  // namespace nt::resource
