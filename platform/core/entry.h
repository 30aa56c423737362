// The one way into every exported Win32 function. Its first line is an entry
// macro that takes the function's name from __func__, checks fault injection
// (NT_FAULTS, core/faults.h) and, with NT_DEBUG, traces the call: its
// arguments and its result, one line on standard error, for example
//
//   trace:registry:RegOpenKeyExA (0x80000002, "SOFTWARE\\Veltra", 0, 0x20019, 0x7ffd5c3a1e28) -> 0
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
//   NT_ENTRY_FAULT(fault, args...)    declares `fault` (std::optional<DWORD>); the function handles it
//   NT_ENTRY_TRACE(args...)       no fault check: for the few functions that cannot fail
//
// and returns through NT_RESULT(value), so the trace shows the result.
// Without NT_FAULTS, NT_FAULTS_TRACE and NT_DEBUG an entry costs one test of a
// cached flag; argument formatting happens only on a traced channel.
#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <string>

#include "core/trace_args.h"
#include "windef.h"

namespace nt {

// One channel per platform area; NT_DEBUG="+registry,+file", "+all", "-file".
enum class DebugChannel : unsigned { core, file, registry, resource, security, user, device, process, hoststack };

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
  std::string args;
  std::string result;  // empty: a void function
  std::optional<DWORD> fault;  // the call failed by injection
};
// Writes one trace line to standard error in one piece.
void emit(DebugChannel channel, const char* function, const TraceLine& line);

class Call {
 public:
  Call(DebugChannel channel, const char* function) : channel_(channel), function_(function) {}
  Call(const Call&) = delete;
  Call& operator=(const Call&) = delete;
  ~Call() {
    if (line_) emit(channel_, function_, *line_);
  }

  // Traces the call on its channel and tells the injected fault, if any.
  template <class... Args>
  std::optional<DWORD> begin(const Args&... args) {
    unsigned state = g_state.load(std::memory_order_relaxed);
    if (state == kLoaded) return std::nullopt;  // the common case: nothing configured
    if (!(state & kLoaded)) state = load_state();
    if (state & channel_bit(channel_)) start_line(args...);
    return (state & kFaults) ? check_fault(function_) : std::nullopt;
  }

  // Traces the call without a fault check (functions that cannot fail).
  template <class... Args>
  void begin_untested(const Args&... args) {
    unsigned state = g_state.load(std::memory_order_relaxed);
    if (state == kLoaded) return;
    if (!(state & kLoaded)) state = load_state();
    if (state & channel_bit(channel_)) start_line(args...);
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

 private:
  template <class... Args>
  void start_line(const Args&... args) {
    line_ = std::make_unique<TraceLine>();
    trace::append_args(line_->args, args...);
  }

  DebugChannel channel_;
  const char* function_;
  std::unique_ptr<TraceLine> line_;  // only on a traced channel
};

}  // namespace entry
}  // namespace nt

#define NT_DEBUG_CHANNEL(name) \
  [[maybe_unused]] static constexpr ::nt::DebugChannel nt_debug_channel = ::nt::DebugChannel::name

#define NT_ENTRY_FAULT(fault, ...)                                 \
  ::nt::entry::Call nt_entry_call(nt_debug_channel, __func__);     \
  const std::optional<DWORD> fault = nt_entry_call.begin(__VA_ARGS__); \
  if (fault) nt_entry_call.fault_result(*fault)

#define NT_ENTRY(failure, ...)                \
  NT_ENTRY_FAULT(nt_entry_fault, __VA_ARGS__); \
  if (nt_entry_fault) {                       \
    SetLastError(*nt_entry_fault);            \
    return NT_RESULT(failure);                \
  }                                           \
  static_assert(true)

#define NT_ENTRY_STATUS(...)                                              \
  NT_ENTRY_FAULT(nt_entry_fault, __VA_ARGS__);                            \
  if (nt_entry_fault) return nt_entry_call.status(*nt_entry_fault); \
  static_assert(true)

#define NT_ENTRY_QUIET(failure, ...)                      \
  NT_ENTRY_FAULT(nt_entry_fault, __VA_ARGS__);            \
  if (nt_entry_fault) return NT_RESULT(failure);          \
  static_assert(true)

#define NT_ENTRY_VOID(...)                     \
  NT_ENTRY_FAULT(nt_entry_fault, __VA_ARGS__); \
  if (nt_entry_fault) return;                  \
  static_assert(true)

// Functions that cannot fail (see platform/tests/exports_test.cpp): traced only.
#define NT_ENTRY_TRACE(...)                                    \
  ::nt::entry::Call nt_entry_call(nt_debug_channel, __func__); \
  nt_entry_call.begin_untested(__VA_ARGS__)

#define NT_RESULT(value) nt_entry_call.result(value)
