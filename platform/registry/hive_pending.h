// The file operations pending until the next start, as an installation's
// SYSTEM hive keeps them (the REG_MULTI_SZ value PendingFileRenameOperations
// of Session Manager: pairs of "\??\C:\source" and "\??\C:\target", the
// target empty for a deletion and after "!" when it may be replaced) and as
// this machine keeps them (one value per source in the key
// FileRenameOperations, see sys/machine.h). A mounted installation's hive is
// turned into this machine's form when it is loaded and back when it is
// written, so that a restart here carries them out as the installation's
// own start would, and what is registered here is what that start finds.
#pragma once

#include <string_view>

#include "registry/hive_file.h"
#include "registry/hive_store.h"

namespace nt::registry::hive {

inline constexpr std::string_view kWindowsList = "PendingFileRenameOperations";
inline constexpr std::string_view kStoreList = "FileRenameOperations";

// On the tree of a SYSTEM hive whose control set in use is named CurrentControlSet.
void pending_into_store(Key& system_hive);
void pending_into_hive(Key& system_hive);

}  // namespace nt::registry::hive
