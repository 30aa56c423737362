// SESSAPI's WinStationEnumerateA: the WinStations configured on the machine
// (the subkeys of the WinStations key), handed out in 44-byte entries.
#include <algorithm>
#include <cstring>

#include "core/ansi_args.h"
#include "core/entry.h"
#include "core/text.h"
#include "registry/internal.h"
#include "sessapi.h"
#include "windows.h"

// Lists the machine's WinStation names from the registry and fills the caller's buffer with
// fixed-size entries, one page per call. A successful call moves *index on by the number of
// entries written, so passing it back in fetches the next page. The names are read afresh on each
// call, so an index is a position in the list as it stands at that moment.
NT_DEBUG_CHANNEL(process);

static_assert(sizeof(WINSTATIONENTRYA) == 44, "a WinStation entry is 44 bytes");
static_assert(offsetof(WINSTATIONENTRYA, WinStationName) == 4, "the name begins at byte 4");

namespace {

constexpr std::string_view kWinStationsKey = "System\\CurrentControlSet\\Control\\Veltra\\WinStations";
constexpr ULONG kEntrySize = sizeof(WINSTATIONENTRYA);

// Names longer than a WinStation name can be are not WinStations.
std::vector<std::string> winstation_names() {
  std::vector<std::string> names;
  for (std::string& name : nt::registry::subkeys(kWinStationsKey)) {
    if (!name.empty() && name.size() <= WINSTATIONNAME_LENGTH) names.push_back(std::move(name));
  }
  return names;
}

}  // namespace

BOOLEAN WINAPI WinStationEnumerateA(PULONG entries, PVOID buffer, PULONG byte_count, PULONG index) {
  NT_ENTRY(FALSE, entries, buffer, byte_count, index);
  // A null buffer with a byte count of 0 is let through, as a question for the size needed.
  if (!entries || !byte_count || !index || (!buffer && *byte_count != 0)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return NT_RESULT(FALSE);
  }
  std::vector<std::string> names = winstation_names();
  if (*index >= names.size()) {
    SetLastError(ERROR_NO_MORE_ITEMS);
    return NT_RESULT(FALSE);
  }
  ULONG remaining = static_cast<ULONG>(names.size()) - *index;
  ULONG wanted = *entries == 0xFFFFFFFFu ? remaining : std::min(*entries, remaining);
  if (wanted == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return NT_RESULT(FALSE);
  }
  ULONG fit = *byte_count / kEntrySize;
  // Not even one entry fits: *byte_count becomes the size for the entries wanted (three need 3 *
  // 44 = 132), and *index stays put so that the call can be repeated.
  if (fit == 0) {
    *byte_count = wanted * kEntrySize;
    SetLastError(ERROR_MORE_DATA);
    return NT_RESULT(FALSE);
  }
  ULONG count = std::min(wanted, fit);
  auto* out = static_cast<unsigned char*>(buffer);
  for (ULONG i = 0; i < count; ++i) {
    WINSTATIONENTRYA entry;
    // Zeroed so that the unused tail of the name and any padding carry no stack bytes to the
    // caller.
    std::memset(&entry, 0, sizeof entry);
    ULONG number = *index + i;
    std::string name = nt::ansi::out(names[number]);
    name.resize(std::min<size_t>(name.size(), WINSTATIONNAME_LENGTH));
    entry.LogonId = number;
    std::memcpy(entry.WinStationName, name.c_str(), name.size() + 1);
    entry.State = nt::ascii_iequals(name, "Console") ? WINSTATION_ACTIVE : WINSTATION_LISTEN;
    std::memcpy(out + i * kEntrySize, &entry, kEntrySize);
  }
  *entries = count;
  *byte_count = count * kEntrySize;
  *index += count;
  return NT_RESULT(TRUE);
}
