// The one way into every exported Win32 function. Its first line is an entry
// macro that takes the function's name from __func__, checks fault injection
// (NT_FAULTS, core/faults.h) and, with NT_DEBUG, traces the call: its
// arguments and its result, one line on standard error, for example
//
//   trace:registry:RegOpenKeyExA (0xffffffff80000002, "SOFTWARE\\Veltra", 0, 0x20019, 0x7ffd5c3a1e28) -> 0
//
// Each source file with exports names its channel once:
//
//   NT_DEBUG_CHANNEL(registry);
//
// and each export starts with one of
//
//   NT_ENTRY(failure, args...)    an injected fault sets the last error and returns `failure`
//   NT_ENTRY_STATUS(args...)      an injected fault is returned as the result (LONG, NTSTATUS)
//   NT_ENTRY_QUIET(failure, args...)  an injected fault returns `failure`, last error untouched
//   NT_ENTRY_VOID(args...)        an injected fault returns at once (a void function)
//   NT_ENTRY_FAULT(fault, args...)    declares `fault` (as std::optional<DWORD>); the function handles it
//   NT_ENTRY_TRACE(args...)       no fault check: for the few functions that cannot fail
//
// and returns through NT_RESULT(value), so the trace shows the result.
// Without NT_FAULTS, NT_FAULTS_TRACE and NT_DEBUG an entry costs one test of a
// cached flag; argument formatting happens only on a traced channel.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "core/trace_args.h"
#include "nt/error.h"
#include "windef.h"

namespace nt {

// One channel per platform area; NT_DEBUG="+registry,+file", "+all", "-file".
enum class DebugChannel : unsigned { core, file, registry, resource, security, user, device, process, hoststack, machine };

namespace entry {

// Bit 0: NT_* settings read; bit 1: fault injection configured; bit 2 + n: channel n traced.
inline constexpr unsigned kLoaded = 1u;
inline constexpr unsigned kFaults = 2u;
inline constexpr unsigned channel_bit(DebugChannel c) { return 4u << static_cast<unsigned>(c); }
extern std::atomic<unsigned> g_state;

// Reads NT_FAULTS, NT_FAULTS_TRACE and NT_DEBUG into g_state; returns it.
unsigned load_state();
// Makes the next entry read them again (reset_faults).
void reload_state();

// The slow path of an entry: counts the call for fault injection and tells the fault, if any.
std::optional<DWORD> check_fault(const char* function);
// What a traced call prints when it returns.
struct TraceLine {
  DebugChannel channel;
  const char* function;
  std::string args;
  std::string result;  // empty: a void function
  std::optional<DWORD> fault;  // the call failed by injection
};
// Writes one trace line to standard error in one piece.
void emit(const TraceLine& line);

// An injected fault, or none: std::optional<DWORD>'s interface in one register.
class Fault {
 public:
  constexpr Fault() = default;
  constexpr Fault(std::optional<DWORD> code) : bits_(code ? (uint64_t{1} << 32) | *code : 0) {}
  constexpr explicit operator bool() const { return (bits_ >> 32) != 0; }
  constexpr DWORD operator*() const { return static_cast<DWORD>(bits_); }

 private:
  uint64_t bits_ = 0;
};

class Call {
 public:
  Call() = default;
  Call(const Call&) = delete;
  Call& operator=(const Call&) = delete;
  ~Call() {
    if (line_) [[unlikely]] emit(*line_);
  }

  // Traces the call on its channel and tells the injected fault, if any.
  // Inlined down to one test of the cached state; the rest stays out of line.
  template <class... Args>
  [[gnu::always_inline]] Fault begin(DebugChannel channel, const char* function, Args... args) {
    unsigned state = g_state.load(std::memory_order_relaxed);
    if (state == kLoaded) [[likely]] return Fault();  // nothing configured
    return begin_configured(channel, function, state, args...);
  }

  // Traces the call without a fault check (functions that cannot fail).
  template <class... Args>
  [[gnu::always_inline]] void begin_untested(DebugChannel channel, const char* function, Args... args) {
    unsigned state = g_state.load(std::memory_order_relaxed);
    if (state == kLoaded) [[likely]] return;
    trace_configured(channel, function, state, args...);
  }

  // The value a function returns, traced as the function's own result type.
  template <class T>
  class Result {
   public:
    Result(Call& call, T value) : call_(call), value_(value) {}
    template <class R>
    operator R() const {
      R result = value_;
      if (call_.line_) trace::append_value(call_.line_->result, result);
      return result;
    }

   private:
    Call& call_;
    T value_;
  };
  // An injected fault returned as the result: converted to the function's status type.
  class Status {
   public:
    Status(Call& call, DWORD code) : call_(call), code_(code) {}
    template <class R>
    operator R() const {
      R result = static_cast<R>(code_);
      if (call_.line_) trace::append_value(call_.line_->result, result);
      return result;
    }

   private:
    Call& call_;
    DWORD code_;
  };

  template <class T>
  Result<T> result(T value) {
    return Result<T>(*this, value);
  }
  Status status(DWORD code) { return Status(*this, code); }
  // Marks the call as failed by injection; the trace line says so.
  void fault_result(DWORD code) {
    if (line_) line_->fault = code;
  }
  // Writes the trace line now: for a function that does not return (ExitProcess).
  void emit_now() {
    if (line_) emit(*line_);
    line_.reset();
  }

 private:
  // Arguments come by value (they are scalars), so the inlined fast path keeps them in registers.
  template <class... Args>
  [[gnu::noinline, gnu::cold]] Fault begin_configured(DebugChannel channel, const char* function, unsigned state,
                                                      Args... args) {
    state = trace_configured(channel, function, state, args...);
    return (state & kFaults) ? Fault(check_fault(function)) : Fault();
  }

  template <class... Args>
  [[gnu::noinline, gnu::cold]] unsigned trace_configured(DebugChannel channel, const char* function, unsigned state,
                                                         Args... args) {
    if (!(state & kLoaded)) state = load_state();
    if (state & channel_bit(channel)) {
      line_ = std::make_unique<TraceLine>(TraceLine{channel, function, {}, {}, std::nullopt});
      trace::append_args(line_->args, args...);
    }
    return state;
  }

  std::unique_ptr<TraceLine> line_;  // only on a traced channel
};

}  // namespace entry
}  // namespace nt

#define NT_DEBUG_CHANNEL(name) \
  [[maybe_unused]] static constexpr ::nt::DebugChannel nt_debug_channel = ::nt::DebugChannel::name

#define NT_ENTRY_FAULT(fault, ...)                                                                        \
  ::nt::entry::Call nt_entry_call;                                                                        \
  const ::nt::entry::Fault fault = nt_entry_call.begin(nt_debug_channel, __func__ __VA_OPT__(, ) __VA_ARGS__); \
  if (fault) nt_entry_call.fault_result(*fault)

#define NT_ENTRY(failure, ...)                 \
  NT_ENTRY_FAULT(nt_entry_fault, __VA_ARGS__); \
  if (nt_entry_fault) {                        \
    SetLastError(*nt_entry_fault);             \
    return NT_RESULT(failure);                 \
  }                                            \
  static_assert(true)

#define NT_ENTRY_STATUS(...)                                         \
  NT_ENTRY_FAULT(nt_entry_fault, __VA_ARGS__);                       \
  if (nt_entry_fault) return nt_entry_call.status(*nt_entry_fault); \
  static_assert(true)

#define NT_ENTRY_QUIET(failure, ...)                \
  NT_ENTRY_FAULT(nt_entry_fault, __VA_ARGS__);      \
  if (nt_entry_fault) return NT_RESULT(failure);    \
  static_assert(true)

#define NT_ENTRY_VOID(...)                     \
  NT_ENTRY_FAULT(nt_entry_fault, __VA_ARGS__); \
  if (nt_entry_fault) return;                  \
  static_assert(true)

// Functions that cannot fail (listed in platform/tests/exports_test.cpp): traced only.
#define NT_ENTRY_TRACE(...)        \
  ::nt::entry::Call nt_entry_call; \
  nt_entry_call.begin_untested(nt_debug_channel, __func__ __VA_OPT__(, ) __VA_ARGS__)

#define NT_RESULT(value) nt_entry_call.result(value)
