// The security descriptor of a key as NT would hand it out: the store keeps
// only who may read and who may write, and this tells its size.
#pragma once

#include "registry/store.h"
#include "windef.h"

namespace nt::registry {

// Bytes of the self-relative descriptor of `key`: owner Administrators, group
// SYSTEM, and a DACL that gives Administrators and SYSTEM full control and,
// where the key is open to everyone, Everyone its rights.
DWORD security_descriptor_size(const KeyRow& key);

}  // namespace nt::registry
