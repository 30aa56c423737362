// The cost of the 8-bit boundary's conversions per string, each as a ratio to
// copying the same string (what the conversions cost when every code page
// was UTF-8) and, for text beyond ASCII, to glibc's iconv doing the same
// conversion, all measured in this run.
//   build/bench/codepage_bench
#include <iconv.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>

#include "core/codepage.h"

namespace {

// Best of five rounds of `n` calls, in nanoseconds per call.
double per_call(const std::function<void()>& f, int n = 200000) {
  double best = 1e300;
  for (int round = 0; round < 5; ++round) {
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < n; ++i) f();
    double ns = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count() / n;
    if (ns < best) best = ns;
  }
  return best;
}

volatile size_t g_sink;

}  // namespace

int main() {
  const std::string ascii = "C:\\WINNT\\system32\\drivers\\etc\\HOSTS.SAM and DESCRIPTION=Correctif";
  const std::string latin1252 = "C:\\WINNT\\system32\\pr\xfc" "f.dll DESCRIPTION=Correctif pour le syst\xe8me fran\xe7" "ais";
  const std::string latin_utf8 = nt::cp::to_inner(latin1252, 1252);

  double copy = per_call([&] { g_sink = std::string(ascii).size(); });
  double copy_latin = per_call([&] { g_sink = std::string(latin1252).size(); });
  double in_ascii = per_call([&] { g_sink = nt::cp::to_inner(ascii, 1252).size(); });
  double out_ascii = per_call([&] { g_sink = nt::cp::from_inner(ascii, 1252).size(); });
  double in_latin = per_call([&] { g_sink = nt::cp::to_inner(latin1252, 1252).size(); });
  double out_latin = per_call([&] { g_sink = nt::cp::from_inner(latin_utf8, 1252).size(); });
  double in_acp = per_call([&] { g_sink = nt::cp::to_inner(latin1252).size(); });

  iconv_t to_utf8 = iconv_open("UTF-8", "CP1252"), from_utf8 = iconv_open("CP1252", "UTF-8");
  auto run_iconv = [](iconv_t cd, const std::string& in) {
    std::string out(in.size() * 3, '\0');
    char* src = const_cast<char*>(in.data());
    char* dst = out.data();
    size_t left = in.size(), room = out.size();
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    iconv(cd, &src, &left, &dst, &room);
    out.resize(out.size() - room);
    return out.size();
  };
  double iconv_in = per_call([&] { g_sink = run_iconv(to_utf8, latin1252); });
  double iconv_out = per_call([&] { g_sink = run_iconv(from_utf8, latin_utf8); });
  iconv_close(to_utf8);
  iconv_close(from_utf8);

  std::printf("%zu-byte ASCII string: to_inner %.2fx a copy, from_inner %.2fx a copy\n", ascii.size(),
              in_ascii / copy, out_ascii / copy);
  std::printf("%zu-byte 1252 string with 3 letters beyond ASCII:\n", latin1252.size());
  std::printf("  to_inner   %.2fx a copy, %.2fx iconv CP1252 to UTF-8\n", in_latin / copy_latin, in_latin / iconv_in);
  std::printf("  from_inner %.2fx a copy, %.2fx iconv UTF-8 to CP1252\n", out_latin / copy_latin,
              out_latin / iconv_out);
  std::printf("  to_inner through CP_ACP (the machine's code page) %.2fx to_inner of 1252\n", in_acp / in_latin);
  return 0;
}
