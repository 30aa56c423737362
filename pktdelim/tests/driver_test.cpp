// The driver shell: loading, forwarding by slot, open and close, the
// information classes, upcall chaining and the upcalls offered below.
#include "harness.h"

using namespace pdtest;

namespace {

// The lower record is checked ahead of both allocations in PdLoad, so neither the block count nor
// the record may change.
TEST(PdLoad, NullLowerFailsBeforeAllocating) {
  Driver d;
  d.record.Lower = nullptr;
  long before = nt::hostrt::live_blocks();
  EXPECT_EQ(d.load(), STATUS_INVALID_PARAMETER);
  EXPECT_EQ(d.record.Procedures, nullptr);
  EXPECT_EQ(d.record.Instance, nullptr);
  EXPECT_EQ(nt::hostrt::live_blocks(), before);
}

TEST(PdLoad, CreatesZeroedInstanceAndUnloadFreesEverything) {
  long before = nt::hostrt::live_blocks();
  {
    Driver d;
    ASSERT_EQ(d.load(), STATUS_SUCCESS);
    ASSERT_NE(d.record.Procedures, nullptr);
    // PdLoad fills the slots one by one, so this loop catches a slot added to the table but not
    // assigned.
    for (ULONG s = 0; s < PD_PROCEDURE_COUNT; ++s) EXPECT_NE(d.record.Procedures->Slot[s], nullptr) << s;
    PPD_INSTANCE inst = d.instance();
    EXPECT_EQ(inst->LoadRecord, &d.record);
    EXPECT_EQ(inst->PdFlags, 0u);
    EXPECT_EQ(inst->FrameState, nullptr);
    EXPECT_EQ(inst->Upcalls.CloseIndicate, nullptr);
    // Samples a word in the middle of the configuration block, to show that clearing covers more
    // than the leading fields.
    EXPECT_EQ(inst->Config.Data[100], 0u);
    // Opening creates the deframing state, which close leaves for unload; the block count after
    // the scope therefore covers that path too.
    ASSERT_EQ(d.open(), STATUS_SUCCESS);
    ASSERT_EQ(d.call(PD_SLOT_CLOSE, nullptr), STATUS_SUCCESS);
  }
  EXPECT_EQ(nt::hostrt::live_blocks(), before);
}

// The first allocation is the procedure table and the second the instance. In the second case the
// table already exists and must be freed again. Two different codes show that the allocator's own
// status comes back and not a fixed one.
TEST(PdLoad, AllocationFailuresReturnTheAllocatorsStatusAndLeakNothing) {
  for (const char* rule : {"MemoryAllocate#1=0xC0000017", "MemoryAllocate#2=0xC000009A"}) {
    long before = nt::hostrt::live_blocks();
    Driver d;
    Faults f(rule);
    // The rule text ending in 17 selects the first code, and the other rule gets the second.
    NTSTATUS expected = std::string(rule).ends_with("17") ? (NTSTATUS)0xC0000017 : (NTSTATUS)0xC000009A;
    EXPECT_EQ(d.load(), expected) << rule;
    EXPECT_EQ(d.record.Instance, nullptr);
    EXPECT_EQ(nt::hostrt::live_blocks(), before) << rule;
  }
}

// Procedures 2 to 7 with the lower driver answering `lower`.
struct SlotCase {
  ULONG slot;
  // False leaves the driver loaded but never opened, so PDF_OPEN is clear.
  bool open;
  NTSTATUS lower;
  NTSTATUS expected;
};

// The informational code 0x40000000 is positive and so passes NT_SUCCESS. Slots 5 and 6 return it
// unchanged, while 2 and 3 replace it with their own result. Slots 3 and 4 turn a lower success
// into STATUS_CTX_CLOSE_PENDING when the instance is not open; slots 2 and 7 do not look at the
// flag.
TEST(Procedures, ForwardBySlotAndReportClosePending) {
  const NTSTATUS fail = (NTSTATUS)0xC0000001, warn = (NTSTATUS)0x40000000;
  const SlotCase cases[] = {
      {2, true, STATUS_SUCCESS, STATUS_SUCCESS}, {2, true, fail, fail},
      {2, false, warn, STATUS_SUCCESS},          {3, true, STATUS_SUCCESS, STATUS_SUCCESS},
      {3, true, fail, fail},                     {3, false, STATUS_SUCCESS, STATUS_CTX_CLOSE_PENDING},
      {3, true, warn, STATUS_SUCCESS},           {4, true, STATUS_SUCCESS, STATUS_SUCCESS},
      {4, true, fail, fail},                     {4, false, STATUS_SUCCESS, STATUS_CTX_CLOSE_PENDING},
      {5, true, STATUS_SUCCESS, STATUS_SUCCESS}, {5, true, fail, fail},
      {5, true, warn, warn},                     {6, true, STATUS_SUCCESS, STATUS_SUCCESS},
      {6, true, fail, fail},                     {6, true, warn, warn},
      {7, true, STATUS_SUCCESS, STATUS_SUCCESS}, {7, true, fail, fail},
      {7, false, STATUS_SUCCESS, STATUS_SUCCESS},
  };
  for (const SlotCase& c : cases) {
    Driver d;
    ASSERT_EQ(d.load(), STATUS_SUCCESS);
    // Slot 5 appears only in open cases because FrameReport writes through HostConfig, which
    // PdOpen sets.
    if (c.open) {
      ASSERT_EQ(d.open(), STATUS_SUCCESS);
    }
    // Drops the upcall registration sent by the open, so the count below covers just the call
    // under test.
    d.lower.calls.clear();
    d.lower.slot_status[c.slot] = c.lower;
    int parameter = 0;
    EXPECT_EQ(d.call(c.slot, &parameter), c.expected) << "slot " << c.slot << " open " << c.open;
    ASSERT_EQ(d.lower.calls.size(), 1u) << "slot " << c.slot;
    EXPECT_EQ(d.lower.calls[0].slot, c.slot);
    // The same pointer must arrive below, not a copy of what it points to.
    EXPECT_EQ(d.lower.calls[0].parameter, &parameter);
  }
}

// The two ways PdForward can find nothing to call: without a table it reports success, with an
// empty slot STATUS_NOT_SUPPORTED.
TEST(Procedures, LowerWithoutTableOrSlot) {
  for (bool no_table : {true, false}) {
    for (ULONG slot = 2; slot <= 10; ++slot) {
      Driver d;
      ASSERT_EQ(d.load(), STATUS_SUCCESS);
      ASSERT_EQ(d.open(), STATUS_SUCCESS);
      // Taken away after the open, because an open with the set-information slot missing would
      // itself fail.
      if (no_table) {
        d.lower.record.Procedures = nullptr;
      } else {
        d.lower.remove_slot(slot);
      }
      d.lower.calls.clear();
      PD_INFO info{3, nullptr, 0};
      Output out("x");
      PPD_OUTPUT handed = &out.out;
      // Slots 8 and 9 read a PD_INFO and slot 10 reads a buffer pointer before forwarding, so they
      // need real ones. The other slots pass the parameter on unread and can take null.
      PVOID parameter = slot == 8 || slot == 9 ? static_cast<PVOID>(&info) : slot == 10 ? &handed : nullptr;
      NTSTATUS expected = no_table ? STATUS_SUCCESS : STATUS_NOT_SUPPORTED;
      if (!no_table && slot == 9) expected = STATUS_NOT_SUPPORTED;
      if (no_table && (slot == 3 || slot == 4) && !(d.flags() & PDF_OPEN)) expected = STATUS_CTX_CLOSE_PENDING;
      EXPECT_EQ(d.call(slot, parameter), expected) << "slot " << slot << " no table " << no_table;
      EXPECT_TRUE(d.lower.calls.empty());
      // Slot 5 stores its report before forwarding, so one exists even when the lower driver could
      // not be called.
      if (d.host.Report) MemoryFree(d.host.Report);
      d.host.Report = nullptr;
    }
  }
}

TEST(Procedures, HooksOfSlotsFourAndSevenRunOncePerLoad) {
  Driver d;
  ASSERT_EQ(d.load(), STATUS_SUCCESS);
  ASSERT_EQ(d.open(), STATUS_SUCCESS);
  EXPECT_EQ(d.call(4, nullptr), STATUS_SUCCESS);
  EXPECT_EQ(d.flags() & PDF_PROC4_DONE, PDF_PROC4_DONE);
  EXPECT_EQ(d.call(4, nullptr), STATUS_SUCCESS);
  // A lower failure returns before the hook, so the slot 7 mark must stay clear and the next
  // successful call can still run it.
  d.lower.slot_status[7] = (NTSTATUS)0xC0000001;
  EXPECT_EQ(d.call(7, nullptr), (NTSTATUS)0xC0000001);
  EXPECT_EQ(d.flags() & PDF_PROC7_DONE, 0u);
  d.lower.slot_status[7] = STATUS_SUCCESS;
  EXPECT_EQ(d.call(7, nullptr), STATUS_SUCCESS);
  EXPECT_EQ(d.flags() & PDF_PROC7_DONE, PDF_PROC7_DONE);
  // Closing and opening again keeps both marks.
  ASSERT_EQ(d.call(PD_SLOT_CLOSE, nullptr), STATUS_SUCCESS);
  // FrameOpen clears just PDF_FRAMING and closing just PDF_OPEN, so these marks last as long as
  // the instance.
  ASSERT_EQ(d.open(), STATUS_SUCCESS);
  EXPECT_EQ(d.flags() & (PDF_PROC4_DONE | PDF_PROC7_DONE), PDF_PROC4_DONE | PDF_PROC7_DONE);
  ASSERT_EQ(d.call(PD_SLOT_CLOSE, nullptr), STATUS_SUCCESS);
}

TEST(Procedures, ReportGoesIntoTheHostConfiguration) {
  Driver d;
  ASSERT_EQ(d.load(), STATUS_SUCCESS);
  ASSERT_EQ(d.open(), STATUS_SUCCESS);
  d.lower.calls.clear();
  ASSERT_EQ(d.call(5, nullptr), STATUS_SUCCESS);
  ASSERT_NE(d.host.Report, nullptr);
  const BYTE expected[12] = {12, 0, 0, 4, 1, 1, 1, 0, 9, 0, 0, 0};
  // A raw comparison checks the layout as well as the values, including the bytes FrameReport
  // leaves at zero.
  EXPECT_EQ(std::memcmp(d.host.Report, expected, 12), 0);
  PPD_REPORT first = d.host.Report;
  ASSERT_EQ(d.call(5, nullptr), STATUS_SUCCESS);
  EXPECT_NE(d.host.Report, first);  // a new record every call; the host owns the old one
  // The driver keeps no pointer of its own to either report, so the test releases both.
  MemoryFree(first);
  MemoryFree(d.host.Report);
  d.host.Report = nullptr;
  {
    // With the allocation failing, slot 5 must stop before the lower driver and leave the host's
    // Report pointer as the null set above.
    Faults f("MemoryAllocate=0xC0000017");
    d.lower.calls.clear();
    EXPECT_EQ(d.call(5, nullptr), (NTSTATUS)0xC0000017);
    EXPECT_TRUE(d.lower.calls.empty());
    EXPECT_EQ(d.host.Report, nullptr);
  }
  ASSERT_EQ(d.call(PD_SLOT_CLOSE, nullptr), STATUS_SUCCESS);
}

// A file-level counter, because the handler is called with a null context and has no object to
// record into.
int open_close_calls = 0;
NTSTATUS OpenParameterCloseIndicate(PVOID context) {
  EXPECT_EQ(context, nullptr);
  ++open_close_calls;
  // A recognisable success value: seeing it at the caller shows that the relay passes the
  // handler's status through.
  return (NTSTATUS)0x77;
}

// The open parameters have different values, so two fields swapped in PdOpen would show.
TEST(PdOpen, KeepsParametersAndRegistersItsUpcalls) {
  Driver d;
  ASSERT_EQ(d.load(), STATUS_SUCCESS);
  d.params.CloseIndicate = OpenParameterCloseIndicate;
  ASSERT_EQ(d.open(), STATUS_SUCCESS);
  PPD_INSTANCE inst = d.instance();
  EXPECT_EQ(inst->StackId, 11u);
  EXPECT_EQ(inst->ConnectionId, 22u);
  EXPECT_EQ(inst->OpenFlags, 33u);
  EXPECT_EQ(inst->Timeout, 44u);
  EXPECT_EQ(inst->Tag, 55u);
  EXPECT_EQ(inst->HostConfig, &d.host);
  EXPECT_EQ(inst->MaxFrame, 16u);
  EXPECT_EQ(inst->ClassCode, (ULONG)PDCLASS_FRAME);
  EXPECT_EQ(std::memcmp(&inst->Config, &d.config, sizeof d.config), 0);
  EXPECT_EQ(d.params.HeaderReserve, 2u);
  EXPECT_EQ(d.params.TrailerReserve, 0u);
  EXPECT_EQ(d.params.OutReserved, 0u);
  EXPECT_EQ(inst->HeaderReserve, 2u);
  EXPECT_EQ(inst->TrailerReserve, 0u);
  // An exact comparison: a fresh open must not have framing on.
  EXPECT_EQ(d.flags(), PDF_OPEN);
  ASSERT_NE(inst->RxBuffer, nullptr);
  ASSERT_NE(inst->FrameState, nullptr);
  EXPECT_EQ(inst->Upcalls.CloseIndicate, OpenParameterCloseIndicate);
  // The open parameters supply just the close handler. Until an upper layer installs a
  // DataReceive, FrameReceive accepts input and discards it.
  EXPECT_EQ(inst->Upcalls.DataReceive, nullptr);

  ASSERT_EQ(d.lower.calls.size(), 1u);
  EXPECT_EQ(d.lower.calls[0].slot, (ULONG)PD_SLOT_SET_INFO);
  EXPECT_EQ(d.lower.calls[0].info_class, (ULONG)PDINFO_SET_UPCALLS);
  EXPECT_EQ(d.lower.calls[0].info_length, sizeof(PD_UPCALLS));
  const PD_UPCALLS& up = d.lower.up();
  // The relays cast their context back to the instance, so nothing else may be registered here.
  EXPECT_EQ(up.Context, inst);
  EXPECT_NE(up.AllocOutput, nullptr);
  EXPECT_NE(up.FreeOutput, nullptr);
  EXPECT_NE(up.RelayProc, nullptr);
  EXPECT_NE(up.DataReceive, nullptr);
  EXPECT_NE(up.CloseIndicate, nullptr);
  EXPECT_EQ(up.Link, nullptr);
  // The first CloseIndicate is the open parameter's, called with no upper context.
  EXPECT_EQ(up.CloseIndicate(up.Context), (NTSTATUS)0x77);
  EXPECT_EQ(open_close_calls, 1);
  // The relay marks the instance closed in addition to calling the handler; the close below must
  // still succeed after that.
  EXPECT_EQ(d.flags() & PDF_OPEN, 0u);
  ASSERT_EQ(d.call(PD_SLOT_CLOSE, nullptr), STATUS_SUCCESS);
}

// PdForward treats a missing table as success, so the registration counts as done although nobody
// received it.
TEST(PdOpen, LowerWithoutTableStillOpens) {
  Driver d;
  ASSERT_EQ(d.load(), STATUS_SUCCESS);
  d.lower.record.Procedures = nullptr;
  EXPECT_EQ(d.open(), STATUS_SUCCESS);
  EXPECT_EQ(d.flags(), PDF_OPEN);
  EXPECT_TRUE(d.lower.calls.empty());
  EXPECT_EQ(d.call(PD_SLOT_CLOSE, nullptr), STATUS_SUCCESS);
}

TEST(PdOpen, FailuresLeaveItClosedWithoutReceiveBuffer) {
  struct Case {
    const char* faults;
    bool remove_slot9;
    NTSTATUS lower_status;
    NTSTATUS expected;
    // Whether the deframing state outlives the failed open. PdOpen does not free it, so it is
    // there once FrameOpen has succeeded.
    bool state_allocated;
  };
  // Allocations are numbered from the load: 1 is the table, 2 the instance, 3 the deframing state
  // and 4 the receive buffer. The last two rows fail at the registration, once through an empty
  // slot and once through the lower driver's own status.
  const Case cases[] = {
      {"MemoryAllocate#3=0xC0000017", false, STATUS_SUCCESS, (NTSTATUS)0xC0000017, false},  // deframing state
      {"MemoryAllocate#4=0xC000009A", false, STATUS_SUCCESS, (NTSTATUS)0xC000009A, true},   // receive buffer
      {"", true, STATUS_SUCCESS, STATUS_NOT_SUPPORTED, true},
      {"", false, (NTSTATUS)0xC0000001, (NTSTATUS)0xC0000001, true},
  };
  for (const Case& c : cases) {
    long before = nt::hostrt::live_blocks();
    {
      Driver d;
      // Must come before the load, since its two allocations are part of the numbering in the
      // table.
      Faults f(c.faults);
      ASSERT_EQ(d.load(), STATUS_SUCCESS);
      if (c.remove_slot9) d.lower.remove_slot(PD_SLOT_SET_INFO);
      d.lower.set_class_status[PDINFO_SET_UPCALLS] = c.lower_status;
      EXPECT_EQ(d.open(), c.expected) << c.faults;
      EXPECT_EQ(d.flags() & PDF_OPEN, 0u);
      EXPECT_EQ(d.instance()->RxBuffer, nullptr);
      EXPECT_EQ(d.instance()->FrameState != nullptr, c.state_allocated);
      EXPECT_TRUE(d.lower.upcalls.empty());
      // 2 blocks of the load, plus the deframing state when it was made.
      EXPECT_EQ(nt::hostrt::live_blocks() - before, c.state_allocated ? 3 : 2) << c.faults;
    }
    // Unload has to free the deframing state even though the open never completed.
    EXPECT_EQ(nt::hostrt::live_blocks(), before) << c.faults;
  }
}

// Both messages to the lower driver are made to fail, yet close must report success and still
// finish its cleanup.
TEST(PdClose, ClosePendingThenRestoreAndFreeIgnoringTheLowerDriver) {
  long before = nt::hostrt::live_blocks();
  {
    Driver d;
    d.ready();
    d.lower.set_class_status[PDINFO_CLOSE_PENDING] = (NTSTATUS)0xC0000001;
    d.lower.set_class_status[PDINFO_RESTORE_UPCALLS] = (NTSTATUS)0xC0000002;
    int close_param = 0;
    EXPECT_EQ(d.call(PD_SLOT_CLOSE, &close_param), STATUS_SUCCESS);
    ASSERT_EQ(d.lower.calls.size(), 2u);
    // The order matters: close pending first, upcalls restored second, and the receive buffer
    // freed after both.
    EXPECT_EQ(d.lower.calls[0].info_class, (ULONG)PDINFO_CLOSE_PENDING);
    // The caller's close parameter goes to the hook alone; the lower driver gets a bare class.
    EXPECT_EQ(d.lower.calls[0].info_buffer, nullptr);
    EXPECT_EQ(d.lower.calls[1].info_class, (ULONG)PDINFO_RESTORE_UPCALLS);
    EXPECT_EQ(d.lower.calls[1].info_length, 0u);
    EXPECT_EQ(d.flags() & PDF_OPEN, 0u);
    EXPECT_EQ(d.instance()->RxBuffer, nullptr);
    // Close does not pop the upcall chain, so without this call the saved block would still be
    // counted below.
    EXPECT_EQ(d.set(PDINFO_RESTORE_UPCALLS), STATUS_SUCCESS);  // the host drops its upcalls
  }
  EXPECT_EQ(nt::hostrt::live_blocks(), before);
}

// Information classes: what reaches the lower driver and what comes back.
struct InfoCase {
  // True sends the class through the set slot, false through the query slot.
  bool set;
  ULONG cls;
  ULONG length;
  // Written to DriverClass, which decides whether a configuration request belongs to this driver.
  ULONG first_word;
  NTSTATUS lower;
  NTSTATUS expected;
  // What the lower driver must see: nothing, the caller's own PD_INFO, or a fresh one carrying
  // just the class.
  enum { None, Caller, ClassOnly } reaches;
};

// Lengths 779 and 781 sit either side of the accepted 780. First word 9 matches this driver, so a
// failing lower driver makes no difference, while 3 goes down and returns its failure. Set class 4
// hides the lower failure. Set class 6 gives STATUS_CANT_WAIT either way, because FrameWait
// answers the same, and 0x103 comes back untouched.
TEST(Information, ClassesAreAnsweredOrForwardedByTheTable) {
  const NTSTATUS fail = (NTSTATUS)0xC0000001;
  const InfoCase cases[] = {
      // queries
      {false, 0, 0, 0, fail, fail, InfoCase::Caller},
      {false, 1, 0, 0, STATUS_SUCCESS, STATUS_SUCCESS, InfoCase::Caller},
      {false, 2, 779, 9, STATUS_SUCCESS, STATUS_INVALID_BUFFER_SIZE, InfoCase::None},
      {false, 2, 781, 3, STATUS_SUCCESS, STATUS_INVALID_BUFFER_SIZE, InfoCase::None},
      {false, 2, 780, 9, fail, STATUS_SUCCESS, InfoCase::None},
      {false, 2, 780, 3, fail, fail, InfoCase::Caller},
      {false, 4, 0, 0, fail, fail, InfoCase::Caller},
      {false, 5, 0, 0, fail, fail, InfoCase::Caller},
      {false, 6, 0, 0, STATUS_CANT_WAIT, STATUS_CANT_WAIT, InfoCase::Caller},
      {false, 11, 0, 0, fail, fail, InfoCase::Caller},
      {false, 0xFFFFFFFF, 0, 0, fail, fail, InfoCase::Caller},
      // sets
      {true, 2, 779, 3, STATUS_SUCCESS, STATUS_INVALID_BUFFER_SIZE, InfoCase::None},
      {true, 2, 781, 9, STATUS_SUCCESS, STATUS_INVALID_BUFFER_SIZE, InfoCase::None},
      {true, 2, 780, 9, fail, STATUS_SUCCESS, InfoCase::None},
      {true, 2, 780, 3, fail, fail, InfoCase::Caller},
      {true, 4, 16, 0, fail, STATUS_SUCCESS, InfoCase::ClassOnly},
      {true, 6, 0, 0, STATUS_CANT_WAIT, STATUS_CANT_WAIT, InfoCase::Caller},
      {true, 6, 0, 0, fail, fail, InfoCase::Caller},
      {true, 6, 0, 0, (NTSTATUS)0x103, (NTSTATUS)0x103, InfoCase::Caller},
      {true, 10, 0, 0, fail, fail, InfoCase::Caller},
      {true, 11, 0, 0, fail, fail, InfoCase::Caller},
      {true, 3, 0, 0, fail, fail, InfoCase::Caller},
      {true, 7, 0, 0, STATUS_SUCCESS, STATUS_SUCCESS, InfoCase::Caller},
      {true, 8, 0, 0, fail, fail, InfoCase::Caller},
      {true, 9, 0, 0, fail, fail, InfoCase::Caller},
      {true, 12, 0, 0, fail, fail, InfoCase::Caller},
      {true, 0x80000000, 0, 0, fail, fail, InfoCase::Caller},
  };
  for (const InfoCase& c : cases) {
    Driver d;
    d.ready(false);
    ULONG slot = c.set ? PD_SLOT_SET_INFO : PD_SLOT_QUERY_INFO;
    // Set after the driver is ready, so a failing status cannot disturb the open's own
    // registration through the same slot.
    d.lower.slot_status[slot] = c.lower;
    PD_CONFIG_BLOCK block{};
    block.DriverClass = c.first_word;
    // A marker: after a set it must be found in the instance, and after an answered query the
    // stored configuration must have replaced it.
    block.Data[0] = 0x77;
    PD_INFO info{c.cls, c.length ? &block : nullptr, c.length};
    std::string label = std::string(c.set ? "set " : "query ") + std::to_string(c.cls) + "/" + std::to_string(c.length);
    EXPECT_EQ(d.call(slot, &info), c.expected) << label;
    switch (c.reaches) {
      case InfoCase::None:
        EXPECT_TRUE(d.lower.calls.empty()) << label;
        break;
      case InfoCase::Caller:
        ASSERT_EQ(d.lower.calls.size(), 1u) << label;
        EXPECT_EQ(d.lower.calls[0].slot, slot) << label;
        EXPECT_EQ(d.lower.calls[0].parameter, &info) << label;
        break;
      case InfoCase::ClassOnly:
        ASSERT_EQ(d.lower.calls.size(), 1u) << label;
        // SendClassOnly builds its own PD_INFO, so a different address is expected along with the
        // empty buffer and length.
        EXPECT_NE(d.lower.calls[0].parameter, &info) << label;
        EXPECT_EQ(d.lower.calls[0].info_class, c.cls) << label;
        EXPECT_EQ(d.lower.calls[0].info_buffer, nullptr) << label;
        EXPECT_EQ(d.lower.calls[0].info_length, 0u) << label;
        break;
    }
    if (c.set && c.cls == PDINFO_ENABLE_FRAMING) {
      // The flag is set before the request is forwarded, so it must hold whatever the lower driver
      // answered.
      EXPECT_EQ(d.flags() & PDF_FRAMING, PDF_FRAMING) << label;
    }
    if (!c.set && c.cls == PDINFO_CONFIG && c.expected == STATUS_SUCCESS) {
      EXPECT_EQ(std::memcmp(&block, &d.config, sizeof block), 0) << label;
    }
    if (c.set && c.cls == PDINFO_CONFIG && c.expected == STATUS_SUCCESS) {
      EXPECT_EQ(d.instance()->Config.Data[0], 0x77u) << label;
    }
    // Frees the upcall block saved at install, which close would leave behind.
    d.set(PDINFO_RESTORE_UPCALLS);
    d.call(PD_SLOT_CLOSE, nullptr);
  }
}

TEST(Information, StoredConfigurationIsAnsweredByTheNextQuery) {
  Driver d;
  d.ready();
  PD_CONFIG_BLOCK stored{};
  stored.DriverClass = PDCLASS_FRAME;
  // Gives the 194 words different values, up to 193 * 7 = 1351. With the 4-byte class in front
  // they make up the 780 bytes, so a short or shifted copy fails the comparison.
  for (ULONG i = 0; i < 194; ++i) stored.Data[i] = i * 7;
  ASSERT_EQ(d.set(PDINFO_CONFIG, &stored, 780), STATUS_SUCCESS);
  PD_CONFIG_BLOCK answer{};
  // The asker has to name the class, or the query would be forwarded instead of answered.
  answer.DriverClass = PDCLASS_FRAME;
  ASSERT_EQ(d.query(PDINFO_CONFIG, &answer, 780), STATUS_SUCCESS);
  EXPECT_EQ(std::memcmp(&answer, &stored, sizeof answer), 0);
  EXPECT_TRUE(d.lower.calls.empty());
  d.set(PDINFO_RESTORE_UPCALLS);
  d.call(PD_SLOT_CLOSE, nullptr);
}

TEST(Information, ClosePendingStopsWritesAndReportsThroughProceduresThreeAndFour) {
  Driver d;
  d.ready();
  d.lower.set_class_status[PDINFO_CLOSE_PENDING] = (NTSTATUS)0xC0000001;
  // The pointer is not readable, so this also shows that the handler never looks at the buffer.
  // The lower failure set above must not come back.
  EXPECT_EQ(d.set(PDINFO_CLOSE_PENDING, reinterpret_cast<PVOID>(0x1), 4), STATUS_SUCCESS);
  ASSERT_EQ(d.lower.calls.size(), 1u);
  EXPECT_EQ(d.lower.calls[0].info_class, (ULONG)PDINFO_CLOSE_PENDING);
  EXPECT_EQ(d.lower.calls[0].info_buffer, nullptr);
  EXPECT_EQ(d.flags() & PDF_OPEN, 0u);
  d.lower.calls.clear();

  Output out("ABC");
  PPD_OUTPUT handed = &out.out;
  // The refused buffer has to return to the upper layer exactly once and must not reach the lower
  // driver.
  EXPECT_EQ(d.call(PD_SLOT_WRITE, &handed), STATUS_CTX_CLOSE_PENDING);
  EXPECT_TRUE(d.lower.calls.empty());
  ASSERT_EQ(d.upper.freed.size(), 1u);
  EXPECT_EQ(d.upper.freed[0], &out.out);
  // The lower driver succeeds here; the clear PDF_OPEN turns the result into close pending.
  EXPECT_EQ(d.call(3, nullptr), STATUS_CTX_CLOSE_PENDING);
  EXPECT_EQ(d.call(4, nullptr), STATUS_CTX_CLOSE_PENDING);
  d.set(PDINFO_RESTORE_UPCALLS);
  d.call(PD_SLOT_CLOSE, nullptr);
}

// Installs two upper layers on top of the set left by the open, then takes them off last in, first
// out.
TEST(Upcalls, InstallsStackAndRestoresInOrder) {
  long before = nt::hostrt::live_blocks();
  {
    Driver d;
    ASSERT_EQ(d.load(), STATUS_SUCCESS);
    ASSERT_EQ(d.open(), STATUS_SUCCESS);
    // A snapshot by value, Link included, to compare with after the chain has been unwound.
    PD_UPCALLS original = d.instance()->Upcalls;
    EXPECT_EQ(d.set(PDINFO_RESTORE_UPCALLS), STATUS_SUCCESS);  // nothing installed: no change
    EXPECT_EQ(std::memcmp(&d.instance()->Upcalls, &original, sizeof original), 0);

    ScriptedUpper second;
    ASSERT_EQ(d.install_upper(), STATUS_SUCCESS);
    EXPECT_EQ(d.instance()->Upcalls.Context, &d.upper);
    ASSERT_EQ(d.set(PDINFO_SET_UPCALLS, &second.block, 0), STATUS_SUCCESS);  // no length check
    EXPECT_EQ(d.instance()->Upcalls.Context, &second);
    EXPECT_NE(d.instance()->Upcalls.Link, nullptr);
    {
      Faults f("MemoryAllocate=0xC0000017");
      ScriptedUpper third;
      // InstallUpcalls allocates before it changes anything, so the second layer must remain
      // active.
      EXPECT_EQ(d.set(PDINFO_SET_UPCALLS, &third.block, sizeof(PD_UPCALLS)), (NTSTATUS)0xC0000017);
      EXPECT_EQ(d.instance()->Upcalls.Context, &second);
    }
    EXPECT_EQ(d.set(PDINFO_RESTORE_UPCALLS), STATUS_SUCCESS);
    EXPECT_EQ(d.instance()->Upcalls.Context, &d.upper);
    EXPECT_EQ(d.set(PDINFO_RESTORE_UPCALLS), STATUS_SUCCESS);
    // The Link field is compared too, which shows that the chain is back at its null end.
    EXPECT_EQ(std::memcmp(&d.instance()->Upcalls, &original, sizeof original), 0);
    // Installing and restoring change this driver's own chain and are not forwarded.
    EXPECT_TRUE(d.lower.calls.size() == 1);  // only the open's registration went down
    d.call(PD_SLOT_CLOSE, nullptr);
  }
  // Both blocks saved by the installs must have been freed by the two restores.
  EXPECT_EQ(nt::hostrt::live_blocks(), before);
}

TEST(Upcalls, RelaysToTheUpperLayer) {
  Driver d;
  ASSERT_EQ(d.load(), STATUS_SUCCESS);
  ASSERT_EQ(d.open(), STATUS_SUCCESS);
  const PD_UPCALLS up = d.lower.up();
  // A known address for the output pointer, so an untouched pointer can be told from one set to
  // null.
  PD_OUTPUT sentinel{};
  PPD_OUTPUT out = &sentinel;

  // No upper layer yet.
  EXPECT_EQ(up.AllocOutput(up.Context, 1, 2, &out), STATUS_NO_SUCH_DEVICE);
  // With no handler the relay returns before it writes the output pointer.
  EXPECT_EQ(out, &sentinel);
  EXPECT_EQ(up.FreeOutput(up.Context, &sentinel), STATUS_NO_SUCH_DEVICE);
  EXPECT_EQ(up.RelayProc(up.Context, 5), STATUS_NO_SUCH_DEVICE);
  // A missing close handler counts as success, and the instance is still marked closed.
  EXPECT_EQ(up.CloseIndicate(up.Context), STATUS_SUCCESS);
  EXPECT_EQ(d.flags() & PDF_OPEN, 0u);

  // The instance stays closed from here on; the relays below do not test PDF_OPEN and must keep
  // working.
  ASSERT_EQ(d.install_upper(), STATUS_SUCCESS);
  ASSERT_EQ(up.AllocOutput(up.Context, 300, 7, &out), STATUS_SUCCESS);
  EXPECT_EQ(out, &d.upper.buffer);
  // The relay moved Data back by the two-byte header reserve, from offset 16 to 14, and raised the
  // room from 40 to 42; the trailer reserve is 0.
  EXPECT_EQ(out->Data, d.upper.storage.data() + 14);
  EXPECT_EQ(out->MaxByteCount, 42u);
  EXPECT_EQ(d.upper.alloc_a, 300u);
  EXPECT_EQ(d.upper.alloc_b, 7u);
  d.upper.alloc_status = (NTSTATUS)0xC0000017;
  out = &sentinel;
  EXPECT_EQ(up.AllocOutput(up.Context, 1, 1, &out), (NTSTATUS)0xC0000017);
  // Here the handler ran and failed, so the relay stores its own null over the sentinel, unlike
  // the case with no handler.
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(up.FreeOutput(up.Context, &sentinel), STATUS_SUCCESS);
  EXPECT_EQ(d.upper.freed, std::vector<PPD_OUTPUT>{&sentinel});
  EXPECT_EQ(up.RelayProc(up.Context, 99), (NTSTATUS)0x1234);
  EXPECT_EQ(d.upper.relayed, std::vector<ULONG_PTR>{99});
  d.upper.close_status = (NTSTATUS)0xC0000005;
  d.lower.calls.clear();
  // The upper layer's status is the one returned, even when it is a failure.
  EXPECT_EQ(up.CloseIndicate(up.Context), (NTSTATUS)0xC0000005);
  EXPECT_EQ(d.upper.close_indications, 1);
  // The lower driver is told of the close as well, although the indication came from its side.
  ASSERT_EQ(d.lower.calls.size(), 1u);
  EXPECT_EQ(d.lower.calls[0].info_class, (ULONG)PDINFO_CLOSE_PENDING);
  d.set(PDINFO_RESTORE_UPCALLS);
  d.call(PD_SLOT_CLOSE, nullptr);
}

TEST(Unload, ReleasesTheStateButNotSavedBlocks) {
  long before = nt::hostrt::live_blocks();
  Driver d;
  ASSERT_EQ(d.load(), STATUS_SUCCESS);
  ASSERT_EQ(d.open(), STATUS_SUCCESS);
  ASSERT_EQ(d.install_upper(), STATUS_SUCCESS);
  ASSERT_EQ(d.call(PD_SLOT_CLOSE, nullptr), STATUS_SUCCESS);
  // Read before the unload, which frees the instance that holds the pointer. It is not null
  // because close leaves the chain alone.
  PPD_UPCALLS saved = d.instance()->Upcalls.Link;
  ASSERT_NE(saved, nullptr);
  EXPECT_EQ(d.unload(&d.record), STATUS_SUCCESS);
  EXPECT_EQ(nt::hostrt::live_blocks() - before, 1);  // the saved upcall block, which class 1 frees
  MemoryFree(saved);
}

}  // namespace
