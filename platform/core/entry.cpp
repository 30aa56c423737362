/*
 * Turns the environment's debug and fault settings into one word of flag bits, g_state, and writes
 * trace lines for calls. load_state builds that word from NT_DEBUG and the fault variables and
 * marks it with kLoaded; reload_state zeroes it, so a test of kLoaded fails until the settings are
 * read again. The channel table serves both sides: parsing maps names to bits, emit maps a channel
 * back to its name.
 */
#include "core/entry.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/faults.h"
#include "core/host_output.h"
#include "core/text.h"

namespace nt::entry {
namespace {

struct ChannelName {
  DebugChannel channel;
  const char* name;
};

// A channel without a row here cannot be switched on, not even by "all", and traces as "?".
constexpr ChannelName kChannels[] = {
    {DebugChannel::core, "core"},         {DebugChannel::file, "file"},         {DebugChannel::registry, "registry"},
    {DebugChannel::resource, "resource"}, {DebugChannel::security, "security"}, {DebugChannel::user, "user"},
    {DebugChannel::device, "device"},     {DebugChannel::process, "process"},   {DebugChannel::hoststack, "hoststack"},
    {DebugChannel::machine, "machine"},
};

const char* name_of(DebugChannel channel) {
  for (const ChannelName& c : kChannels) {
    if (c.channel == channel) return c.name;
  }
  return "?";
}

unsigned all_channels() {
  unsigned bits = 0;
  for (const ChannelName& c : kChannels) bits |= channel_bit(c.channel);
  return bits;
}

// NT_DEBUG: a comma-separated list of "+channel" (or "channel") and "-channel",
// applied in order; "all" stands for every channel.
unsigned parse_debug(const char* text) {
  // Order matters: "all,-file" leaves every channel but file on, while "-file,all" leaves file on
  // too.
  unsigned bits = 0;
  if (!text) return bits;
  std::string_view rest(text);
  while (!rest.empty()) {
    std::string_view item = take_item(rest, ',');
    // Skips empty items, as in "user,,file"; front() below needs at least one character.
    if (item.empty()) continue;
    bool on = item.front() != '-';
    if (item.front() == '+' || item.front() == '-') item.remove_prefix(1);
    unsigned mask = 0;
    if (item == "all") mask = all_channels();
    for (const ChannelName& c : kChannels) {
      if (item == c.name) mask = channel_bit(c.channel);
    }
    // A zero mask means no name matched; the item is reported and the rest still apply.
    if (!mask) {
      std::string names = "all";
      for (const ChannelName& c : kChannels) names.append(", ").append(c.name);
      std::fprintf(stderr, "NT_DEBUG: unknown channel \"%.*s\" (channels: %s)\n", static_cast<int>(item.size()),
                   item.data(), names.c_str());
      continue;
    }
    bits = on ? bits | mask : bits & ~mask;
  }
  return bits;
}

}  // namespace

std::atomic<unsigned> g_state{0};

unsigned load_state() {
  unsigned state = kLoaded | parse_debug(std::getenv("NT_DEBUG"));
  // Presence alone counts: a variable set to nothing still sets kFaults.
  if (std::getenv("NT_FAULTS") || std::getenv("NT_FAULTS_TRACE")) state |= kFaults;
  g_state.store(state, std::memory_order_relaxed);
  return state;
}

void reload_state() { g_state.store(0, std::memory_order_relaxed); }

std::optional<DWORD> check_fault(const char* function) { return injected_fault(function); }

void emit(const TraceLine& line) {
  std::string text = "trace:";
  text += name_of(line.channel);
  text += ':';
  text += line.function;
  text += " (";
  text += line.args;
  text += ')';
  if (!line.result.empty()) {
    text += " -> ";
    text += line.result;
  }
  if (line.fault) text += " (injected fault " + std::to_string(*line.fault) + ")";
  text += '\n';
  write_host_error(text);
}

}  // namespace nt::entry
