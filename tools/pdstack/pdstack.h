// Shared parts of pdstack's commands: the options, exit codes and how frames
// are shown.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "sys/hoststack.h"

namespace pdstack {

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

struct Options {
  std::string command;
  std::string endpoint;
  std::string file;
  ULONG max_frame = 65535;
  bool digest = false;
  bool quiet = false;
  unsigned long connections = 1;
  std::optional<unsigned long> frames;
  ULONG size = 64;
  int timeout_s = 10;
  int idle_timeout_s = 60;
  std::filesystem::path driver;
};

int usage_error(const std::string& message);
int failure(const std::string& message);
nt::hoststack::StackOptions stack_options(const Options& o);
// "1 frame", "2 frames".
std::string count(unsigned long long n, const char* word);
// One line for a frame: its length and text, or a digest for other bytes.
std::string frame_line(const BYTE* data, ULONG length, bool digest);
// Loads the driver once up front so a wrong module is reported before any connection.
bool check_driver(const Options& o, std::string& error);

int listen_command(const Options& o);

}  // namespace pdstack
