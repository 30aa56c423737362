// The generated code page tables against the C library's iconv, for every
// code page iconv knows: each byte (and each lead and trail byte pair of 932)
// that iconv reads must read the same here, and each character iconv writes
// must be written the same. Where iconv knows no character, only the bytes
// the tables define by rule (codepage_gen.py: C1 controls, private use, the
// added Hebrew point) may read here.
#include <gtest/gtest.h>
#include <iconv.h>

#include <cerrno>
#include <optional>
#include <string>

#include "core/codepage.h"
#include "core/codepage_tables.h"
#include "nt/nls.h"

namespace {

class Iconv {
 public:
  Iconv(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
  ~Iconv() {
    if (ok()) iconv_close(cd_);
  }
  Iconv(const Iconv&) = delete;
  Iconv& operator=(const Iconv&) = delete;
  bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
  // The converted bytes, or nothing when iconv refuses the input.
  std::optional<std::string> operator()(const std::string& in) {
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    std::string out(64, '\0');
    char* src = const_cast<char*>(in.data());
    size_t src_left = in.size();
    char* dst = out.data();
    size_t dst_left = out.size();
    if (iconv(cd_, &src, &src_left, &dst, &dst_left) == static_cast<size_t>(-1) || src_left) return std::nullopt;
    if (iconv(cd_, nullptr, nullptr, &dst, &dst_left) == static_cast<size_t>(-1)) return std::nullopt;
    out.resize(out.size() - dst_left);
    return out;
  }

 private:
  iconv_t cd_;
};

std::u16string from_le(const std::string& bytes) {
  std::u16string out;
  for (size_t i = 0; i + 1 < bytes.size(); i += 2)
    out.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) | static_cast<unsigned char>(bytes[i + 1]) << 8));
  return out;
}

std::string to_le(char16_t c) { return std::string{static_cast<char>(c & 0xFF), static_cast<char>(c >> 8)}; }

// Rule-made characters: C1 controls for bytes 0x80-0x9F, private use, the
// Hebrew point 0x05BA of 1255.
bool by_rule(char16_t c) { return (c >= 0x80 && c <= 0x9F) || (c >= 0xE000 && c <= 0xF8FF) || c == 0x05BA; }

TEST(CodePageTables, AgreeWithIconv) {
  struct Case {
    UINT cp;
    const char* name;
  } cases[] = {
      {1250, "CP1250"}, {1251, "CP1251"}, {1252, "CP1252"}, {1253, "CP1253"}, {1254, "CP1254"},
      {1255, "CP1255"}, {1256, "CP1256"}, {1257, "CP1257"}, {437, "CP437"},   {737, "CP737"},
      {775, "CP775"},   {850, "CP850"},   {852, "CP852"},   {857, "CP857"},   {862, "CP862"},
      {866, "CP866"},   {932, "CP932"},
  };
  for (const Case& c : cases) {
    Iconv read("UTF-16LE", c.name), write(c.name, "UTF-16LE");
    ASSERT_TRUE(read.ok() && write.ok()) << c.name;
    std::vector<std::string> inputs;
    for (int b = 1; b < 256; ++b) {
      if (nt::cp::is_lead_byte(c.cp, static_cast<BYTE>(b)))
        for (int t = 0x40; t < 0xFD; ++t) inputs.push_back(std::string{static_cast<char>(b), static_cast<char>(t)});
      else
        inputs.push_back(std::string(1, static_cast<char>(b)));
    }
    int agreed = 0, mismatches = 0;
    for (const std::string& in : inputs) {
      std::u16string mine;
      bool valid = nt::cp::decode(c.cp, 0, in, mine);
      std::optional<std::string> theirs = read(in);
      if (!theirs) {
        if (valid && mine.size() == 1 && !by_rule(mine[0]) && ++mismatches < 10)
          ADD_FAILURE() << c.name << ": iconv reads no character from " << std::hex << (in[0] & 0xFF) << " "
                        << (in.size() > 1 ? in[1] & 0xFF : 0) << ", the table U+" << static_cast<unsigned>(mine[0]);
        continue;
      }
      if (from_le(*theirs) != mine && ++mismatches < 10)
        ADD_FAILURE() << c.name << ": " << std::hex << (in[0] & 0xFF) << " " << (in.size() > 1 ? in[1] & 0xFF : 0)
                      << " reads U+" << static_cast<unsigned>(mine.empty() ? 0 : mine[0]) << ", iconv U+"
                      << static_cast<unsigned>(from_le(*theirs)[0]);
      ++agreed;
    }
    for (unsigned u = 1; u < 0x10000; ++u) {
      if (u >= 0xD800 && u < 0xE000) continue;
      std::optional<std::string> theirs = write(to_le(static_cast<char16_t>(u)));
      // Only what iconv reads back as the same character: its one-way
      // mappings are best fits, which differ from Windows' own.
      if (!theirs || theirs->size() > (c.cp == 932 ? 2u : 1u)) continue;  // CP1255: a base and its points
      std::optional<std::string> back = read(*theirs);
      if (!back || *back != to_le(static_cast<char16_t>(u))) continue;
      std::string mine;
      char16_t ch = static_cast<char16_t>(u);
      bool exact = nt::cp::encode(c.cp, WC_NO_BEST_FIT_CHARS, std::u16string_view(&ch, 1), nullptr, mine, nullptr);
      if ((!exact || mine != *theirs) && ++mismatches < 10)
        ADD_FAILURE() << c.name << ": U+" << std::hex << u << " writes " << (mine.empty() ? 0 : mine[0] & 0xFF)
                      << ", iconv " << ((*theirs)[0] & 0xFF);
    }
    EXPECT_EQ(mismatches, 0) << c.name;
    EXPECT_GE(agreed, 120) << c.name;
  }
}

}  // namespace
