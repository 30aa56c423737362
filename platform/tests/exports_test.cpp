// Every function that platform/include declares is defined in the platform
// libraries and enters through the entry macro (core/entry.h), so that
// NT_FAULTS="Name=code" fails it and NT_DEBUG traces it. The few that cannot
// fail are listed below, each with its reason.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Checks the platform's public headers against both its sources and its built libraries. One set
// of names is scraped from the headers with regular expressions, a map of definitions from the
// .cpp files, and a set of symbols from the output of nm. The fixture builds the first two once
// for the suite, and the tests then walk the declared names and look each one up. The tables of
// listed functions carry the exceptions: names that need no fault check, and names that a program
// defines instead of a library. Since the scan is textual, the way a declaration or a function's
// opening line is written decides whether it is seen.
struct Listed {
  const char* name;
  const char* reason;
};

// Functions without a fault check. They enter through NT_ENTRY_TRACE, except
// the two that keep the last error itself.
constexpr Listed kCannotFail[] = {
    {"GetLastError", "reads the last error, which an entry check may set: no macro at all"},
    {"SetLastError", "the fault check reports through it: no macro at all"},
    {"GetACP", "the machine's ANSI code page, 1252 when it names none"},
    {"GetOEMCP", "the machine's OEM code page, 437 when it names none"},
    {"lstrlenA", "no failure value: a length"},
    {"lstrlenW", "no failure value: a length"},
    {"lstrcpyA", "no failure value: returns its destination"},
    {"lstrcpyW", "no failure value: returns its destination"},
    {"lstrcpynA", "no failure value: returns its destination"},
    {"lstrcpynW", "no failure value: returns its destination"},
    {"lstrcatW", "no failure value: returns its destination"},
    {"lstrcatA", "no failure value: returns its destination"},
    {"lstrcmpA", "no failure value: a comparison"},
    {"GetVersion", "no failure value: the version of the machine, 4.0 when it has none"},
    {"lstrcmpiA", "no failure value: a comparison"},
    {"lstrcmpiW", "no failure value: a comparison"},
    {"lstrcmpW", "no failure value: a comparison"},
    {"CharUpperA", "no failure value: converts in place"},
    {"CharUpperW", "no failure value: converts in place"},
    {"CharLowerW", "no failure value: converts in place"},
    {"CharLowerA", "no failure value: converts in place"},
    {"CharUpperBuffA", "no failure value: converts in place"},
    {"CharLowerBuffA", "no failure value: converts in place"},
    {"CharUpperBuffW", "no failure value: converts in place"},
    {"CharLowerBuffW", "no failure value: converts in place"},
    {"CharNextA", "no failure value: a position in the caller's string"},
    {"CharPrevA", "no failure value: a position in the caller's string"},
    {"CharNextExA", "no failure value: a position in the caller's string"},
    {"CharPrevExA", "no failure value: a position in the caller's string"},
    {"wsprintfA", "no failure value: a length"},
    {"wsprintfW", "no failure value: a length"},
    {"GetProcessHeap", "the process heap lives as long as the process"},
    {"HeapFree", "releasing a block: a caller has nothing to do on failure"},
    {"LocalFree", "releasing a block: a caller has nothing to do on failure"},
    {"GlobalFree", "releasing a block: a caller has nothing to do on failure"},
    {"GetCurrentProcess", "returns a constant pseudo handle"},
    {"GetCurrentThread", "returns a constant pseudo handle"},
    {"GetLengthSid", "no failure value: a length"},
    {"RtlInitUnicodeString", "fills a descriptor, returns nothing"},
    {"GetCommandLineA", "the process's command line, made once"},
    {"GetCommandLineW", "the process's command line, made once"},
    {"ExitProcess", "does not return"},
    {"Sleep", "returns nothing"},
    {"GetTickCount", "no failure value: a count"},
    {"GetSystemTimeAsFileTime", "returns nothing"},
    {"GetSystemTime", "returns nothing"},
    {"GetLocalTime", "returns nothing"},
    {"CompareFileTime", "no failure value: a comparison"},
};


// Declared for programs to define.
constexpr Listed kDefinedByPrograms[] = {
    {"WinMain", "a window program's entry point; nt_winmain's main() calls it"},
};

// Matched as prefixes of a function's first statement. The opening parenthesis is part of each
// entry so that "NT_ENTRY(" does not also accept "NT_ENTRY_TRACE(", which has no fault check.
const char* const kFaultMacros[] = {"NT_ENTRY(", "NT_ENTRY_STATUS(", "NT_ENTRY_QUIET(", "NT_ENTRY_VOID(",
                                    "NT_ENTRY_FAULT("};

// A file that cannot be opened yields an empty string, so it adds no names instead of raising an
// error.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The environment variable wins over the path compiled in, which lets a built test run against a
// source tree elsewhere.
fs::path source_dir() {
  const char* dir = std::getenv("NT_SOURCE_DIR");
  return dir ? fs::path(dir) : fs::path(NT_SOURCE_DIR_DEFAULT);
}

// Names declared with a calling convention in platform/include, and the plain
// prototypes of the host runtime (hostpd.h).
std::set<std::string> declared_functions() {
  std::set<std::string> names;
  // Captures the word between the calling convention and the parenthesis: "BOOL WINAPI EndDialog("
  // gives EndDialog. A function pointer type written "(WINAPI* name)(" does not match, because
  // blanks must follow the convention.
  const std::regex with_convention(R"(\b(?:WINAPI|WINAPIV|NTAPI|APIENTRY)\s+(\w+)\s*\()");
  // Must match a whole line: a return type in capitals and underscores, a name, and a parameter
  // list without nested parentheses, closed by a semicolon. "HANDLE Foo(int a);" gives Foo, while
  // a prototype spread over two lines is not found.
  const std::regex prototype(R"(^[A-Z][A-Z_]*\s+\*?(\w+)\s*\([^;()]*\);\s*$)");
  // The iterator does not descend into subdirectories, so the nested one is named here as well;
  // headers in a further directory would go unchecked until it is added.
  for (const fs::path& dir : {source_dir() / "platform/include", source_dir() / "platform/include/nt"}) {
    for (const auto& entry : fs::directory_iterator(dir)) {
      if (entry.path().extension() != ".h") continue;
      std::string text = read_file(entry.path());
      for (std::sregex_iterator it(text.begin(), text.end(), with_convention), end; it != end; ++it) {
        names.insert((*it)[1]);
      }
      std::istringstream lines(text);
      for (std::string line; std::getline(lines, line);) {
        std::smatch m;
        if (std::regex_match(line, m, prototype)) names.insert(m[1]);
      }
    }
  }
  return names;
}

// Skips blanks and // comments from `at`.
size_t skip_blank(const std::string& text, size_t at) {
  for (;;) {
    while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at]))) ++at;
    // Reaching the end of the text also returns here, since comparing an empty rest with "//"
    // gives no match. Block comments are not skipped.
    if (text.compare(at, 2, "//") != 0) return at;
    at = text.find('\n', at);
    if (at == std::string::npos) return text.size();
  }
}

// The statement text stops before the first semicolon or line end, which is enough to recognise
// the macro that opens a body.
struct Definition {
  fs::path file;
  std::string first_statement;
};

// Exported definitions in the platform's sources: name -> where and how it starts.
std::map<std::string, Definition> defined_functions() {
  std::map<std::string, Definition> defs;
  // Besides the calling conventions this accepts extern "C" followed by a one-word return type,
  // the form in which a function without a convention can be exported.
  const std::regex head(R"(\b(?:WINAPI|WINAPIV|NTAPI|APIENTRY|extern "C" \w+)\s+(\w+)\s*\()");
  for (const auto& area : fs::directory_iterator(source_dir() / "platform")) {
    if (!area.is_directory()) continue;
    for (const auto& entry : fs::directory_iterator(area.path())) {
      if (entry.path().extension() != ".cpp") continue;
      std::string text = read_file(entry.path());
      for (std::sregex_iterator it(text.begin(), text.end(), head), end; it != end; ++it) {
        size_t at = static_cast<size_t>(it->position(0) + it->length(0)) - 1;  // the '('
        int depth = 0;
        // Walks to the parenthesis that closes the parameter list. Counting depth keeps a
        // parameter such as "int (*f)(int)" from ending the list early.
        for (; at < text.size(); ++at) {
          if (text[at] == '(') ++depth;
          if (text[at] == ')' && --depth == 0) break;
        }
        at = skip_blank(text, at + 1);
        // A body has to follow the parameter list directly, apart from blanks and // comments. A
        // prototype has a semicolon here and is passed over.
        if (at >= text.size() || text[at] != '{') continue;  // a declaration
        at = skip_blank(text, at + 1);
        // For a body that opens with "NT_ENTRY(FALSE, hwnd, result);" the stored text is
        // "NT_ENTRY(FALSE, hwnd, result)". A macro call broken over two lines is cut at the line
        // end but keeps its name, which is what the tests compare.
        size_t end_of_statement = text.find_first_of(";\n", at);
        defs[(*it)[1]] = Definition{entry.path(), text.substr(at, end_of_statement - at)};
      }
    }
  }
  return defs;
}

// Symbols the built platform libraries define (nm).
std::set<std::string> library_symbols() {
  std::set<std::string> symbols;
  std::string libraries = NT_PLATFORM_LIBRARIES;
  std::stringstream list(libraries);
  // The build passes the library paths as one string separated by colons.
  for (std::string library; std::getline(list, library, ':');) {
    std::string command = "nm -C --defined-only '" + library + "' 2>/dev/null";
    // The deleter is pclose, so the pipe is closed and the child waited for on each pass of the
    // loop.
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    if (!pipe) continue;
    char line[4096];
    while (std::fgets(line, sizeof line, pipe.get())) {
      // "0000000000000000 T RegCloseKey" or "... T RegCloseKey(HKEY__*)"
      std::istringstream fields(line);
      std::string address, type, name;
      // Keeps code symbols, strong (T) or weak (W). Data symbols, blank lines and the archive
      // member headings that nm prints fail this test and are dropped.
      if (!(fields >> address >> type) || (type != "T" && type != "W")) continue;
      std::getline(fields >> std::ws, name);
      // A demangled C++ name loses its parameter list here, so that it compares equal to the bare
      // name from the headers. A C name has no parenthesis and stays whole.
      name = name.substr(0, name.find('('));
      symbols.insert(name);
    }
  }
  return symbols;
}

bool starts_with_any(const std::string& text, const char* const* prefixes, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    // rfind with position 0 can match only at the start, so this tests for a prefix without
    // searching the rest of the text.
    if (text.rfind(prefixes[i], 0) == 0) return true;
  }
  return false;
}

// Returns a pointer into the table, or null when the name is not listed, so callers can use the
// result as a condition and also read the reason from it.
template <size_t N>
const Listed* find_listed(const Listed (&table)[N], const std::string& name) {
  for (const Listed& l : table) {
    if (name == l.name) return &l;
  }
  return nullptr;
}

class Exports : public testing::Test {
 protected:
  // Scanning the tree is done once for the suite; the tests share the results and only read them.
  static void SetUpTestSuite() {
    declared_ = new std::set<std::string>(declared_functions());
    defined_ = new std::map<std::string, Definition>(defined_functions());
  }
  static void TearDownTestSuite() {
    delete declared_;
    delete defined_;
  }
  static std::set<std::string>* declared_;
  static std::map<std::string, Definition>* defined_;
};
std::set<std::string>* Exports::declared_ = nullptr;
std::map<std::string, Definition>* Exports::defined_ = nullptr;

TEST_F(Exports, TheHeadersDeclareTheWholeSurface) {
  // A broken pattern would pass every other test with nothing to check.
  EXPECT_GT(declared_->size(), 200u);
  // The count above could still pass if one style of declaration were lost, so some known names
  // are asked for too.
  for (const char* name : {"RegOpenKeyExA", "CreateFileA", "MemoryAllocate", "NtClose", "wsprintfA", "GetLastError"}) {
    EXPECT_TRUE(declared_->count(name)) << name;
  }
}

TEST_F(Exports, EveryDeclaredFunctionIsInTheLibraries) {
  std::set<std::string> symbols = library_symbols();
  // Stops the test here if nm gave nothing, instead of reporting a separate failure for each
  // declared function.
  ASSERT_GT(symbols.size(), 200u) << "nm found no symbols in " << NT_PLATFORM_LIBRARIES;
  for (const std::string& name : *declared_) {
    if (find_listed(kDefinedByPrograms, name)) continue;
    EXPECT_TRUE(symbols.count(name)) << name << " is declared in platform/include but no platform library defines it";
  }
}

TEST_F(Exports, EveryDefinitionStartsWithTheEntryMacro) {
  for (const std::string& name : *declared_) {
    if (find_listed(kDefinedByPrograms, name)) continue;
    auto def = defined_->find(name);
    if (def == defined_->end()) {
      // Records the failure and goes on, so one run names every function that lacks a definition.
      ADD_FAILURE() << name << ": no definition found in platform/*/*.cpp";
      continue;
    }
    const std::string& first = def->second.first_statement;
    std::string where = def->second.file.filename().string() + ": " + name + " starts with \"" + first + "\"";
    if (const Listed* l = find_listed(kCannotFail, name)) {
      // These two must not contain any entry macro in their first statement, not even the tracing
      // one; the table gives the reasons.
      bool no_macro = name == "GetLastError" || name == "SetLastError";
      if (no_macro) {
        EXPECT_EQ(first.find("NT_ENTRY"), std::string::npos) << where;
      } else {
        // A listed function has to use the tracing macro. If it later gains a fault check, this
        // fails until its entry is taken out of the table.
        EXPECT_EQ(first.rfind("NT_ENTRY_TRACE(", 0), 0u) << where << " (" << l->reason << ")";
      }
    } else {
      EXPECT_TRUE(starts_with_any(first, kFaultMacros, std::size(kFaultMacros)))
          << where << ": the first line of an export is its entry macro (NT_ENTRY, NT_ENTRY_STATUS, ...), so that "
          << "NT_FAULTS can fail it";
    }
  }
}

// Keeps the exception tables from going stale: an entry whose function was renamed or removed from
// the headers fails here.
TEST_F(Exports, ListedFunctionsAreDeclared) {
  for (const Listed& l : kCannotFail) EXPECT_TRUE(declared_->count(l.name)) << l.name << " is listed but not declared";
  for (const Listed& l : kDefinedByPrograms) {
    EXPECT_TRUE(declared_->count(l.name)) << l.name << " is listed but not declared";
  }
}

}  // namespace
