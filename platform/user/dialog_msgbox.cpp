// Message boxes owned by a dialog: drawn in the middle of the dialog on the
// terminal, answered with the keyboard or the mouse; headless, the next
// scripted answer or the default button answers them. Every box is recorded
// for tests (and written to NT_DIALOG_TRACE).
#include <algorithm>

#include "core/text.h"
#include "user/dialog_internal.h"
#include "user/dialog_render.h"

namespace nt::user {
namespace {

struct Button {
  int id;
  std::u32string label;
};

// State of one box while it waits for an answer. buttons has at least one entry, since buttons_of
// falls back to OK, so the lookups and modulo steps by focus need no empty check. focus is an
// index into buttons, not a button id.
struct ActiveBox {
  Window* owner = nullptr;
  std::vector<std::u32string> lines;
  std::u32string caption;
  std::vector<Button> buttons;
  int focus = 0;
};

// Null when no box is up. It points at a local variable of dialog_message_box, which must put the
// previous value back before it returns.
ActiveBox* active = nullptr;

// Joins surrogate pairs so that size() counts characters, which layout_of takes as cells. D83D
// DE00 becomes 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
std::u32string u32(const std::string& s) {
  std::u16string w = to_utf16(s);
  std::u32string out;
  for (size_t i = 0; i < w.size(); ++i) {
    char16_t c = w[i];
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < w.size()) {
      out.push_back(0x10000 + ((c - 0xD800) << 10) + (w[i + 1] - 0xDC00));
      ++i;
    } else {
      out.push_back(c);
    }
  }
  return out;
}

// The low four bits of type select the set. The order here is both the order on screen and the one
// the default button number counts in.
std::vector<Button> buttons_of(UINT type) {
  switch (type & 0x0F) {
    case 1: return {{IDOK, U"OK"}, {IDCANCEL, U"Cancel"}};
    case 2: return {{IDABORT, U"Abort"}, {IDRETRY, U"Retry"}, {IDIGNORE, U"Ignore"}};
    case 3: return {{IDYES, U"Yes"}, {IDNO, U"No"}, {IDCANCEL, U"Cancel"}};
    case 4: return {{IDYES, U"Yes"}, {IDNO, U"No"}};
    case 5: return {{IDRETRY, U"Retry"}, {IDCANCEL, U"Cancel"}};
    default: return {{IDOK, U"OK"}};
  }
}

// Escape answers Cancel when there is one, OK for a box with only OK, else nothing.
int escape_answer(const std::vector<Button>& buttons) {
  for (const Button& b : buttons) {
    if (b.id == IDCANCEL) return IDCANCEL;
  }
  return buttons.size() == 1 ? buttons[0].id : 0;
}

struct Layout {
  int x, y, w, h, buttons_y;
  std::vector<int> button_x;
};

// Drawing and mouse hits both compute the box from here, so a click is tested against the same
// cells that were painted.
Layout layout_of(const ActiveBox& box) {
  Layout l{};
  int text_w = 0;
  for (const auto& line : box.lines) text_w = std::max(text_w, static_cast<int>(line.size()));
  int buttons_w = 0;
  // Four cells for the brackets and their blanks, two for the gap after the button: OK and Cancel
  // take 8 + 12 = 20.
  for (const Button& b : box.buttons) buttons_w += static_cast<int>(b.label.size()) + 4 + 2;
  l.w = std::max({text_w + 4, buttons_w + 2, static_cast<int>(box.caption.size()) + 6, 20});
  // Lines are not wrapped; what exceeds this width is cut by the clip when the box is drawn.
  l.w = std::min(l.w, std::max(20, screen_columns()));
  // Two frame rows, a blank row and the button row besides the text. One line of text gives 5
  // rows, with the buttons on y + 3.
  l.h = static_cast<int>(box.lines.size()) + 4;
  CellRect area{0, 0, screen_columns(), screen_rows()};
  if (box.owner && box.owner->visible()) area = cell_rect(box.owner);
  l.x = std::max(0, area.x + (area.w - l.w) / 2);
  l.y = std::max(0, area.y + (area.h - l.h) / 2);
  l.buttons_y = l.y + l.h - 2;
  // The + 2 takes back the gap counted after the last button. With w = 22 and buttons_w = 20, OK
  // starts at x + 2 and Cancel at x + 10.
  int x = l.x + (l.w - buttons_w + 2) / 2;
  for (const Button& b : box.buttons) {
    l.button_x.push_back(x);
    x += static_cast<int>(b.label.size()) + 4 + 2;
  }
  return l;
}

}  // namespace

bool message_box_shown() { return active != nullptr; }

Placement draw_message_box_overlay(Canvas& canvas) {
  if (!active) return {};
  Layout l = layout_of(*active);
  canvas.clear_clip();
  canvas.fill(l.x, l.y, l.w, l.h, U' ', kAttrNormal);
  canvas.frame(l.x, l.y, l.w, l.h, kAttrNormal);
  // Spares the side borders from long lines, but keeps the top row open because the caption is
  // written over the frame.
  canvas.set_clip(l.x + 1, l.y, l.w - 2, l.h);
  canvas.text(l.x + 2, l.y, U" " + active->caption + U" ", kAttrBold);
  for (size_t i = 0; i < active->lines.size(); ++i) canvas.text(l.x + 2, l.y + 1 + static_cast<int>(i), active->lines[i], kAttrNormal);
  Placement cursor;
  for (size_t i = 0; i < active->buttons.size(); ++i) {
    bool focused = static_cast<int>(i) == active->focus;
    canvas.text(l.button_x[i], l.buttons_y, U"[ " + active->buttons[i].label + U" ]", focused ? kAttrReverse : kAttrNormal);
    if (focused) cursor = {l.button_x[i] + 2, l.buttons_y, true};
  }
  canvas.clear_clip();
  return cursor;
}

// Runs its own input loop until answer is non-zero and returns that button id. Zero can mean "not
// answered yet" because the button ids are all non-zero.
int dialog_message_box(HWND owner, const std::string& text, const std::string& caption, UINT type) {
  Desktop& d = desktop();
  ActiveBox box;
  box.owner = from_handle(owner);
  box.caption = u32(caption);
  std::string rest = text;
  // Empty text still gives one empty line, and a trailing newline adds one at the end.
  for (;;) {
    size_t nl = rest.find('\n');
    std::string line = rest.substr(0, nl);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    box.lines.push_back(u32(line));
    if (nl == std::string::npos) break;
    rest = rest.substr(nl + 1);
  }
  box.buttons = buttons_of(type);
  int def = static_cast<int>((type >> 8) & 0x0F);  // MB_DEFBUTTONn
  // A default beyond the last button falls back to the last: index 2 in an OK/Cancel box becomes
  // 1, Cancel.
  box.focus = std::min(def, static_cast<int>(box.buttons.size()) - 1);
  int answer = 0;

  ActiveBox* outer = active;
  active = &box;
  while (answer == 0) {
    std::optional<InputEvent> event;
    if (!d.input.empty()) {
      // Scripted input answers a box only with an explicit answer; anything
      // else is meant for the dialog, and the box takes its default button.
      if (d.input.front().type == InputEvent::Answer) {
        event = d.input.front();
        d.input.pop_front();
      }
    } else if (display()) {
      // Repainted before each wait so that a moved focus shows.
      redraw();
      event = display()->next_event();
    }
    if (!event) {  // nobody to answer: the default button
      answer = box.buttons[static_cast<size_t>(box.focus)].id;
      break;
    }
    switch (event->type) {
      case InputEvent::Answer:
        // An id that none of the buttons has leaves answer at 0, and the loop goes on to the next
        // event.
        for (const Button& b : box.buttons) {
          if (b.id == event->id) answer = b.id;
        }
        break;
      case InputEvent::Key:
        if (event->vk == VK_RETURN) answer = box.buttons[static_cast<size_t>(box.focus)].id;
        if (event->vk == VK_ESCAPE) answer = escape_answer(box.buttons);
        if (event->vk == VK_TAB || event->vk == VK_RIGHT || event->vk == VK_DOWN) {
          box.focus = (box.focus + 1) % static_cast<int>(box.buttons.size());
        }
        if (event->vk == VK_LEFT || event->vk == VK_UP) {
          // Adding the size first keeps the left operand of % from going negative: from 0 of 3
          // buttons, (0 + 3 - 1) % 3 = 2.
          box.focus = (box.focus + static_cast<int>(box.buttons.size()) - 1) % static_cast<int>(box.buttons.size());
        }
        break;
      case InputEvent::Char:
        if (event->ch == U' ') {
          answer = box.buttons[static_cast<size_t>(box.focus)].id;
        } else {
          for (const Button& b : box.buttons) {  // the button's first letter
            // The range test must come before the cast: U+0159 cut to a char would be 0x59, 'Y',
            // and answer Yes.
            if (event->ch < 0x80 && ascii_upper(static_cast<char>(event->ch)) == ascii_upper(static_cast<char>(b.label[0]))) answer = b.id;
          }
        }
        break;
      case InputEvent::ClickAt: {
        Layout l = layout_of(box);
        for (size_t i = 0; i < box.buttons.size(); ++i) {
          int w = static_cast<int>(box.buttons[i].label.size()) + 4;
          if (event->y == l.buttons_y && event->x >= l.button_x[i] && event->x < l.button_x[i] + w) answer = box.buttons[i].id;
        }
        break;
      }
      case InputEvent::Click:
        // A click by id: the box's own buttons are IDOK, IDCANCEL, ...
        for (const Button& b : box.buttons) {
          if (b.id == event->id) answer = b.id;
        }
        break;
      case InputEvent::Close:
        answer = escape_answer(box.buttons);
        break;
      case InputEvent::Screen: {
        std::string screen;
        for (const std::string& line : render_screen()) screen += line + "\n";
        trace("screen\n" + screen);
        break;
      }
      case InputEvent::Dump:
        break;
    }
  }
  // Must precede the redraw below, or the answered box would be painted again.
  active = outer;
  d.message_boxes.push_back({owner, text, caption, type, answer});
  trace("msgbox caption=\"" + caption + "\" text=\"" + text + "\" answer=" + std::to_string(answer));
  redraw();
  return answer;
}

}  // namespace nt::user
