// FrameReceive of the shipped module on 1 MiB of frames, against memcpy of the
// same bytes in the same run (CPU time, so a busy machine does not skew it). Prints each figure as a ratio to its baseline:
// above 1 means faster than memcpy.
//   whole:      every frame whole inside one 1 MiB input (handed up in place)
//   segments:   the stream in 1460-byte inputs, frames cut where they fall
//   every-split: each frame cut in two, so every frame is gathered
// and, as a second baseline, the same upcalls made from a plain loop over the
// frames (what delivering once per frame costs before any deframing): whole
// frames against it show the receiver's own share.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "pktdelim.h"
#include "sys/hoststack.h"

namespace {

constexpr size_t kStream = 1 << 20;

struct Harness {
  nt::hoststack::DriverModule module;
  PD_PROCEDURES lower_table{};
  PD_LOAD_RECORD lower{};
  PD_LOAD_RECORD record{};
  PD_HOST_CONFIG host{};
  PD_CONFIG_BLOCK config{};
  PD_UPCALLS below{};  // what the driver registered with its lower driver
  PD_UPCALLS upper{};
  unsigned long long frames = 0, bytes = 0;

  static NTSTATUS lower_set(PVOID instance, PVOID parameter) {
    auto* info = static_cast<PPD_INFO>(parameter);
    if (info->Class == PDINFO_SET_UPCALLS) static_cast<Harness*>(instance)->below = *static_cast<PPD_UPCALLS>(info->Buffer);
    return STATUS_SUCCESS;
  }
  static NTSTATUS deliver(PVOID context, PBYTE, ULONG length) {
    auto* self = static_cast<Harness*>(context);
    ++self->frames;
    self->bytes += length;
    return STATUS_SUCCESS;
  }

  Harness() {
    std::string error;
    if (!module.load(nt::hoststack::default_driver_path(), error)) {
      std::fprintf(stderr, "%s\n", error.c_str());
      std::exit(1);
    }
    lower_table.Slot[PD_SLOT_SET_INFO] = lower_set;
    lower.Procedures = &lower_table;
    lower.Instance = this;
    record.Lower = &lower;
    module.pd_load()(&record);
    host.Flags = PD_HOST_FRAMING_ALLOWED;
    PD_OPEN_PARAMS params{};
    params.HostConfig = &host;
    params.Config = &config;
    params.MaxFrame = 65535;
    call(PD_SLOT_OPEN, &params);
    upper.Context = this;
    upper.DataReceive = deliver;
    PD_INFO install{PDINFO_SET_UPCALLS, &upper, sizeof upper};
    call(PD_SLOT_SET_INFO, &install);
    PD_INFO framing{PDINFO_ENABLE_FRAMING, nullptr, 0};
    call(PD_SLOT_SET_INFO, &framing);
  }
  ~Harness() {
    PD_INFO restore{PDINFO_RESTORE_UPCALLS, nullptr, 0};
    call(PD_SLOT_SET_INFO, &restore);
    call(PD_SLOT_CLOSE, nullptr);
    module.pd_unload()(&record);
  }
  NTSTATUS call(ULONG slot, PVOID p) { return record.Procedures->Slot[slot](record.Instance, p); }
  void receive(BYTE* data, size_t n) { below.DataReceive(below.Context, data, static_cast<ULONG>(n)); }
};

// Frames of `payload` bytes filling about 1 MiB; `cuts` gets the input boundaries.
std::vector<BYTE> make_stream(size_t payload, std::vector<size_t>* frame_starts) {
  std::vector<BYTE> s;
  s.reserve(kStream);
  while (s.size() + payload + 2 <= kStream) {
    if (frame_starts) frame_starts->push_back(s.size());
    s.push_back(static_cast<BYTE>(payload & 0xFF));
    s.push_back(static_cast<BYTE>(payload >> 8));
    for (size_t i = 0; i < payload; ++i) s.push_back(static_cast<BYTE>(i));
  }
  return s;
}

void BM_Memcpy(benchmark::State& state) {
  std::vector<BYTE> stream = make_stream(state.range(0), nullptr);
  std::vector<BYTE> copy(stream.size());
  for (auto _ : state) {
    std::memcpy(copy.data(), stream.data(), stream.size());
    benchmark::DoNotOptimize(copy.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * stream.size());
}

void BM_FrameReceiveWhole(benchmark::State& state) {
  Harness h;
  std::vector<BYTE> stream = make_stream(state.range(0), nullptr);
  for (auto _ : state) h.receive(stream.data(), stream.size());
  state.SetBytesProcessed(state.iterations() * stream.size());
  state.counters["frames"] = static_cast<double>(h.frames / state.iterations());
}

// The upper layer's upcall once per frame of the same stream, from a loop that
// knows the frame length: the floor for any receiver that delivers each frame.
void BM_UpcallsAlone(benchmark::State& state) {
  Harness h;
  std::vector<BYTE> stream = make_stream(state.range(0), nullptr);
  const size_t stride = state.range(0) + 2;
  const ULONG payload = static_cast<ULONG>(state.range(0));
  PD_DATA_RECEIVE deliver = h.upper.DataReceive;
  benchmark::DoNotOptimize(deliver);
  for (auto _ : state)
    for (size_t at = 0; at + stride <= stream.size(); at += stride) deliver(h.upper.Context, stream.data() + at + 2, payload);
  state.SetBytesProcessed(state.iterations() * stream.size());
}

void BM_FrameReceiveSegments(benchmark::State& state) {
  Harness h;
  std::vector<BYTE> stream = make_stream(state.range(0), nullptr);
  for (auto _ : state)
    for (size_t at = 0; at < stream.size(); at += 1460) h.receive(stream.data() + at, std::min<size_t>(1460, stream.size() - at));
  state.SetBytesProcessed(state.iterations() * stream.size());
}

void BM_FrameReceiveEverySplit(benchmark::State& state) {
  Harness h;
  std::vector<size_t> starts;
  std::vector<BYTE> stream = make_stream(state.range(0), &starts);
  std::vector<size_t> cuts;
  for (size_t s : starts) cuts.push_back(s + 2 + state.range(0) / 2);
  cuts.push_back(stream.size());
  for (auto _ : state) {
    size_t from = 0;
    for (size_t cut : cuts) {
      h.receive(stream.data() + from, cut - from);
      from = cut;
    }
  }
  state.SetBytesProcessed(state.iterations() * stream.size());
}

BENCHMARK(BM_Memcpy)->Arg(64)->Arg(1024);
BENCHMARK(BM_FrameReceiveWhole)->Arg(64)->Arg(1024);
BENCHMARK(BM_UpcallsAlone)->Arg(64)->Arg(1024);
BENCHMARK(BM_FrameReceiveSegments)->Arg(64)->Arg(1024);
BENCHMARK(BM_FrameReceiveEverySplit)->Arg(64)->Arg(1024);

// Keeps each run's time so the ratios can be printed at the end.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> times;
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs)
      if (r.run_type == Run::RT_Iteration && r.iterations > 0) {
        // With --benchmark_repetitions the best run counts: noise only ever adds time.
        std::string name = r.run_name.function_name + "/" + r.run_name.args;
        auto it = times.find(name);
        double t = r.GetAdjustedCPUTime();
        if (it == times.end() || t < it->second) times[name] = t;
      }
    ConsoleReporter::ReportRuns(runs);
  }
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\nSpeed against memcpy of the same bytes (memcpy time / FrameReceive time):\n");
  for (const char* size : {"64", "1024"}) {
    auto base = reporter.times.find(std::string("BM_Memcpy/") + size);
    if (base == reporter.times.end()) continue;
    for (const char* kind : {"Whole", "Segments", "EverySplit"}) {
      auto it = reporter.times.find(std::string("BM_FrameReceive") + kind + "/" + size);
      if (it != reporter.times.end())
        std::printf("  %-10s %4s-byte frames: %.2f\n", kind, size, base->second / it->second);
    }
  }
  std::printf("\nWhole frames against the same upcalls made from a plain loop (upcalls time / FrameReceive time):\n");
  for (const char* size : {"64", "1024"}) {
    auto base = reporter.times.find(std::string("BM_UpcallsAlone/") + size);
    auto it = reporter.times.find(std::string("BM_FrameReceiveWhole/") + size);
    if (base != reporter.times.end() && it != reporter.times.end())
      std::printf("  Whole      %4s-byte frames: %.2f\n", size, base->second / it->second);
  }
  return 0;
}
