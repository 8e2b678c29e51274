// Console key events as PC key codes, from recorded KEY_EVENT_RECORDs; and
// the console control events, which never end the program but for a close,
// log-off or shut-down.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/common/pc_keys.h"
#include "platform/windows/control_events.h"
#include "platform/windows/console/key_events.h"
#include "platform/windows/pending_files.h"
#include "platform/windows/text.h"
#include "tests/support/test_support.h"

namespace migra::windows {
namespace {

using common::kBackspace;
using common::kCtrlC;
using common::kEnter;
using common::kEsc;
using common::kTab;
using namespace common::scan;

constexpr DWORD kShift = SHIFT_PRESSED;
constexpr DWORD kCtrl = LEFT_CTRL_PRESSED;
constexpr DWORD kAlt = LEFT_ALT_PRESSED;
// Windows reports AltGr as right Alt together with left Ctrl, so neither flag alone can decide the
// key. The AltGr-Q row carries both and must still give the character '@', not an Alt or Ctrl key.
constexpr DWORD kAltGr = RIGHT_ALT_PRESSED | LEFT_CTRL_PRESSED;
// Scan codes are shared between the grey keys and the keypad: both Up rows have 0x48, and only
// this flag tells them apart.
constexpr DWORD kGrey = ENHANCED_KEY;
constexpr DWORD kNumLock = NUMLOCK_ON;

// One table row. The fields from down to state are copied by record() into the console's
// structure; name serves only the failure message.
struct Recorded {
  const char* name;
  BOOL down;
  // One event may stand for several presses. The row with a count of 3 must give three separate
  // keys, not one.
  WORD repeat;
  WORD vk;
  // May be 0 for an event that has no scan code; the Alt-A row without one must still give kAltA,
  // which leaves only the virtual key and the character to find it by.
  WORD scan;
  // A UTF-16 unit, or 0 for a key without a character. Expected bytes are in code page 437: U+00E9
  // becomes 0x82, U+03B2 becomes 225, and the euro sign, which that page lacks, becomes '?'.
  wchar_t ch;
  DWORD state;
  // Keys in the order they are delivered, each a character and an extended code. A plain key has
  // code 0, an extended key has character 0, and an empty list means the event gives nothing.
  std::vector<Key> keys;
};

KEY_EVENT_RECORD record(const Recorded& r) {
  KEY_EVENT_RECORD e{};
  e.bKeyDown = r.down;
  e.wRepeatCount = r.repeat;
  e.wVirtualKeyCode = r.vk;
  e.wVirtualScanCode = r.scan;
  e.uChar.UnicodeChar = r.ch;
  e.dwControlKeyState = r.state;
  return e;
}

// Key releases give nothing, with one exception: a character composed with Alt and keypad digits
// arrives on the release of Alt, as in the Alt-0233 row. With Num Lock on, scan 0x48 gives '8'
// when the event carries that character, but kUp when it carries none. Ctrl-Break gives no key
// here because it is counted through on_control_event() instead.
TEST(KeyEventsTest, RecordedEventsGiveThePcKeys) {
  // clang-format off
  const Recorded cases[] = {
      // name                  down  rep vk          scan  char      state              keys
      {"y",                    TRUE,  1, 'Y',        0x15, L'y',     0,                 {{'y', 0}}},
      {"Shift-Y",              TRUE,  1, 'Y',        0x15, L'Y',     kShift,            {{'Y', 0}}},
      {"y released",           FALSE, 1, 'Y',        0x15, L'y',     0,                 {}},
      {"y held down",          TRUE,  3, 'Y',        0x15, L'y',     0,                 {{'y', 0}, {'y', 0}, {'y', 0}}},
      {"Enter",                TRUE,  1, VK_RETURN,  0x1C, L'\r',    0,                 {{kEnter, 0}}},
      {"keypad Enter",         TRUE,  1, VK_RETURN,  0x1C, L'\r',    kGrey,             {{kEnter, 0}}},
      {"Backspace",            TRUE,  1, VK_BACK,    0x0E, L'\b',    0,                 {{kBackspace, 0}}},
      {"Tab",                  TRUE,  1, VK_TAB,     0x0F, L'\t',    0,                 {{kTab, 0}}},
      {"Shift-Tab",            TRUE,  1, VK_TAB,     0x0F, L'\t',    kShift,            {{0, kShiftTab}}},
      {"Escape",               TRUE,  1, VK_ESCAPE,  0x01, L'\x1b',  0,                 {{kEsc, 0}}},
      {"Escape, no character", TRUE,  1, VK_ESCAPE,  0x01, 0,        0,                 {{kEsc, 0}}},
      {"Ctrl-C",               TRUE,  1, 'C',        0x2E, 3,        kCtrl,             {{kCtrlC, 0}}},
      {"Ctrl-2",               TRUE,  1, '2',        0x03, 0,        kCtrl,             {{0, kCtrl2}}},
      {"F1",                   TRUE,  1, VK_F1,      0x3B, 0,        0,                 {{0, kF1}}},
      {"Shift-F1",             TRUE,  1, VK_F1,      0x3B, 0,        kShift,            {{0, kShiftF1}}},
      {"Ctrl-F10",             TRUE,  1, VK_F10,     0x44, 0,        kCtrl,             {{0, kCtrlF10}}},
      {"Alt-F4",               TRUE,  1, VK_F4,      0x3E, 0,        kAlt,              {{0, kAltF4}}},
      {"F11",                  TRUE,  1, VK_F11,     0x57, 0,        0,                 {{0, kF11}}},
      {"F12",                  TRUE,  1, VK_F12,     0x58, 0,        0,                 {{0, kF12}}},
      {"grey Up",              TRUE,  1, VK_UP,      0x48, 0,        kGrey,             {{0, kUp}}},
      {"keypad Up",            TRUE,  1, VK_UP,      0x48, 0,        0,                 {{0, kUp}}},
      {"keypad 8, Num Lock",   TRUE,  1, VK_NUMPAD8, 0x48, L'8',     kNumLock,          {{'8', 0}}},
      {"grey Up, Num Lock",    TRUE,  1, VK_UP,      0x48, 0,        kGrey | kNumLock,  {{0, kUp}}},
      {"grey Delete",          TRUE,  1, VK_DELETE,  0x53, 0,        kGrey,             {{0, kDelete}}},
      {"keypad . , Num Lock",  TRUE,  1, VK_DECIMAL, 0x53, L'.',     kNumLock,          {{'.', 0}}},
      {"Ctrl-Home",            TRUE,  1, VK_HOME,    0x47, 0,        kCtrl | kGrey,     {{0, kCtrlHome}}},
      {"Alt-Page Down",        TRUE,  1, VK_NEXT,    0x51, 0,        kAlt | kGrey,      {{0, kAltPgDn}}},
      {"keypad 5",             TRUE,  1, VK_CLEAR,   0x4C, 0,        0,                 {{0, kCenter}}},
      {"Insert",               TRUE,  1, VK_INSERT,  0x52, 0,        kGrey,             {{0, kInsert}}},
      {"Alt-A",                TRUE,  1, 'A',        0x1E, L'a',     kAlt,              {{0, kAltA}}},
      {"Alt-1",                TRUE,  1, '1',        0x02, L'1',     kAlt,              {{0, kAlt1}}},
      {"Alt-Enter",            TRUE,  1, VK_RETURN,  0x1C, L'\r',    kAlt,              {{0, kAltEnter}}},
      {"Alt-A, no scan code",  TRUE,  1, 'A',        0,    L'a',     kAlt,              {{0, kAltA}}},
      {"AltGr-Q (@)",          TRUE,  1, 'Q',        0x10, L'@',     kAltGr,            {{'@', 0}}},
      {"e acute",              TRUE,  1, 0xDE,       0x28, L'\u00E9', 0,                {{0x82, 0}}},
      {"Euro sign",            TRUE,  1, 'E',        0x12, L'\u20AC', kAltGr,           {{'?', 0}}},
      {"Greek beta",           TRUE,  1, 'B',        0x30, L'\u03B2', 0,                {{225, 0}}},
      {"Alt-0233 on Alt up",   FALSE, 1, VK_MENU,    0x38, L'\u00E9', 0,                {{0x82, 0}}},
      {"Shift alone",          TRUE,  1, VK_SHIFT,   0x2A, 0,        kShift,            {}},
      {"Ctrl alone",           TRUE,  1, VK_CONTROL, 0x1D, 0,        kCtrl,             {}},
      {"Alt alone",            TRUE,  1, VK_MENU,    0x38, 0,        kAlt,              {}},
      {"Caps Lock",            TRUE,  1, VK_CAPITAL, 0x3A, 0,        0,                 {}},
      {"Ctrl-Break",           TRUE,  1, VK_CANCEL,  0x46, 0,        kCtrl | kGrey,     {}},
  };
  // clang-format on
  for (const Recorded& c : cases) {
    // EXPECT rather than ASSERT lets the remaining rows run after a mismatch, and the row's name
    // tells which one failed.
    EXPECT_EQ(keys_from_event(record(c)), c.keys) << c.name;
  }
}

// Pending breaks are state shared by the whole process, so the test empties them first. A TRUE
// result is how a console control handler keeps Windows from going on to the default handler,
// which would end the process.
TEST(ControlEventsTest, BreakKeysNeverEndTheProgram) {
  discard_break_keys();
  EXPECT_TRUE(on_control_event(CTRL_C_EVENT));
  // Ctrl-C is answered but leaves no break pending; it reaches the program as the key kCtrlC.
  EXPECT_FALSE(take_break_key());
  EXPECT_TRUE(on_control_event(CTRL_BREAK_EVENT));
  EXPECT_TRUE(on_control_event(CTRL_BREAK_EVENT));
  // A timeout of 0 only polls, so the event must already be signalled. The two takes that follow
  // show that waiting on it uses up none of the counted presses.
  EXPECT_EQ(WaitForSingleObject(break_event(), 0), WAIT_OBJECT_0);
  EXPECT_TRUE(take_break_key());
  EXPECT_TRUE(take_break_key());
  // Presses are counted, not merged into one flag: two events allow exactly two takes, and the
  // third finds none.
  EXPECT_FALSE(take_break_key());
  EXPECT_TRUE(on_control_event(CTRL_BREAK_EVENT));
  discard_break_keys();
  EXPECT_FALSE(take_break_key());
}

// A console close in the middle of a rewrite: the cleanups run, the new file
// goes, and the process ends with the status the system gives.
void close_while_writing(const std::string& dir) {
  const std::wstring temp = wide_from_dos(dir) + L"\\.KIVOTA.DAT.migra-TEST";
  // FILE_SHARE_DELETE lets the file be deleted while this handle is still open, as it is when the
  // cleanup runs. CREATE_NEW fails if the name already exists.
  HANDLE h = CreateFileW(temp.c_str(), GENERIC_WRITE, FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  // Runs in the death test's child process, so a failed setup is told by its own exit status,
  // distinct from the 2 used below.
  if (h == INVALID_HANDLE_VALUE) ExitProcess(1);
  DWORD put = 0;
  WriteFile(h, "half", 4, &put, nullptr);
  // The file must be registered and the cleanup added before the event, since the handler can only
  // run what it already knows of.
  register_pending_file(temp);
  add_termination_cleanup(remove_pending_files);
  on_control_event(CTRL_CLOSE_EVENT);
  ExitProcess(2);  // not reached
}

TEST(ControlEventsDeathTest, CloseRemovesTheNewFileAndEndsTheProgram) {
  testing::ScratchDir dir;
  testing::write_file(dir.file("KIVOTA.DAT"), "old\r\n");
  // The statement runs in a child process, so the cleanup and the pending file registered there
  // never touch this process's lists. The cast is needed because ExitedWithCode takes an int,
  // while Windows exit statuses are unsigned.
  EXPECT_EXIT(close_while_writing(dir.path()),
              ::testing::ExitedWithCode(static_cast<int>(kEndedByControlEvent)), "");
  // Comparing the whole listing makes any leftover name fail, whatever it is called.
  EXPECT_EQ(testing::directory_entries(dir.path()), std::set<std::string>{"KIVOTA.DAT"});
  EXPECT_EQ(testing::read_file(dir.file("KIVOTA.DAT")), "old\r\n");
}

}  // namespace
}  // namespace migra::windows
