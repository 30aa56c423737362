/*
 * Holds one process-wide hook pointer in an atomic, so that threads can set and read it without a
 * lock.
 */
#include "user/msgbox_hook.h"

#include <atomic>

namespace nt::user {
namespace {
std::atomic<MessageBoxHook> hook{nullptr};
}

void set_message_box_hook(MessageBoxHook h) { hook.store(h); }
MessageBoxHook current_message_box_hook() { return hook.load(); }

}  // namespace nt::user
