// Stands in for the user's editor: appends its arguments, one per line, to
// the file NT_TEST_RECORD names.
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  const char* path = std::getenv("NT_TEST_RECORD");
  if (!path) return 2;
  FILE* f = std::fopen(path, "a");
  if (!f) return 3;
  for (int i = 1; i < argc; ++i) std::fprintf(f, "%s\n", argv[i]);
  std::fclose(f);
  return 0;
}
