// A scripted lower driver and upper layer around the real driver module, so
// tests see every call that crosses the driver's two interfaces.
#pragma once

#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sys/hoststack.h"
#include "pktdelim.h"
#include "env.h"
#include "testkit.h"

namespace pdtest {

inline std::filesystem::path module_path() { return nt::test::build_dir() / "lib" / "pktdelim.so"; }

// Every call the driver makes into the lower driver.
struct LowerCall {
  ULONG slot = 0;
  PVOID parameter = nullptr;
  // Zero is a real class, the one that installs upcalls, so calls without a class need a different
  // mark.
  ULONG info_class = 0xFFFFFFFF;  // slots 8 and 9
  PVOID info_buffer = nullptr;
  ULONG info_length = 0;
  // Copied during the call, because the buffer can be changed or reused once the write returns.
  std::string bytes;  // slot 10: the buffer's data as it went down
  PBYTE data = nullptr;
  bool operator==(const LowerCall&) const = default;
};

// Stands in for the driver below. Driver links record into its own load record, and the table's
// entries lead back here through Instance. Both pointers refer to this object, so it must stay
// where it was built.
struct ScriptedLower {
  PD_PROCEDURES table{};
  PD_LOAD_RECORD record{};
  std::vector<LowerCall> calls;
  std::map<ULONG, NTSTATUS> slot_status;         // default STATUS_SUCCESS
  std::map<ULONG, NTSTATUS> set_class_status;    // slot 9 by class
  // Works as a stack: class 0 pushes a block, a restore pops one, and up() uses the top.
  std::vector<PD_UPCALLS> upcalls;               // blocks installed with class 0
  bool free_written = false;                     // slot 10 gives the buffer back upward

  ScriptedLower() {
    // entry_for has entries for slots 0 to 10, so PD_PROCEDURE_COUNT must not exceed 11.
    for (ULONG s = 0; s < PD_PROCEDURE_COUNT; ++s) table.Slot[s] = entry_for(s);
    record.Procedures = &table;
    record.Instance = this;
  }
  void remove_slot(ULONG slot) { table.Slot[slot] = nullptr; }

  // Common end of all slots. It records the call, then applies its side effects, then picks the
  // status, so a call scripted to fail still shows up in calls.
  NTSTATUS handle(ULONG slot, PVOID parameter) {
    LowerCall call;
    call.slot = slot;
    call.parameter = parameter;
    if (slot == PD_SLOT_QUERY_INFO || slot == PD_SLOT_SET_INFO) {
      auto* info = static_cast<PPD_INFO>(parameter);
      call.info_class = info->Class;
      call.info_buffer = info->Buffer;
      call.info_length = info->Length;
    }
    if (slot == PD_SLOT_WRITE) {
      // The write parameter points to the buffer pointer, hence the extra dereference.
      PPD_OUTPUT out = *static_cast<PPD_OUTPUT*>(parameter);
      call.data = out->Data;
      call.bytes.assign(reinterpret_cast<const char*>(out->Data), out->ByteCount);
    }
    calls.push_back(call);
    if (slot == PD_SLOT_SET_INFO) {
      auto* info = static_cast<PPD_INFO>(parameter);
      // A status scripted for the class returns at once, before the upcall stack changes, as if
      // the request had been refused. A status in slot_status for slot 9 is applied later and
      // leaves the stack change in place.
      if (auto it = set_class_status.find(info->Class); it != set_class_status.end()) return it->second;
      // Stores a copy of the block, so it stays usable after the caller's PD_INFO and buffer are
      // gone.
      if (info->Class == PDINFO_SET_UPCALLS) upcalls.push_back(*static_cast<PPD_UPCALLS>(info->Buffer));
      if (info->Class == PDINFO_RESTORE_UPCALLS && !upcalls.empty()) upcalls.pop_back();
    }
    // The buffer goes back up while the driver is still inside its own write call, and this
    // happens even if slot_status makes the write fail.
    if (slot == PD_SLOT_WRITE && free_written && !upcalls.empty()) {
      const PD_UPCALLS& up = upcalls.back();
      up.FreeOutput(up.Context, *static_cast<PPD_OUTPUT*>(parameter));
    }
    auto it = slot_status.find(slot);
    return it == slot_status.end() ? STATUS_SUCCESS : it->second;
  }

  // The upcalls the frame driver registered with this driver.
  const PD_UPCALLS& up() const { return upcalls.back(); }
  // Plays incoming data from below. It passes the string's own bytes without a copy, which lets
  // tests compare frame addresses with the input. A block must have been installed first, since
  // up() reads the top of the stack.
  NTSTATUS indicate(const std::string& bytes) {
    return up().DataReceive(up().Context, reinterpret_cast<PBYTE>(const_cast<char*>(bytes.data())),
                            static_cast<ULONG>(bytes.size()));
  }

 private:
  // A slot function receives just the instance and the parameter, so the slot number is built into
  // each instantiation.
  template <ULONG S>
  static NTSTATUS entry(PVOID instance, PVOID parameter) {
    return static_cast<ScriptedLower*>(instance)->handle(S, parameter);
  }
  static PD_PROCEDURE entry_for(ULONG slot) {
    static const PD_PROCEDURE entries[] = {entry<0>, entry<1>, entry<2>, entry<3>, entry<4>, entry<5>,
                                           entry<6>, entry<7>, entry<8>, entry<9>, entry<10>};
    return entries[slot];
  }
};

struct Frame {
  std::string bytes;
  const BYTE* data;
  // Equality looks at the bytes alone, since the same frame may be delivered from different
  // addresses.
  bool operator==(const Frame& o) const { return bytes == o.bytes; }
};

// Stands in for the layer above. Its callbacks have no captures and find their object through
// Context, so the object must not move while block is installed.
struct ScriptedUpper {
  PD_UPCALLS block{};
  std::vector<Frame> frames;
  std::vector<PPD_OUTPUT> freed;
  std::vector<ULONG_PTR> relayed;
  int close_indications = 0;
  NTSTATUS receive_status = STATUS_SUCCESS;
  NTSTATUS close_status = STATUS_SUCCESS;
  NTSTATUS alloc_status = STATUS_SUCCESS;
  // Neither zero nor an error, so a test can recognise this exact value when it comes back through
  // the driver.
  NTSTATUS relay_status = 0x1234;
  PD_OUTPUT buffer{};
  std::vector<BYTE> storage = std::vector<BYTE>(64);
  ULONG alloc_a = 0, alloc_b = 0;

  ScriptedUpper() {
    block.Context = this;
    block.AllocOutput = [](PVOID c, ULONG a, ULONG b, PPD_OUTPUT* out) {
      auto* self = static_cast<ScriptedUpper*>(c);
      // The two arguments are stored before the status check, so they can be examined after a
      // scripted failure too. In that case the caller's output pointer isn't written.
      self->alloc_a = a;
      self->alloc_b = b;
      if (!NT_SUCCESS(self->alloc_status)) return self->alloc_status;
      // Leaves 16 bytes of headroom. With 40 bytes of capacity the buffer ends at 56, inside the
      // 64 bytes of storage.
      self->buffer.Data = self->storage.data() + 16;
      self->buffer.MaxByteCount = 40;
      *out = &self->buffer;
      return self->alloc_status;
    };
    block.FreeOutput = [](PVOID c, PPD_OUTPUT b) {
      // Records the pointer and releases nothing. The memory still belongs to whoever created the
      // buffer.
      static_cast<ScriptedUpper*>(c)->freed.push_back(b);
      return STATUS_SUCCESS;
    };
    block.RelayProc = [](PVOID c, ULONG_PTR x) {
      auto* self = static_cast<ScriptedUpper*>(c);
      self->relayed.push_back(x);
      return self->relay_status;
    };
    block.DataReceive = [](PVOID c, PBYTE data, ULONG length) {
      auto* self = static_cast<ScriptedUpper*>(c);
      // The bytes are copied now because the source may be RxBuffer, which later frames overwrite.
      // The raw address is kept beside them for the in-place checks.
      self->frames.push_back({std::string(reinterpret_cast<const char*>(data), length), data});
      return self->receive_status;
    };
    block.CloseIndicate = [](PVOID c) {
      auto* self = static_cast<ScriptedUpper*>(c);
      ++self->close_indications;
      return self->close_status;
    };
  }
  std::vector<std::string> frame_bytes() const {
    std::vector<std::string> out;
    for (const Frame& f : frames) out.push_back(f.bytes);
    return out;
  }
};

// Sets NT_FAULTS for the scope of one test step.
using Faults = nt::test::ScopedFaults;

// The real driver module loaded above a scripted lower driver.
class Driver {
 public:
  ScriptedLower lower;
  ScriptedUpper upper;
  PD_LOAD_RECORD record{};
  PD_HOST_CONFIG host{};
  PD_CONFIG_BLOCK config{};
  PD_OPEN_PARAMS params{};
  PD_LOAD_ROUTINE unload = nullptr;

  // Prepares the records but doesn't load or open anything, so a test can still change params,
  // host or lower before ready().
  Driver() {
    std::string error;
    if (!module_.load(module_path(), error)) {
      ADD_FAILURE() << error;
    }
    unload = module_.pd_unload();
    record.Lower = &lower.record;
    host.Flags = PD_HOST_FRAMING_ALLOWED;
    config.DriverClass = PDCLASS_FRAME;
    // Every entry carries its own index, for example 0xA5000005 at index 5, so a shifted or
    // cut-off copy can be noticed.
    for (ULONG i = 0; i < 194; ++i) config.Data[i] = 0xA5000000u + i;
    params.StackId = 11;
    params.ConnectionId = 22;
    params.HostConfig = &host;
    params.OpenFlags = 33;
    params.MaxFrame = 16;
    params.Timeout = 44;
    params.Tag = 55;
    params.Config = &config;
    params.HeaderReserve = params.TrailerReserve = params.OutReserved = 0xEEEE;
  }
  ~Driver() {
    // Unloading is the counterpart of a successful load, so it is skipped if load() never ran or
    // failed.
    if (!loaded_) return;
    // Whatever a test left open is closed the way a host would, so nothing leaks.
    if (PPD_INSTANCE inst = instance()) {
      while (inst->Upcalls.Link) set(PDINFO_RESTORE_UPCALLS);
      // RxBuffer tells whether the instance is still open. A test that has already closed it isn't
      // closed a second time.
      if (inst->RxBuffer) call(PD_SLOT_CLOSE, nullptr);
      if (host.Report) MemoryFree(host.Report);
    }
    unload(&record);
  }

  NTSTATUS load() {
    NTSTATUS status = module_.pd_load()(&record);
    loaded_ = NT_SUCCESS(status);
    return status;
  }
  PPD_INSTANCE instance() const { return static_cast<PPD_INSTANCE>(record.Instance); }
  // Goes through the procedure table the driver filled in at load, so load() must have succeeded
  // first.
  NTSTATUS call(ULONG slot, PVOID parameter) { return record.Procedures->Slot[slot](record.Instance, parameter); }
  NTSTATUS open() { return call(PD_SLOT_OPEN, &params); }
  NTSTATUS set(ULONG cls, PVOID buffer = nullptr, ULONG length = 0) {
    // The request lives on the stack and is valid just for the duration of the call.
    PD_INFO info{cls, buffer, length};
    return call(PD_SLOT_SET_INFO, &info);
  }
  NTSTATUS query(ULONG cls, PVOID buffer = nullptr, ULONG length = 0) {
    PD_INFO info{cls, buffer, length};
    return call(PD_SLOT_QUERY_INFO, &info);
  }
  NTSTATUS install_upper() { return set(PDINFO_SET_UPCALLS, &upper.block, sizeof(PD_UPCALLS)); }
  // Load, open, install the scripted upper layer and switch framing on.
  void ready(bool framing = true) {
    // The ASSERT macros need a function returning void, and a failure leaves ready() but not the
    // test that called it.
    ASSERT_EQ(load(), STATUS_SUCCESS);
    ASSERT_EQ(open(), STATUS_SUCCESS);
    ASSERT_EQ(install_upper(), STATUS_SUCCESS);
    if (framing) {
      ASSERT_EQ(set(PDINFO_ENABLE_FRAMING), STATUS_SUCCESS);
    }
    // Drops the calls made during setup, so calls[0] in a test is the first one the test itself
    // caused.
    lower.calls.clear();
  }
  ULONG flags() const { return instance()->PdFlags; }

 private:
  nt::hoststack::DriverModule module_;
  bool loaded_ = false;
};

// A host output buffer with headroom in front of its data.
struct Output {
  std::vector<BYTE> storage = std::vector<BYTE>(256, 0xCC);
  PD_OUTPUT out{};
  // Data starts 8 bytes into the storage, room enough for the 2-byte prefix. The payload is copied
  // without a length check, so it must fit in the remaining 248 bytes.
  explicit Output(const std::string& payload, ULONG flags = 0) {
    out.Storage = storage.data();
    out.Data = storage.data() + 8;
    std::memcpy(out.Data, payload.data(), payload.size());
    out.ByteCount = static_cast<ULONG>(payload.size());
    out.MaxByteCount = 200;
    out.BufFlags = flags;
  }
};

// Builds binary strings from numbers and characters alike. Zero bytes are kept, whereas a string
// made from a plain literal would end at the first one: hex({3, 0, 'A'}) has three bytes.
inline std::string hex(std::initializer_list<int> bytes) {
  std::string s;
  for (int b : bytes) s.push_back(static_cast<char>(b));
  return s;
}

}  // namespace pdtest
