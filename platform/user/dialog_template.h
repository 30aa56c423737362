// Dialog templates (DIALOG and DIALOGEX resources) as the resource compiler
// writes them, read through bounds-checked reads: a damaged template is
// refused, never read past its end.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "windef.h"

namespace nt::user {

struct TemplateItem {
  DWORD style = 0;
  DWORD ex_style = 0;
  int16_t x = 0, y = 0, cx = 0, cy = 0;
  DWORD id = 0;
  uint16_t class_ordinal = 0;  // 0x80 Button, 0x81 Edit, 0x82 Static, 0x83 ListBox, 0x84 ScrollBar, 0x85 ComboBox
  std::string class_name;      // when the class is given by name
  std::string text;            // UTF-8
  bool text_is_ordinal = false;
};

struct DialogTemplate {
  bool extended = false;
  DWORD style = 0;
  DWORD ex_style = 0;
  int16_t x = 0, y = 0, cx = 0, cy = 0;
  std::string title;
  std::string font;
  uint16_t point_size = 0;
  std::vector<TemplateItem> items;
};

// `size` may be unknown (SIZE_MAX) for a template given by pointer only;
// the parse then stops at the template's own end.
std::optional<DialogTemplate> parse_dialog_template(const void* data, size_t size);

}  // namespace nt::user
