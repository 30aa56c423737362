/*
 * Turns the bytes of a dialog resource into a DialogTemplate, handling the classic and the
 * extended layout in one pass. The header is read first and yields the layout, the item count and
 * the offset of the first item; the items then follow one after another. A single offset is passed
 * by reference through the helpers, and each moves it past what it consumed, so the calls must
 * keep the order of the fields in the data. A failed read at any step makes the whole parse return
 * nullopt, so a caller gets no partly filled template.
 */
#include "user/dialog_template.h"

#include "core/text.h"
#include "resource/bytes.h"

namespace nt::user {
namespace {

using resource::Bytes;

// A name-or-ordinal field: 0x0000 (none), 0xFFFF + ordinal, or a NUL-terminated string.
struct NameOrOrdinal {
  // Tells which of the two fields below holds the value; the other keeps its default.
  bool is_ordinal = false;
  uint16_t ordinal = 0;
  std::string name;
};

// Moves the offset only on success: by 4 for an ordinal (marker and value), or to the end reported
// by the string read. A first word of 0 takes the string path and gives an empty name.
std::optional<NameOrOrdinal> read_name(const Bytes& b, size_t& at) {
  auto first = b.u16(at);
  if (!first) return std::nullopt;
  NameOrOrdinal result;
  if (*first == 0xFFFF) {
    auto ordinal = b.u16(at + 2);
    if (!ordinal) return std::nullopt;
    result.is_ordinal = true;
    result.ordinal = *ordinal;
    at += 4;
    return result;
  }
  size_t end = 0;
  auto text = b.utf16z(at, &end);
  if (!text) return std::nullopt;
  result.name = to_utf8(*text);
  at = end;
  return result;
}

bool read_header(const Bytes& b, DialogTemplate& t, size_t& at, uint16_t& count) {
  auto signature = b.u32(0);
  if (!signature) return false;
  // Read as a little-endian 32-bit value, the words 0x0001 and 0xFFFF give 0xFFFF0001. In the
  // classic layout the same four bytes are the style.
  if (*signature == 0xFFFF0001u) {  // DLGTEMPLATEEX: version 1, signature 0xFFFF
    t.extended = true;
    // The extended header puts the extended style before the style, the reverse of the classic
    // one, and its fixed part takes 26 bytes instead of 18.
    auto ex = b.u32(8), style = b.u32(12);
    auto n = b.u16(16);
    auto x = b.u16(18), y = b.u16(20), cx = b.u16(22), cy = b.u16(24);
    if (!ex || !style || !n || !x || !y || !cx || !cy) return false;
    t.ex_style = *ex;
    t.style = *style;
    count = *n;
    // Coordinates are signed: a stored 0xFFF6 must become -10, not 65526.
    t.x = static_cast<int16_t>(*x), t.y = static_cast<int16_t>(*y);
    t.cx = static_cast<int16_t>(*cx), t.cy = static_cast<int16_t>(*cy);
    at = 26;
  } else {
    auto style = b.u32(0), ex = b.u32(4);
    auto n = b.u16(8);
    auto x = b.u16(10), y = b.u16(12), cx = b.u16(14), cy = b.u16(16);
    if (!ex || !style || !n || !x || !y || !cx || !cy) return false;
    t.style = *style;
    t.ex_style = *ex;
    count = *n;
    t.x = static_cast<int16_t>(*x), t.y = static_cast<int16_t>(*y);
    t.cx = static_cast<int16_t>(*cx), t.cy = static_cast<int16_t>(*cy);
    at = 18;
  }
  auto menu = read_name(b, at);
  auto cls = read_name(b, at);
  auto title = read_name(b, at);
  // One test after three reads is enough: a failed read leaves the offset in place, and whatever
  // the later ones found there is thrown away.
  if (!menu || !cls || !title) return false;
  t.title = title->name;
  // The font fields are present only with this style bit. Reading them without it would consume
  // the start of the first item.
  if (t.style & 0x40L /* DS_SETFONT */) {
    auto points = b.u16(at);
    if (!points) return false;
    t.point_size = *points;
    at += 2;
    if (t.extended) at += 4;  // weight, italic, charset
    size_t end = 0;
    auto face = b.utf16z(at, &end);
    if (!face) return false;
    t.font = to_utf8(*face);
    at = end;
  }
  return true;
}

bool read_item(const Bytes& b, bool extended, TemplateItem& item, size_t& at) {
  // Each item starts on a 4-byte boundary counted from the start of the template, so a header
  // ending at 26 puts the first item at 28.
  at = resource::align4(at);
  if (extended) {
    auto help = b.u32(at), ex = b.u32(at + 4), style = b.u32(at + 8);
    auto x = b.u16(at + 12), y = b.u16(at + 14), cx = b.u16(at + 16), cy = b.u16(at + 18);
    auto id = b.u32(at + 20);
    if (!help || !ex || !style || !x || !y || !cx || !cy || !id) return false;
    item.ex_style = *ex;
    item.style = *style;
    item.x = static_cast<int16_t>(*x), item.y = static_cast<int16_t>(*y);
    item.cx = static_cast<int16_t>(*cx), item.cy = static_cast<int16_t>(*cy);
    item.id = *id;
    at += 24;
  } else {
    auto style = b.u32(at), ex = b.u32(at + 4);
    auto x = b.u16(at + 8), y = b.u16(at + 10), cx = b.u16(at + 12), cy = b.u16(at + 14);
    auto id = b.u16(at + 16);
    if (!style || !ex || !x || !y || !cx || !cy || !id) return false;
    item.style = *style;
    item.ex_style = *ex;
    item.x = static_cast<int16_t>(*x), item.y = static_cast<int16_t>(*y);
    item.cx = static_cast<int16_t>(*cx), item.cy = static_cast<int16_t>(*cy);
    item.id = *id;
    at += 18;
  }
  auto cls = read_name(b, at);
  auto text = read_name(b, at);
  if (!cls || !text) return false;
  if (cls->is_ordinal) {
    item.class_ordinal = cls->ordinal;
  } else {
    item.class_name = cls->name;
  }
  // For an ordinal the text stays empty and only the flag records that one was there.
  item.text = text->name;
  item.text_is_ordinal = text->is_ordinal;
  auto extra = b.u16(at);
  if (!extra) return false;
  at += 2;
  // The creation data is skipped, not kept, but it must lie wholly inside the buffer before the
  // offset moves past it.
  if (!b.has(at, *extra)) return false;
  at += *extra;
  return true;
}

}  // namespace

std::optional<DialogTemplate> parse_dialog_template(const void* data, size_t size) {
  if (!data) return std::nullopt;
  Bytes b(data, size);
  DialogTemplate t;
  size_t at = 0;
  uint16_t count = 0;
  if (!read_header(b, t, at, count)) return std::nullopt;
  // The header's count ends the loop, not the size of the buffer; a count of 0 gives a valid
  // template without items.
  for (uint16_t i = 0; i < count; ++i) {
    TemplateItem item;
    if (!read_item(b, t.extended, item, at)) return std::nullopt;
    t.items.push_back(std::move(item));
  }
  return t;
}

}  // namespace nt::user
