// NT_DEBUG, NT_FAULTS and NT_FAULTS_TRACE for the machine tools: read when
// the tool starts, as a program's first Win32 call reads them, so that an
// unknown channel is reported by every tool and the Win32 calls a tool makes
// are traced (and can be failed) as a program's are.
#pragma once

namespace nt {

void read_debug_settings();

}  // namespace nt
