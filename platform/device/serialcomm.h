// HKLM\Hardware\DeviceMap\SerialComm as the serial driver fills it at boot:
// one value "\Device\SerialN" = "COM<N+1>" for each dosdevices/comN link.
#pragma once

#include <filesystem>

namespace nt::device {

bool refresh_serial_comm(const std::filesystem::path& machine = {});

}  // namespace nt::device
