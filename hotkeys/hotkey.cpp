#include "hotkeys/hotkey.h"

#include "app/messages.h"
#include "base/log.h"
#include "hotkeys/held_keys.h"
#include "settings/settings.h"

namespace {

enum { VK_LETTER_S = 0x53, VK_UNASSIGNED = 0xFC };

struct HookState {
    HHOOK hook;
    HWND target;  // borrowed: the host window; never cleared so refreshes keep trying
    int overlay_up;
    int countdown;  // a timed snip counts down: Escape is ours
    HeldKeys held;
};

HookState g_hook;

int key_down(int vk) { return (GetAsyncKeyState(vk) & 0x8000) != 0; }

// Puts a fresh hook in place before the old one goes, so no key slips through in between.
int hook_replace(void)
{
    HHOOK fresh = SetWindowsHookExW(WH_KEYBOARD_LL, hotkey_hook_proc, GetModuleHandleW(nullptr), 0);
    if (!fresh) return 0;
    if (g_hook.hook) UnhookWindowsHookEx(g_hook.hook);
    g_hook.hook = fresh;
    held_keys_clear(&g_hook.held);
    return 1;
}

// A key the system sees between the Windows key's press and release, so releasing Win alone
// does not open the Start menu after we swallowed the S.
void inject_spacer_key(void)
{
    INPUT inputs[2] = {};
    for (int i = 0; i < 2; i++) {
        inputs[i].type = INPUT_KEYBOARD;
        inputs[i].ki.wVk = VK_UNASSIGNED;
        inputs[i].ki.dwExtraInfo = INJECT_MARKER;
    }
    inputs[1].ki.dwFlags = KEYEVENTF_KEYUP;
    SendInput(2, inputs, sizeof(INPUT));
}

void post_trigger(int kind)
{
    PostMessageW(g_hook.target, WM_TRIGGER_SNIP, (WPARAM)kind, 0);
}

int is_win_shift_s(unsigned vk)
{
    return g_settings.HookWinShiftS && vk == VK_LETTER_S && (key_down(VK_LWIN) || key_down(VK_RWIN)) &&
           key_down(VK_SHIFT) && !key_down(VK_CONTROL) && !key_down(VK_MENU);
}

int is_print_screen(unsigned vk)
{
    return g_settings.HookPrintScreen && vk == VK_SNAPSHOT && !key_down(VK_MENU);
}

// Returns 1 to swallow the key-down.
int on_key_down(unsigned vk)
{
    // Nothing of ours has the focus during a countdown, so its Escape comes through here; what
    // has the focus (a menu opened for the snip, say) must not act on it as well.
    if (vk == VK_ESCAPE && g_hook.countdown) {
        if (held_key_note(vk)) PostMessageW(g_hook.target, WM_TIMED_ESCAPE, 0, 0);
        return 1;
    }
    if (is_win_shift_s(vk)) {
        if (!held_key_note(vk)) {
            log_write(L"hotkey: Win+Shift+S eaten (still held)");
            return 1;
        }
        inject_spacer_key();
        if (g_hook.overlay_up) log_write(L"hotkey: Win+Shift+S eaten (overlay up)");
        else post_trigger(TRIGGER_HOTKEY_SNIP);
        return 1;
    }
    if (is_print_screen(vk)) {
        if (!held_key_note(vk)) {
            log_write(L"hotkey: PrtScn eaten (still held)");
            return 1;
        }
        if (g_hook.overlay_up) log_write(L"hotkey: PrtScn eaten (overlay up)");
        else post_trigger(TRIGGER_HOTKEY_PRTSCN);
        return 1;
    }
    return 0;
}

} // namespace

int hotkey_hook_install(HWND target)
{
    g_hook.target = target;
    if (hook_replace()) return 1;
    return g_hook.hook != nullptr;
}

void hotkey_hook_refresh(void)
{
    if (g_hook.target) hook_replace();
}

void hotkey_hook_remove(void)
{
    if (g_hook.hook) UnhookWindowsHookEx(g_hook.hook);
    g_hook.hook = nullptr;
    held_keys_clear(&g_hook.held);
}

void hotkey_set_overlay_up(int up) { g_hook.overlay_up = up; }

void hotkey_set_countdown(int on) { g_hook.countdown = on; }

int held_key_note(unsigned key) { return held_keys_note(&g_hook.held, key, GetTickCount()); }

LRESULT CALLBACK hotkey_hook_proc(int code, WPARAM message, LPARAM event)
{
    const KBDLLHOOKSTRUCT* key = (const KBDLLHOOKSTRUCT*)event;
    if (code != HC_ACTION || !g_hook.target || key->dwExtraInfo == INJECT_MARKER)
        return CallNextHookEx(nullptr, code, message, event);
    if (message == WM_KEYDOWN || message == WM_SYSKEYDOWN) {
        if (on_key_down(key->vkCode)) return 1;
    } else if (message == WM_KEYUP || message == WM_SYSKEYUP) {
        if (held_keys_release(&g_hook.held, key->vkCode)) return 1;
    }
    return CallNextHookEx(nullptr, code, message, event);
}
