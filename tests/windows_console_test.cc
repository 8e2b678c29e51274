// The console display and keyboard on a real Windows console. Wine gives a
// process a console only when a standard handle is a terminal, so this
// binary runs inside tmux (tests/windows/in-console.sh). The cells are read
// back with ReadConsoleOutputW.
//
// Wine's terminal keeps its signal keys, so a Ctrl-C typed there never
// reaches the program as a key; the keyboard is tested with key events
// injected into the console's input (WriteConsoleInputW) instead.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/common/headless_display.h"
#include "platform/common/pc_keys.h"
#include "platform/common/screen_size.h"
#include "platform/windows/console/console_display.h"
#include "platform/windows/console/console_keyboard.h"
#include "platform/windows/console/console_session.h"
#include "platform/windows/control_events.h"
#include "platform/windows/console/last_screen.h"

namespace migra::windows {
namespace {

class ConsoleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    HANDLE in = CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE,
                            FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(in, INVALID_HANDLE_VALUE) << "no console: run this binary in a terminal";
    GetConsoleMode(in, &mode_before_);
    CloseHandle(in);
    session_ = ConsoleSession::open();
    ASSERT_TRUE(session_);
  }

  // The character and attribute of a window cell.
  CHAR_INFO cell(int row, int column) {
    CHAR_INFO out{};
    const COORD at = session_->cell(row, column);
    SMALL_RECT area{at.X, at.Y, at.X, at.Y};
    ReadConsoleOutputW(session_->output(), &out, COORD{1, 1}, COORD{0, 0}, &area);
    return out;
  }
  std::wstring row_text(int row, int from, int count) {
    std::wstring out;
    for (int c = from; c < from + count; ++c) out += cell(row, c).Char.UnicodeChar;
    return out;
  }
  void inject(WORD vk, WORD scan, wchar_t ch, DWORD state, bool down = true) {
    INPUT_RECORD record{};
    record.EventType = KEY_EVENT;
    record.Event.KeyEvent.bKeyDown = down;
    record.Event.KeyEvent.wRepeatCount = 1;
    record.Event.KeyEvent.wVirtualKeyCode = vk;
    record.Event.KeyEvent.wVirtualScanCode = scan;
    record.Event.KeyEvent.uChar.UnicodeChar = ch;
    record.Event.KeyEvent.dwControlKeyState = state;
    DWORD written = 0;
    ASSERT_TRUE(WriteConsoleInputW(session_->input(), &record, 1, &written));
  }

  DWORD mode_before_ = 0;
  std::shared_ptr<ConsoleSession> session_;
};

TEST_F(ConsoleTest, CellsGetThePcGlyphsInTheNormalAttribute) {
  ConsoleDisplay display(session_);
  EXPECT_GE(display.columns(), 2);
  EXPECT_GE(display.rows(), 3);
  display.clear();
  const uint8_t text[] = {'A', 1, 0xDB, 0x81, 0};
  display.write_run(2, 3, text, sizeof text, kNormalAttribute);
  EXPECT_EQ(row_text(2, 3, 5), L"A\u263A\u2588\u00FC ");
  for (int c = 1; c <= 8; ++c) EXPECT_EQ(cell(2, c).Attributes, kNormalAttribute) << c;
  EXPECT_EQ(row_text(2, 1, 2), L"  ");
}

// NO_COLOR: every cell the display writes, blanks and scrolled rows
// included, keeps the attribute the console wrote text in at start.
TEST(ConsoleWithoutColoursTest, CellsKeepTheConsolesOwnAttribute) {
  HANDLE out = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(out, INVALID_HANDLE_VALUE) << "no console: run this binary in a terminal";
  CONSOLE_SCREEN_BUFFER_INFO info{};
  ASSERT_TRUE(GetConsoleScreenBufferInfo(out, &info));
  constexpr WORD kOwn = FOREGROUND_GREEN | FOREGROUND_INTENSITY | BACKGROUND_BLUE;
  ASSERT_TRUE(SetConsoleTextAttribute(out, kOwn));
  {
    std::shared_ptr<ConsoleSession> session = ConsoleSession::open();
    ASSERT_TRUE(session);
    EXPECT_EQ(session->attribute_at_start(), kOwn);
    auto attribute = [&](int row, int column) {
      CHAR_INFO cell{};
      const COORD at = session->cell(row, column);
      SMALL_RECT area{at.X, at.Y, at.X, at.Y};
      ReadConsoleOutputW(session->output(), &cell, COORD{1, 1}, COORD{0, 0}, &area);
      return cell.Attributes;
    };
    for (bool keep : {false, true}) {
      SCOPED_TRACE(keep ? "keeping the console's attribute" : "the normal attribute");
      const WORD expected = keep ? kOwn : kNormalAttribute;
      ConsoleDisplay display(session, keep);
      display.clear();
      const uint8_t text[] = {'N', 'O'};
      display.write_run(2, 1, text, sizeof text, kNormalAttribute);
      display.scroll_text_area();
      for (int row : {1, display.rows() - 1, display.rows()}) {
        for (int column : {1, 2, display.columns()}) {
          EXPECT_EQ(attribute(row, column), expected) << row << "," << column;
        }
      }
    }
    session->restore();
  }
  SetConsoleTextAttribute(out, info.wAttributes);
  CloseHandle(out);
}

TEST_F(ConsoleTest, TheTextAreaScrollsAndTheBottomRowStays) {
  ConsoleDisplay display(session_);
  const int rows = display.rows();
  display.clear();
  for (int r = 1; r <= rows; ++r) {
    const uint8_t mark[] = {static_cast<uint8_t>('A' + r % 26)};
    display.write_run(r, 1, mark, 1, kNormalAttribute);
  }
  display.scroll_text_area();
  for (int r = 1; r <= rows - 2; ++r) {
    EXPECT_EQ(cell(r, 1).Char.UnicodeChar, static_cast<wchar_t>(L'A' + (r + 1) % 26)) << r;
  }
  EXPECT_EQ(cell(rows - 1, 1).Char.UnicodeChar, L' ');
  EXPECT_EQ(cell(rows - 1, 1).Attributes, kNormalAttribute);
  EXPECT_EQ(cell(rows, 1).Char.UnicodeChar, static_cast<wchar_t>(L'A' + rows % 26));
}

TEST_F(ConsoleTest, CursorIsHiddenFollowsThePrintPositionAndComesBack) {
  CONSOLE_CURSOR_INFO info{};
  GetConsoleCursorInfo(session_->output(), &info);
  EXPECT_FALSE(info.bVisible);
  ConsoleDisplay display(session_);
  display.move_cursor(Position{4, 7});
  CONSOLE_SCREEN_BUFFER_INFO buffer{};
  GetConsoleScreenBufferInfo(session_->output(), &buffer);
  EXPECT_EQ(buffer.dwCursorPosition.X, session_->cell(4, 7).X);
  EXPECT_EQ(buffer.dwCursorPosition.Y, session_->cell(4, 7).Y);
  // Handed to another program: shown, and the console's own input mode.
  display.step_aside();
  GetConsoleCursorInfo(session_->output(), &info);
  EXPECT_TRUE(info.bVisible);
  DWORD mode = 0;
  GetConsoleMode(session_->input(), &mode);
  EXPECT_EQ(mode, mode_before_);
  SetConsoleCursorPosition(session_->output(), session_->cell(6, 2));
  const ScreenAfterChild after = display.take_back();
  ASSERT_TRUE(after.cursor);
  EXPECT_EQ(after.cursor->row, 6);
  EXPECT_EQ(after.cursor->column, 2);
  EXPECT_FALSE(after.size_changed);
  GetConsoleCursorInfo(session_->output(), &info);
  EXPECT_FALSE(info.bVisible);
  GetConsoleMode(session_->input(), &mode);
  // The display watches the buffer's size changes.
  EXPECT_EQ(mode, program_input_mode(mode_before_, true));
  EXPECT_FALSE(mode & ENABLE_PROCESSED_INPUT);
  // Put back at the end.
  display.restore();
  GetConsoleCursorInfo(session_->output(), &info);
  EXPECT_TRUE(info.bVisible);
  GetConsoleMode(session_->input(), &mode);
  EXPECT_EQ(mode, mode_before_);
}

// A console window too small to draw on gets line output: the display over
// its session writes no cell and leaves the cursor shown, while the input
// mode is the program's, handed back to another program and put back.
TEST(LineOutputConsoleTest, NothingIsDrawnTheCursorStaysAndTheModesComeBack) {
  HANDLE in = CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE,
                          FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(in, INVALID_HANDLE_VALUE) << "no console: run this binary in a terminal";
  DWORD before = 0;
  GetConsoleMode(in, &before);
  CloseHandle(in);
  std::shared_ptr<ConsoleSession> session = ConsoleSession::open(true);
  ASSERT_TRUE(session);
  const CONSOLE_CURSOR_INFO shown{25, TRUE};
  ASSERT_TRUE(SetConsoleCursorInfo(session->output(), &shown));
  const COORD at = session->cell(2, 1);
  DWORD put = 0;
  ASSERT_TRUE(WriteConsoleOutputCharacterW(session->output(), L"kept", 4, at, &put));
  auto cursor_visible = [&] {
    CONSOLE_CURSOR_INFO info{};
    GetConsoleCursorInfo(session->output(), &info);
    return info.bVisible != FALSE;
  };
  auto mode = [&] {
    DWORD now = 0;
    GetConsoleMode(session->input(), &now);
    return now;
  };
  common::LineOutputDisplay<ConsoleSession> display(session);
  EXPECT_EQ(display.columns(), 80);
  EXPECT_EQ(display.rows(), 25);
  display.clear();
  const uint8_t text[] = {'X', 'Y'};
  display.write_run(2, 1, text, sizeof text, kNormalAttribute);
  display.scroll_text_area();
  display.flush();
  wchar_t cells[4] = {};
  ASSERT_TRUE(ReadConsoleOutputCharacterW(session->output(), cells, 4, at, &put));
  EXPECT_EQ(std::wstring(cells, 4), L"kept");
  EXPECT_TRUE(cursor_visible());
  EXPECT_EQ(mode(), program_input_mode(before));
  display.step_aside();
  EXPECT_EQ(mode(), before);
  display.take_back();
  EXPECT_EQ(mode(), program_input_mode(before));
  EXPECT_TRUE(cursor_visible());
  display.restore();
  EXPECT_EQ(mode(), before);
  EXPECT_TRUE(cursor_visible());
}

// The screen as the console holds it: R rows of C cells with their glyphs
// (the PC codes given) and attributes, the top row first.
std::vector<Cell> marked_screen(int columns, int rows) {
  std::vector<Cell> cells(static_cast<size_t>(columns * rows));
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < columns; ++c) {
      Cell& cell = cells[static_cast<size_t>(r * columns + c)];
      cell.ch = static_cast<uint8_t>(c % 3 == 0 ? 'A' + (r + c) % 26 : (c % 3 == 1 ? 0xDB : ' '));
      cell.attr = static_cast<uint8_t>(c == 5 ? 0x1E : kNormalAttribute);
    }
  }
  return cells;
}

// A change of the buffer's size, as the console reports it, ends the key
// wait without a key; the display, asked, draws the whole screen anew from
// the cells in one write at the window's top left, the rest of a larger
// window blank in the normal attribute, the cursor hidden at the print
// position. A key typed after the change is the next key.
TEST_F(ConsoleTest, BufferSizeEventRepaintsTheScreenFromTheCells) {
  ConsoleDisplay display(session_);
  ConsoleKeyboard keyboard(session_);
  keyboard.discard_pending();
  const int columns = display.columns();
  const int rows = display.rows();
  const std::vector<Cell> cells = marked_screen(columns, rows);
  // What the console made of the screen in resizing: other text, and the
  // cursor shown.
  display.clear();
  const uint8_t other[] = {'?', '?', '?'};
  for (int r = 1; r <= rows; ++r) display.write_run(r, 1, other, sizeof other, 0x70);
  const CONSOLE_CURSOR_INFO shown{25, TRUE};
  SetConsoleCursorInfo(session_->output(), &shown);
  EXPECT_EQ(display.take_window_change(), WindowChange::kNone);

  INPUT_RECORD record{};
  record.EventType = WINDOW_BUFFER_SIZE_EVENT;
  record.Event.WindowBufferSizeEvent.dwSize =
      COORD{static_cast<SHORT>(columns), static_cast<SHORT>(rows)};
  DWORD written = 0;
  ASSERT_TRUE(WriteConsoleInputW(session_->input(), &record, 1, &written));
  inject('K', 0x25, L'k', 0);
  EXPECT_EQ(keyboard.wait_unless_resized(), std::nullopt);
  ASSERT_EQ(display.take_window_change(), WindowChange::kResized);
  EXPECT_EQ(display.take_window_change(), WindowChange::kNone);
  display.repaint(cells.data(), Position{9, 12});
  for (int r = 1; r <= rows; ++r) {
    for (int c = 1; c <= columns; ++c) {
      const Cell& want = cells[static_cast<size_t>((r - 1) * columns + (c - 1))];
      const CHAR_INFO got = cell(r, c);
      ASSERT_EQ(got.Char.UnicodeChar, want.ch == 0xDB ? L'\u2588' : want.ch) << r << "," << c;
      ASSERT_EQ(got.Attributes, want.attr) << r << "," << c;
    }
  }
  CONSOLE_CURSOR_INFO info{};
  GetConsoleCursorInfo(session_->output(), &info);
  EXPECT_FALSE(info.bVisible);
  CONSOLE_SCREEN_BUFFER_INFO buffer{};
  GetConsoleScreenBufferInfo(session_->output(), &buffer);
  EXPECT_EQ(buffer.dwCursorPosition.X, session_->cell(9, 12).X);
  EXPECT_EQ(buffer.dwCursorPosition.Y, session_->cell(9, 12).Y);
  EXPECT_EQ(keyboard.wait_unless_resized(), (Key{'k', 0}));
}

// The console's buffer and window given a size, the window's top left at the
// buffer's (the window never passes the buffer).
void resize_console(HANDLE out, int columns, int rows) {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  GetConsoleScreenBufferInfo(out, &info);
  const SMALL_RECT fits{0, 0, static_cast<SHORT>(std::min<int>(columns, info.dwSize.X) - 1),
                        static_cast<SHORT>(std::min<int>(rows, info.dwSize.Y) - 1)};
  SetConsoleWindowInfo(out, TRUE, &fits);
  EXPECT_TRUE(SetConsoleScreenBufferSize(
      out, COORD{static_cast<SHORT>(columns), static_cast<SHORT>(rows)}));
  const SMALL_RECT window{0, 0, static_cast<SHORT>(columns - 1), static_cast<SHORT>(rows - 1)};
  EXPECT_TRUE(SetConsoleWindowInfo(out, TRUE, &window));
}

// The console really resized: it reports the change only because the
// program's input mode asks for it. A larger window gets the screen at its
// top left and blanks beyond; a smaller one that is still large enough the
// screen cut to it; one below 40x25 goes over to lines: the one line on
// standard error, the cursor shown, the size changes no longer reported, and
// nothing drawn any more.
TEST_F(ConsoleTest, ResizedWindowIsDrawnAnewOrGoesOverToLines) {
  CONSOLE_SCREEN_BUFFER_INFO before{};
  ASSERT_TRUE(GetConsoleScreenBufferInfo(session_->output(), &before));
  const int columns = session_->columns();
  const int rows = session_->rows();
  ASSERT_GE(columns, 50);
  ASSERT_GE(rows, 25);
  const std::vector<Cell> cells = marked_screen(columns, rows);
  ConsoleDisplay display(session_);
  ConsoleKeyboard keyboard(session_);
  keyboard.discard_pending();
  // Resized, then a key: the wait ends for the resize, before the key.
  auto resized_to = [&](int to_columns, int to_rows) {
    resize_console(session_->output(), to_columns, to_rows);
    inject('K', 0x25, L'k', 0);
    const std::optional<Key> first = keyboard.wait_unless_resized();
    EXPECT_EQ(first, std::nullopt);
    const WindowChange change = display.take_window_change();
    // (A wait that took the key leaves none to wait for.)
    if (!first) {
      EXPECT_EQ(keyboard.wait_unless_resized(), (Key{'k', 0}));
    }
    return change;
  };

  ASSERT_EQ(resized_to(columns + 20, rows + 5), WindowChange::kResized);
  // The grown area holds what the console left there until the repaint.
  std::vector<CHAR_INFO> marks(static_cast<size_t>((columns + 20) * (rows + 5)));
  for (CHAR_INFO& mark : marks) mark = CHAR_INFO{{L'x'}, 0x4F};
  SMALL_RECT all{0, 0, static_cast<SHORT>(columns + 19), static_cast<SHORT>(rows + 4)};
  WriteConsoleOutputW(session_->output(), marks.data(),
                      COORD{static_cast<SHORT>(columns + 20), static_cast<SHORT>(rows + 5)},
                      COORD{0, 0}, &all);
  display.repaint(cells.data(), Position{3, 4});
  for (const auto& [row, column] : {std::pair{1, 1},
                                    {rows, columns},
                                    {1, columns + 1},
                                    {rows + 1, 1},
                                    {rows + 5, columns + 20}}) {
    const CHAR_INFO got = cell(row, column);
    const bool on_screen = row <= rows && column <= columns;
    const Cell want =
        on_screen ? cells[static_cast<size_t>((row - 1) * columns + (column - 1))] : Cell{};
    EXPECT_EQ(got.Char.UnicodeChar, want.ch == 0xDB ? L'\u2588' : want.ch) << row << "," << column;
    EXPECT_EQ(got.Attributes, want.attr) << row << "," << column;
  }

  ASSERT_EQ(resized_to(40, 25), WindowChange::kResized);
  display.repaint(cells.data(), Position{3, 4});
  EXPECT_EQ(row_text(2, 1, 40), [&] {
    std::wstring want;
    for (int c = 0; c < 40; ++c) {
      const uint8_t ch = cells[static_cast<size_t>(columns + c)].ch;
      want += ch == 0xDB ? L'\u2588' : static_cast<wchar_t>(ch);
    }
    return want;
  }());

  // Standard error to a file for the line.
  wchar_t temp_dir[MAX_PATH];
  wchar_t err_name[MAX_PATH];
  ASSERT_TRUE(GetTempPathW(MAX_PATH, temp_dir));
  ASSERT_TRUE(GetTempFileNameW(temp_dir, L"mig", 0, err_name));
  HANDLE err = CreateFileW(err_name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                           CREATE_ALWAYS, FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  ASSERT_NE(err, INVALID_HANDLE_VALUE);
  const HANDLE saved_err = GetStdHandle(STD_ERROR_HANDLE);
  SetStdHandle(STD_ERROR_HANDLE, err);
  ASSERT_EQ(resized_to(39, 25), WindowChange::kTooSmall);
  display.go_over_to_lines(true);
  SetStdHandle(STD_ERROR_HANDLE, saved_err);
  std::string told(200, '\0');
  DWORD got = 0;
  SetFilePointer(err, 0, nullptr, FILE_BEGIN);
  ReadFile(err, told.data(), static_cast<DWORD>(told.size()), &got, nullptr);
  told.resize(got);
  CloseHandle(err);
  const std::string line = common::too_small_line("window", common::ScreenSize{39, 25});
  EXPECT_EQ(told, line.substr(0, line.size() - 1) + "\r\n");
  CONSOLE_CURSOR_INFO info{};
  GetConsoleCursorInfo(session_->output(), &info);
  EXPECT_TRUE(info.bVisible);
  // The window blanked in the console's own attribute, for the lines that
  // start at its top left.
  for (const int row : {1, 2, 25}) {
    EXPECT_EQ(row_text(row, 1, 39), std::wstring(39, L' ')) << row;
    EXPECT_EQ(cell(row, 39).Attributes, session_->attribute_at_start()) << row;
  }
  CONSOLE_SCREEN_BUFFER_INFO screen{};
  ASSERT_TRUE(GetConsoleScreenBufferInfo(session_->output(), &screen));
  EXPECT_EQ(screen.dwCursorPosition.X, session_->cell(1, 1).X);
  EXPECT_EQ(screen.dwCursorPosition.Y, session_->cell(1, 1).Y);
  DWORD mode = 0;
  GetConsoleMode(session_->input(), &mode);
  EXPECT_EQ(mode, program_input_mode(mode_before_));
  const std::wstring shown = row_text(2, 1, 3);
  const uint8_t text[] = {'#', '#', '#'};
  display.write_run(2, 1, text, sizeof text, kNormalAttribute);
  display.clear();
  display.repaint(cells.data(), Position{1, 1});
  EXPECT_EQ(row_text(2, 1, 3), shown);
  // Back to the size at start: no longer followed.
  resize_console(session_->output(), before.dwSize.X, before.dwSize.Y);
  inject('K', 0x25, L'k', 0);
  EXPECT_EQ(keyboard.wait_unless_resized(), (Key{'k', 0}));
  EXPECT_EQ(display.take_window_change(), WindowChange::kNone);
}

TEST_F(ConsoleTest, CtrlCIsAKeyAndTheProgramGoesOn) {
  ConsoleKeyboard keyboard(session_);
  keyboard.discard_pending();
  EXPECT_FALSE(keyboard.poll());
  inject('C', 0x2E, 3, LEFT_CTRL_PRESSED);
  inject('C', 0x2E, 3, LEFT_CTRL_PRESSED, false);
  inject(VK_F1, 0x3B, 0, 0);
  inject(VK_ESCAPE, 0x01, 0, 0);
  inject('Y', 0x15, L'y', 0);
  EXPECT_EQ(keyboard.poll(), (Key{kCtrlC, 0}));
  EXPECT_EQ(keyboard.poll(), (Key{0, common::scan::kF1}));
  EXPECT_EQ(keyboard.wait(), (Key{kEsc, 0}));
  EXPECT_EQ(keyboard.wait(), (Key{'y', 0}));
  EXPECT_FALSE(keyboard.poll());
  inject('N', 0x31, L'n', 0);
  keyboard.discard_pending();
  EXPECT_FALSE(keyboard.poll());
}

TEST_F(ConsoleTest, CtrlBreakArrivesAsTheBreakKey) {
  ConsoleKeyboard keyboard(session_);
  keyboard.discard_pending();
  // What the console's control handler thread does on Ctrl-Break.
  EXPECT_TRUE(on_control_event(CTRL_BREAK_EVENT));
  EXPECT_TRUE(on_control_event(CTRL_C_EVENT));
  EXPECT_EQ(keyboard.wait(), (kCtrlBreak));
  EXPECT_FALSE(keyboard.poll());
}

// The held last screen of a double-clicked run: what was typed before is
// dropped, a key going up or a modifier alone is not a key press, Ctrl-C
// is one; the input mode is put back and the keys after it stay.
TEST(LastScreenConsoleTest, HoldEndsOnTheNextKeyPressed) {
  HANDLE in = CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE,
                          FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(in, INVALID_HANDLE_VALUE) << "no console: run this binary in a terminal";
  DWORD mode_before = 0;
  ASSERT_TRUE(GetConsoleMode(in, &mode_before));
  auto key = [&](WORD vk, wchar_t ch, bool down, DWORD state = 0) {
    INPUT_RECORD record{};
    record.EventType = KEY_EVENT;
    record.Event.KeyEvent.bKeyDown = down;
    record.Event.KeyEvent.wRepeatCount = 1;
    record.Event.KeyEvent.wVirtualKeyCode = vk;
    record.Event.KeyEvent.uChar.UnicodeChar = ch;
    record.Event.KeyEvent.dwControlKeyState = state;
    DWORD written = 0;
    WriteConsoleInputW(in, &record, 1, &written);
  };
  FlushConsoleInputBuffer(in);
  key('X', L'x', true);  // typed before the end
  std::atomic<bool> typed{false};
  std::thread typist([&] {
    // The keys go in once the hold has dropped the X, however slow the
    // console is to get there.
    DWORD waiting = 1;
    for (int i = 0; i < 2000 && GetNumberOfConsoleInputEvents(in, &waiting) && waiting > 0; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    typed = true;
    key(VK_SHIFT, 0, true, SHIFT_PRESSED);
    key('A', L'a', false);
    key('C', 3, true, LEFT_CTRL_PRESSED);
    key('Z', L'z', true);
  });
  HANDLE out = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(out, INVALID_HANDLE_VALUE);
  hold_last_screen(in, out, "");
  CloseHandle(out);
  EXPECT_TRUE(typed);
  typist.join();
  DWORD left = 0;
  GetNumberOfConsoleInputEvents(in, &left);
  EXPECT_EQ(left, 1u);
  DWORD mode_after = 0;
  GetConsoleMode(in, &mode_after);
  EXPECT_EQ(mode_after, mode_before);
  FlushConsoleInputBuffer(in);
  CloseHandle(in);
}

// The held window's lines on the console: below the program's last row
// after one blank row, the closing line broken at blanks to the window's
// width (a row may fill it), then how to close the window, the cursor after
// it. A screen used to its last row moves up to make room: none of it is
// covered.
TEST(LastScreenConsoleTest, LinesStandBelowTheProgramsLastRow) {
  HANDLE in = CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE,
                          FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  HANDLE out = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(in, INVALID_HANDLE_VALUE) << "no console: run this binary in a terminal";
  ASSERT_NE(out, INVALID_HANDLE_VALUE);
  CONSOLE_SCREEN_BUFFER_INFO start{};
  ASSERT_TRUE(GetConsoleScreenBufferInfo(out, &start));
  const int rows = start.srWindow.Bottom - start.srWindow.Top + 1;
  ASSERT_EQ(start.srWindow.Right - start.srWindow.Left + 1, 80);
  ASSERT_GE(rows, 10);
  auto window = [&] {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    GetConsoleScreenBufferInfo(out, &info);
    return info;
  };
  auto clear = [&] {
    DWORD put = 0;
    FillConsoleOutputCharacterW(out, L' ', start.dwSize.X * start.dwSize.Y, COORD{0, 0}, &put);
    SetConsoleWindowInfo(out, TRUE, &start.srWindow);
  };
  auto put = [&](int row, const std::wstring& text) {
    DWORD put = 0;
    WriteConsoleOutputCharacterW(
        out, text.data(), static_cast<DWORD>(text.size()),
        COORD{start.srWindow.Left, static_cast<SHORT>(start.srWindow.Top + row - 1)}, &put);
  };
  // A window row as it is now, its trailing blanks dropped.
  auto row_text = [&](int row) {
    const CONSOLE_SCREEN_BUFFER_INFO now = window();
    std::wstring text(80, L' ');
    DWORD got = 0;
    ReadConsoleOutputCharacterW(
        out, text.data(), 80,
        COORD{now.srWindow.Left, static_cast<SHORT>(now.srWindow.Top + row - 1)}, &got);
    text.erase(text.find_last_not_of(L' ') + 1);
    return text;
  };
  // Holds with a key typed once the hold has dropped what came before.
  auto hold = [&](const std::string& closing) {
    FlushConsoleInputBuffer(in);
    INPUT_RECORD record{};
    record.EventType = KEY_EVENT;
    record.Event.KeyEvent.bKeyDown = TRUE;
    record.Event.KeyEvent.wRepeatCount = 1;
    record.Event.KeyEvent.wVirtualKeyCode = 'X';
    record.Event.KeyEvent.uChar.UnicodeChar = L'x';
    DWORD written = 0;
    WriteConsoleInputW(in, &record, 1, &written);
    std::thread typist([&] {
      DWORD waiting = 1;
      for (int i = 0; i < 2000 && GetNumberOfConsoleInputEvents(in, &waiting) && waiting > 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      DWORD typed = 0;
      WriteConsoleInputW(in, &record, 1, &typed);
    });
    hold_last_screen(in, out, closing);
    typist.join();
  };
  const std::wstring prompt = L"Press any key to close this window.";

  clear();
  put(1, L"MIGRA.EXE By Q.Morrant");
  hold(
      "migra: C:\\Users\\Anna\\My Kivota Data: stopped by error 53 (File not found): there is "
      "no KIVOTA.DAT in this folder: name the one that holds it (migra DIR)\n");
  EXPECT_EQ(row_text(1), L"MIGRA.EXE By Q.Morrant");
  EXPECT_EQ(row_text(2), L"");
  EXPECT_EQ(row_text(3),
            L"migra: C:\\Users\\Anna\\My Kivota Data: stopped by error 53 (File not found): there");
  EXPECT_EQ(row_text(4),
            L"is no KIVOTA.DAT in this folder: name the one that holds it (migra DIR)");
  EXPECT_EQ(row_text(5), prompt);
  EXPECT_EQ(row_text(6), L"");
  CONSOLE_SCREEN_BUFFER_INFO now = window();
  EXPECT_EQ(now.dwCursorPosition.Y, now.srWindow.Top + 4);
  EXPECT_EQ(now.dwCursorPosition.X, now.srWindow.Left + static_cast<SHORT>(prompt.size()));

  // Every row used: the screen moves up by the blank row and the two lines.
  clear();
  for (int r = 1; r <= rows; ++r) put(r, L"row " + std::to_wstring(r));
  hold("migra: C:\\DATA: left unchanged\n");
  for (int r = 1; r <= rows - 3; ++r) EXPECT_EQ(row_text(r), L"row " + std::to_wstring(r + 3));
  EXPECT_EQ(row_text(rows - 2), L"");
  EXPECT_EQ(row_text(rows - 1), L"migra: C:\\DATA: left unchanged");
  EXPECT_EQ(row_text(rows), prompt);

  // With buffer rows below the window, the window goes down over them, as
  // printing would, and the rows it leaves stay in the buffer above it.
  clear();
  ASSERT_TRUE(SetConsoleScreenBufferSize(
      out, COORD{start.dwSize.X, static_cast<SHORT>(start.srWindow.Bottom + 11)}));
  for (int r = 1; r <= rows; ++r) put(r, L"row " + std::to_wstring(r));
  hold("migra: C:\\DATA: left unchanged\n");
  now = window();
  EXPECT_EQ(now.srWindow.Top, start.srWindow.Top + 3);
  for (int r = 1; r <= rows - 3; ++r) EXPECT_EQ(row_text(r), L"row " + std::to_wstring(r + 3));
  EXPECT_EQ(row_text(rows), prompt);
  std::wstring above(6, L' ');
  DWORD got = 0;
  ReadConsoleOutputCharacterW(out, above.data(), 5, COORD{start.srWindow.Left, start.srWindow.Top},
                              &got);
  EXPECT_EQ(above.substr(0, 5), L"row 1");
  SetConsoleWindowInfo(out, TRUE, &start.srWindow);
  EXPECT_TRUE(SetConsoleScreenBufferSize(out, start.dwSize));

  clear();
  SetConsoleCursorPosition(out, COORD{0, 0});
  CloseHandle(out);
  CloseHandle(in);
}

}  // namespace
}  // namespace migra::windows
