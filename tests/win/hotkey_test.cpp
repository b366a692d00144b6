// The keyboard hook fed with SendInput through Wine's real low-level hook chain. What the system
// would get is seen by an observer hook that the test installs before ours: the newest hook is
// called first, so the observer only sees what our hook passes on.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <gtest/gtest.h>

#include <initializer_list>
#include <iterator>
#include <string>
#include <vector>

#include "app/messages.h"
#include "base/log.h"
#include "hotkeys/hotkey.h"
#include "settings/settings.h"
#include "tests/support/win_files.h"

namespace {

const WORD KEY_S = 0x53, KEY_SPACER = 0xFC, KEY_SENTINEL = VK_F24;
// Marks the test's own sync events, which the observer counts instead of recording.
const ULONG_PTR SENTINEL_MARKER = 0x54455354u;

struct SeenKey {
    DWORD vk;
    WPARAM message;
    DWORD flags;
    ULONG_PTR extra;
};

struct Observer {
    HHOOK hook;
    std::vector<SeenKey> seen;
    int sentinels;
};

Observer g_observer;

LRESULT CALLBACK observer_proc(int code, WPARAM message, LPARAM event)
{
    if (code == HC_ACTION) {
        const KBDLLHOOKSTRUCT* key = (const KBDLLHOOKSTRUCT*)event;
        if (key->dwExtraInfo == SENTINEL_MARKER) g_observer.sentinels++;
        else g_observer.seen.push_back({key->vkCode, message, key->flags, key->dwExtraInfo});
    }
    return CallNextHookEx(nullptr, code, message, event);
}

struct Step {
    WORD vk;
    bool up;
};

void send_key(WORD vk, bool up, ULONG_PTR extra = 0)
{
    INPUT input = {};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = vk;
    input.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
    input.ki.dwExtraInfo = extra;
    SendInput(1, &input, sizeof input);
}

// Modifiers pressed in order, the key pressed `downs` times (more than once is auto-repeat) and
// released, then the modifiers released in reverse order.
std::vector<Step> chord(std::initializer_list<WORD> mods, WORD key, int downs = 1)
{
    std::vector<Step> steps;
    for (WORD m : mods) steps.push_back({m, false});
    for (int i = 0; i < downs; i++) steps.push_back({key, false});
    steps.push_back({key, true});
    for (auto m = std::rbegin(mods); m != std::rend(mods); ++m) steps.push_back({*m, true});
    return steps;
}

struct Count {
    int downs, ups;
};

Count observed(WORD vk, ULONG_PTR extra = 0)
{
    Count c = {0, 0};
    for (const SeenKey& k : g_observer.seen) {
        if (k.vk != vk || k.extra != extra) continue;
        if (k.message == WM_KEYDOWN || k.message == WM_SYSKEYDOWN) c.downs++;
        if (k.message == WM_KEYUP || k.message == WM_SYSKEYUP) c.ups++;
    }
    return c;
}

int occurrences(const std::string& text, const std::string& part)
{
    int n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) n++;
    return n;
}

class Hotkey : public testing::Test {
protected:
    HWND target = nullptr;
    std::vector<WPARAM> triggers;  // wParam of every WM_TRIGGER_SNIP that reached the target
    Settings saved_settings;

    void SetUp() override
    {
        saved_settings = g_settings;
        g_settings.HookWinShiftS = 1;
        g_settings.HookPrintScreen = 1;
        hotkey_set_overlay_up(0);
        DeleteFileW(log_path().c_str());
        log_set_enabled(1);

        target = CreateWindowExW(0, L"STATIC", L"hotkey target", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                 GetModuleHandleW(nullptr), nullptr);
        ASSERT_NE(target, nullptr);
        g_observer.seen.clear();
        g_observer.sentinels = 0;
        g_observer.hook = SetWindowsHookExW(WH_KEYBOARD_LL, observer_proc, GetModuleHandleW(nullptr), 0);
        ASSERT_NE(g_observer.hook, nullptr);
        ASSERT_EQ(hotkey_hook_install(target), 1);
    }

    // Runs even when an assertion ended the test early: every key the tests press goes up
    // again while the hooks still run, then the hooks and the window go.
    void TearDown() override
    {
        std::vector<Step> releases;
        for (WORD vk : {KEY_S, (WORD)VK_SNAPSHOT, (WORD)VK_LWIN, (WORD)VK_RWIN, (WORD)VK_SHIFT, (WORD)VK_CONTROL,
                        (WORD)VK_MENU})
            releases.push_back({vk, true});
        if (g_observer.hook) {
            press(releases);
        } else {
            for (const Step& s : releases) send_key(s.vk, s.up);
        }
        hotkey_hook_remove();
        hotkey_set_overlay_up(0);
        if (g_observer.hook) UnhookWindowsHookEx(g_observer.hook);
        g_observer.hook = nullptr;
        if (target) DestroyWindow(target);
        log_set_enabled(0);
        DeleteFileW(log_path().c_str());
        g_settings = saved_settings;
    }

    static std::wstring log_path() { return test_data_dir() + L"\\Vistrel.log"; }

    // Hooks run inside this thread's message retrieval. Pumps until a sentinel sent after
    // everything else has come through the hooks, twice, so the spacer keys that our hook
    // injects while handling the first round are through as well. False if input got stuck.
    bool sync()
    {
        for (int round = 0; round < 2; round++) {
            int want = g_observer.sentinels + 1;
            send_key(KEY_SENTINEL, true, SENTINEL_MARKER);
            ULONGLONG give_up = GetTickCount64() + 10000;
            while (g_observer.sentinels < want) {
                pump();
                if (GetTickCount64() > give_up) return false;
                MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
            }
        }
        pump();
        return true;
    }

    void pump()
    {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_TRIGGER_SNIP && msg.hwnd == target) {
                EXPECT_EQ(msg.lParam, 0);
                triggers.push_back(msg.wParam);
                continue;
            }
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }

    // Wine skips the low-level hooks of a thread that has not asked for a message for five
    // seconds (it counts as hung), and a slow test may have run before this one: so the queue
    // is read once right before the keys go out.
    void press(const std::vector<Step>& steps)
    {
        pump();
        for (const Step& s : steps) send_key(s.vk, s.up);
        ASSERT_TRUE(sync()) << "the key events never came through the hooks";
    }

    std::string log_text() { return test_read_file(log_path()); }
};

struct HookCase {
    const char* what;
    int hook_win_shift_s, hook_print_screen, overlay_up;
    std::vector<Step> keys;
    WORD key;                       // the key that is either swallowed or passed
    std::vector<WPARAM> triggers;
    bool swallowed;                 // neither its key-downs nor its key-up reach the system
    bool spacer;                    // one injected 0xFC press and release reaches the system
    const char* log;                // the one kind of hotkey line expected, or null for none
    int log_lines;
};

TEST_F(Hotkey, CombinationsAreSwallowedOrPassed)
{
    const WORD win = VK_LWIN, shift = VK_SHIFT, ctrl = VK_CONTROL, alt = VK_MENU, prtscn = VK_SNAPSHOT;
    const HookCase cases[] = {
        {"Win+Shift+S", 1, 1, 0, chord({win, shift}, KEY_S), KEY_S, {TRIGGER_HOTKEY_SNIP}, true, true, nullptr, 0},
        {"Shift first, then Win", 1, 1, 0, chord({shift, win}, KEY_S), KEY_S, {TRIGGER_HOTKEY_SNIP}, true, true,
         nullptr, 0},
        {"right Windows key", 1, 1, 0, chord({(WORD)VK_RWIN, shift}, KEY_S), KEY_S, {TRIGGER_HOTKEY_SNIP}, true, true,
         nullptr, 0},
        {"held Win+Shift+S repeats", 1, 1, 0, chord({win, shift}, KEY_S, 3), KEY_S, {TRIGGER_HOTKEY_SNIP}, true, true,
         "hotkey: Win+Shift+S eaten (still held)", 2},
        {"Win+Ctrl+Shift+S", 1, 1, 0, chord({win, ctrl, shift}, KEY_S), KEY_S, {}, false, false, nullptr, 0},
        {"Win+Alt+Shift+S", 1, 1, 0, chord({win, alt, shift}, KEY_S), KEY_S, {}, false, false, nullptr, 0},
        {"Win+S", 1, 1, 0, chord({win}, KEY_S), KEY_S, {}, false, false, nullptr, 0},
        {"Shift+S", 1, 1, 0, chord({shift}, KEY_S), KEY_S, {}, false, false, nullptr, 0},
        {"Win+Shift+S switched off", 0, 1, 0, chord({win, shift}, KEY_S), KEY_S, {}, false, false, nullptr, 0},
        {"Win+Shift+S with the overlay up", 1, 1, 1, chord({win, shift}, KEY_S), KEY_S, {}, true, true,
         "hotkey: Win+Shift+S eaten (overlay up)", 1},
        {"PrtScn", 1, 1, 0, chord({}, prtscn), prtscn, {TRIGGER_HOTKEY_PRTSCN}, true, false, nullptr, 0},
        {"held PrtScn repeats", 1, 1, 0, chord({}, prtscn, 2), prtscn, {TRIGGER_HOTKEY_PRTSCN}, true, false,
         "hotkey: PrtScn eaten (still held)", 1},
        {"Shift+PrtScn", 1, 1, 0, chord({shift}, prtscn), prtscn, {TRIGGER_HOTKEY_PRTSCN}, true, false, nullptr, 0},
        {"Alt+PrtScn", 1, 1, 0, chord({alt}, prtscn), prtscn, {}, false, false, nullptr, 0},
        {"PrtScn switched off", 1, 0, 0, chord({}, prtscn), prtscn, {}, false, false, nullptr, 0},
        {"PrtScn with the overlay up", 1, 1, 1, chord({}, prtscn), prtscn, {}, true, false,
         "hotkey: PrtScn eaten (overlay up)", 1},
        {"both switched off, Win+Shift+S", 0, 0, 0, chord({win, shift}, KEY_S), KEY_S, {}, false, false, nullptr, 0},
        {"both switched off, PrtScn", 0, 0, 0, chord({}, prtscn), prtscn, {}, false, false, nullptr, 0},
    };
    for (const HookCase& c : cases) {
        SCOPED_TRACE(c.what);
        g_settings.HookWinShiftS = c.hook_win_shift_s;
        g_settings.HookPrintScreen = c.hook_print_screen;
        hotkey_set_overlay_up(c.overlay_up);
        DeleteFileW(log_path().c_str());
        g_observer.seen.clear();
        triggers.clear();

        press(c.keys);

        EXPECT_EQ(triggers, c.triggers);
        int downs = 0;
        for (const Step& s : c.keys) downs += s.vk == c.key && !s.up;
        Count key = observed(c.key);
        EXPECT_EQ(key.downs, c.swallowed ? 0 : downs) << "key-downs the system saw";
        EXPECT_EQ(key.ups, c.swallowed ? 0 : 1) << "key-ups the system saw";
        Count spacer = observed(KEY_SPACER, INJECT_MARKER);
        EXPECT_EQ(spacer.downs, c.spacer ? 1 : 0) << "spacer presses";
        EXPECT_EQ(spacer.ups, c.spacer ? 1 : 0) << "spacer releases";
        for (const SeenKey& k : g_observer.seen) {
            if (k.extra == INJECT_MARKER) {
                EXPECT_NE(k.flags & LLKHF_INJECTED, 0u) << "spacer carries the injected flag";
            } else {
                EXPECT_NE(k.vk, (DWORD)KEY_SPACER) << "every spacer carries our marker";
            }
        }
        std::string log = log_text();
        EXPECT_EQ(occurrences(log, "hotkey: "), c.log_lines) << log;
        if (c.log) {
            EXPECT_EQ(occurrences(log, std::string(c.log) + "\r\n"), c.log_lines) << log;
        }
    }
}

// Four keys held by earlier presses, then a fifth swallowed key: it takes slot 0, so the first
// key's release reaches the system while the other releases are still swallowed.
TEST_F(Hotkey, FifthHeldKeyTakesTheFirstSlot)
{
    const WORD first = 'A', second = 'B', third = 'C';
    for (WORD vk : {first, second, third}) ASSERT_EQ(held_key_note(vk), 1);
    press({{VK_LWIN, false}, {VK_SHIFT, false}, {KEY_S, false}, {VK_SHIFT, true}, {VK_LWIN, true}});
    press({{VK_SNAPSHOT, false}});
    EXPECT_EQ(triggers, (std::vector<WPARAM>{TRIGGER_HOTKEY_SNIP, TRIGGER_HOTKEY_PRTSCN}));

    g_observer.seen.clear();
    press({{first, true}, {second, true}, {third, true}, {KEY_S, true}, {VK_SNAPSHOT, true}});
    EXPECT_EQ(observed(first).ups, 1) << "the overwritten key's release reaches the system";
    for (WORD vk : {second, third, KEY_S, (WORD)VK_SNAPSHOT}) EXPECT_EQ(observed(vk).ups, 0) << "key " << vk;
}

// A fresh installation keeps the hotkeys working, and a key held across it has its release
// passed on, because the new hook starts with no held keys.
TEST_F(Hotkey, RefreshKeepsTheHotkeysAndForgetsHeldKeys)
{
    press({{VK_LWIN, false}, {VK_SHIFT, false}, {KEY_S, false}});
    hotkey_hook_refresh();
    press({{KEY_S, true}});
    EXPECT_EQ(observed(KEY_S).ups, 1);

    press(chord({}, KEY_S));
    press({{VK_SHIFT, true}, {VK_LWIN, true}});
    EXPECT_EQ(triggers, (std::vector<WPARAM>{TRIGGER_HOTKEY_SNIP, TRIGGER_HOTKEY_SNIP}));
    EXPECT_EQ(observed(KEY_S).downs, 0);
    EXPECT_EQ(observed(KEY_S).ups, 1) << "only the release held across the refresh";

    hotkey_hook_refresh();
    press(chord({}, VK_SNAPSHOT));
    EXPECT_EQ(triggers.back(), (WPARAM)TRIGGER_HOTKEY_PRTSCN);
    EXPECT_EQ(observed(VK_SNAPSHOT).downs + observed(VK_SNAPSHOT).ups, 0);
}

TEST_F(Hotkey, RemovedHookPassesEverything)
{
    hotkey_hook_remove();
    press(chord({VK_LWIN, VK_SHIFT}, KEY_S));
    press(chord({}, VK_SNAPSHOT));
    EXPECT_TRUE(triggers.empty());
    EXPECT_EQ(observed(KEY_S).downs, 1);
    EXPECT_EQ(observed(KEY_S).ups, 1);
    EXPECT_EQ(observed(VK_SNAPSHOT).downs, 1);
    EXPECT_EQ(observed(VK_SNAPSHOT).ups, 1);
    EXPECT_EQ(observed(KEY_SPACER, INJECT_MARKER).downs, 0);
}

} // namespace
