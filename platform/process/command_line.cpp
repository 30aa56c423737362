/*
 * Splits Windows command lines into arguments, quotes single arguments so that the splitter reads
 * them back, and maps Windows program names and paths to those of the host. The program lookup
 * tries its candidate commands through from_words, which looks the first word up on PATH and sets
 * argv only on success, so a failed candidate leaves nothing behind for the next. Windows paths go
 * through file::resolve instead. No state is kept between calls: environment and settings are
 * consulted again each time.
 */
#include "process/command_line.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "core/settings.h"
#include "core/text.h"
#include "file/internal.h"
#include "winerror.h"

namespace nt::process {
namespace {

bool blank(char c) { return c == ' ' || c == '\t'; }

// The regular-file test is needed because access with X_OK also succeeds for a directory that can
// be searched.
bool is_executable_file(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// A host program name searched on PATH (no shell involved).
std::string search_path(const std::string& name) {
  // A name with a slash is taken as a path, and PATH is not consulted.
  if (name.find('/') != std::string::npos) return is_executable_file(name) ? name : std::string();
  const char* path = std::getenv("PATH");
  std::string_view rest = path ? path : "/usr/local/bin:/usr/bin:/bin";
  while (true) {
    size_t colon = rest.find(':');
    std::string_view part = rest.substr(0, colon);
    // An empty PATH entry means the current directory: /bin::/usr/bin tries /bin, then ., then
    // /usr/bin.
    std::string dir(part.empty() ? std::string_view(".") : part);
    std::string candidate = dir;
    candidate.append("/").append(name);
    if (is_executable_file(candidate)) return candidate;
    if (colon == std::string_view::npos) break;
    rest = rest.substr(colon + 1);
  }
  return {};
}

// "code -w" -> {"code", "-w"}: words split on blanks, no shell rules.
std::vector<std::string> words(std::string_view s) {
  std::vector<std::string> out;
  std::string word;
  for (char c : s) {
    if (blank(c) || c == '\n') {
      if (!word.empty()) out.push_back(word);
      word.clear();
    } else {
      word.push_back(c);
    }
  }
  if (!word.empty()) out.push_back(word);
  return out;
}

bool from_words(std::string_view command, Program& out) {
  std::vector<std::string> argv = words(command);
  if (argv.empty()) return false;
  std::string found = search_path(argv[0]);
  if (found.empty()) return false;
  argv[0] = found;
  out.argv = std::move(argv);
  return true;
}

// "C:\WINNT\NOTEPAD.EXE" -> "notepad"
std::string base_name(const std::string& name) {
  // The colon counts as a separator, so that C:notepad.exe also gives notepad.
  size_t slash = name.find_last_of("\\/:");
  std::string base = ascii_lower(slash == std::string::npos ? name : name.substr(slash + 1));
  for (std::string_view ext : {".exe", ".com"}) {
    if (base.size() > ext.size() && base.compare(base.size() - ext.size(), ext.size(), ext) == 0) {
      base.resize(base.size() - ext.size());
      break;
    }
  }
  return base;
}

bool looks_like_windows_path(const std::string& s) {
  return s.size() >= 3 && ((s[0] >= 'A' && s[0] <= 'Z') || (s[0] >= 'a' && s[0] <= 'z')) && s[1] == ':' &&
         (s[2] == '\\' || s[2] == '/');
}

}  // namespace

std::vector<std::string> split_command_line(std::string_view line) {
  std::vector<std::string> args;
  size_t i = 0, n = line.size();
  while (i < n && blank(line[i])) ++i;
  if (i >= n) return args;
  // The program name.
  std::string program;
  if (line[i] == '"') {
    ++i;
    while (i < n && line[i] != '"') program.push_back(line[i++]);
    if (i < n) ++i;
  } else {
    while (i < n && !blank(line[i])) program.push_back(line[i++]);
  }
  args.push_back(program);
  // The arguments.
  while (true) {
    while (i < n && blank(line[i])) ++i;
    if (i >= n) break;
    std::string arg;
    bool quoted = false;
    while (i < n && (quoted || !blank(line[i]))) {
      if (line[i] == '\\') {
        size_t count = 0;
        while (i < n && line[i] == '\\') {
          ++count;
          ++i;
        }
        // Backslashes are special only before a quote. Three of them and a quote give one
        // backslash and a literal quote. With two, one backslash is added and the quote is left
        // for the next turn of the loop, where it is handled as an unescaped one.
        if (i < n && line[i] == '"') {
          arg.append(count / 2, '\\');
          if (count % 2) {
            arg.push_back('"');
            ++i;
          }
        } else {
          arg.append(count, '\\');
        }
        continue;
      }
      if (line[i] == '"') {
        if (quoted && i + 1 < n && line[i + 1] == '"') {
          arg.push_back('"');
          i += 2;
          continue;
        }
        quoted = !quoted;
        ++i;
        continue;
      }
      arg.push_back(line[i++]);
    }
    // Added even when empty, so that a bare pair of quotes yields an empty argument.
    args.push_back(arg);
  }
  return args;
}

std::string quote_argument(std::string_view arg) {
  // An empty argument needs quotes, or the splitter would not see it.
  if (!arg.empty() && arg.find_first_of(" \t\n\v\"") == std::string_view::npos) return std::string(arg);
  std::string out = "\"";
  size_t backslashes = 0;
  for (char c : arg) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    // The backslashes held back are doubled and one more escapes the quote: a\"b is written as
    // "a\\\"b". Before other characters they stay as they are.
    if (c == '"') out.append(backslashes * 2 + 1, '\\');
    else out.append(backslashes, '\\');
    backslashes = 0;
    out += c;
  }
  out.append(backslashes * 2, '\\');
  out += '"';
  return out;
}

DWORD find_program(const std::string& name, Program& out) {
  out = Program{};
  std::string base = base_name(name);
  if (base.empty()) return ERROR_FILE_NOT_FOUND;
  if (base == "notepad") {
    out.uses_terminal = true;
    for (const char* variable : {"VISUAL", "EDITOR"}) {
      const char* value = std::getenv(variable);
      // A variable whose program cannot be found is passed over, and the next candidate is tried.
      if (value && *value && from_words(value, out)) return 0;
    }
    if (auto configured = machine::setting("programs", "notepad"); configured && from_words(*configured, out)) return 0;
    for (const char* fallback : {"nano", "vi"}) {
      if (from_words(fallback, out)) return 0;
    }
    return ERROR_FILE_NOT_FOUND;
  }
  if (auto configured = machine::setting("programs", base); configured && from_words(*configured, out)) return 0;
  if (looks_like_windows_path(name)) {
    file::Resolved resolved;
    if (file::resolve(name, resolved) == 0 && resolved.exists && is_executable_file(resolved.host)) {
      out.argv = {resolved.host};
      return 0;
    }
  }
  return ERROR_FILE_NOT_FOUND;
}

std::string host_argument(const std::string& arg) {
  if (!looks_like_windows_path(arg)) return arg;
  file::Resolved resolved;
  // resolved.exists is not consulted, so a file still to be created can get its host path too. A
  // path that does not resolve is passed on as given.
  if (file::resolve(arg, resolved) != 0) return arg;
  return resolved.host;
}

}  // namespace nt::process
