#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "platform/posix/terminal/terminal_display.h"

namespace migra::terminal {
namespace {

// Counts the occurrences of `part` in `s`.
size_t count(const std::string& s, const std::string& part) {
  size_t n = 0;
  for (size_t at = s.find(part); at != std::string::npos; at = s.find(part, at + 1)) ++n;
  return n;
}

// A display over a pipe, with the writes counted.
class DisplayOverPipe : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(::pipe(fds_), 0);
    ASSERT_EQ(::fcntl(fds_[0], F_SETFL, O_NONBLOCK), 0);
  }
  void TearDown() override {
    display_.reset();
    ::close(fds_[0]);
    ::close(fds_[1]);
  }

  TerminalDisplay& make(int columns = 80, int rows = 25, Position start = {1, 1},
                        bool colours = true) {
    display_ = std::make_unique<TerminalDisplay>(
        fds_[1], columns, rows, start,
        [this](int fd, const void* data, size_t n) {
          ++writes_;
          return ::write(fd, data, n);
        },
        colours);
    return *display_;
  }

  // What was written since the last call.
  std::string output() {
    std::string out;
    char buf[4096];
    ssize_t n;
    while ((n = ::read(fds_[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
    return out;
  }

  static void run(TerminalDisplay& d, int row, int column, const std::string& text,
                  uint8_t attribute = kNormalAttribute) {
    d.write_run(row, column, reinterpret_cast<const uint8_t*>(text.data()), text.size(), attribute);
  }

  int fds_[2] = {-1, -1};
  int writes_ = 0;
  std::unique_ptr<TerminalDisplay> display_;
};

TEST_F(DisplayOverPipe, StartSetsScrollRegionAutowrapOffAndHidesCursor) {
  make(80, 25);
  const std::string out = output();
  EXPECT_NE(out.find("\x1b[1;24r"), std::string::npos);  // bottom row kept out
  EXPECT_NE(out.find("\x1b[?7l"), std::string::npos);
  EXPECT_NE(out.find("\x1b[?25l"), std::string::npos);
  EXPECT_EQ(out.find("\x1b[?1049h"), std::string::npos);  // no alternate screen
  EXPECT_EQ(out.find("\x1b[?47h"), std::string::npos);
}

TEST_F(DisplayOverPipe, ScrollRegionFollowsTheRowCount) {
  make(132, 43);
  EXPECT_NE(output().find("\x1b[1;42r"), std::string::npos);
}

TEST_F(DisplayOverPipe, RunIsOneCursorMoveAndItsCharacters) {
  TerminalDisplay& d = make();
  output();
  run(d, 5, 10, "HELLO");
  d.flush();
  EXPECT_EQ(output(), "\x1b[0;37;40m\x1b[5;10HHELLO");
}

TEST_F(DisplayOverPipe, RedundantMovesAndColourChangesAreSkipped) {
  TerminalDisplay& d = make();
  output();
  run(d, 3, 1, "ab");
  run(d, 3, 3, "cd");     // goes on where the cursor stands
  d.move_cursor({3, 5});  // already there
  run(d, 4, 1, "ef");
  d.move_cursor({4, 3});
  d.flush();
  const std::string out = output();
  EXPECT_EQ(count(out, "\x1b[0;37;40m"), 1u);
  EXPECT_EQ(count(out, "H"), 2u) << out;  // CUP to 3;1 and 4;1 only
  EXPECT_EQ(out, "\x1b[0;37;40m\x1b[3;1Habcd\x1b[4;1Hef");
}

TEST_F(DisplayOverPipe, RunEndingOnLastColumnLeavesCursorThere) {
  TerminalDisplay& d = make(10, 5);
  output();
  run(d, 2, 8, "xyz");
  d.move_cursor({2, 11});  // after the last column: shown on it
  d.flush();
  EXPECT_EQ(output(), "\x1b[0;37;40m\x1b[2;8Hxyz");
  d.move_cursor({3, 11});
  d.flush();
  EXPECT_EQ(output(), "\x1b[3;10H");
}

TEST_F(DisplayOverPipe, GlyphsAreCp437InUtf8) {
  const std::vector<std::pair<uint8_t, std::string>> cases = {
      {0, " "},        {1, "\u263a"},   {2, "\u263b"},   {7, "\u2022"},   {13, "\u266a"},
      {27, "\u2190"},  {65, "A"},       {127, "\u2302"}, {130, "\u00e9"}, {176, "\u2591"},
      {201, "\u2554"}, {219, "\u2588"}, {225, "\u00df"}, {254, "\u25a0"}, {255, "\u00a0"},
  };
  TerminalDisplay& d = make();
  for (const auto& [code, glyph] : cases) {
    SCOPED_TRACE(static_cast<int>(code));
    output();
    d.write_run(7, 1, &code, 1, kNormalAttribute);
    d.flush();
    const std::string out = output();
    ASSERT_GE(out.size(), glyph.size());
    EXPECT_EQ(out.substr(out.size() - glyph.size()), glyph);
    EXPECT_EQ(out.substr(0, out.size() - glyph.size()).find_first_not_of("\x1b[0123456789;mH"),
              std::string::npos);
  }
}

TEST_F(DisplayOverPipe, EveryGlyphIsOneCharacter) {
  // Each code is one Unicode character: a UTF-8 lead byte, then only
  // continuation bytes.
  TerminalDisplay& d = make();
  for (int code = 0; code < 256; ++code) {
    d.move_cursor({5, 5});
    d.flush();
    output();
    const uint8_t c = static_cast<uint8_t>(code);
    d.write_run(1, 1, &c, 1, kNormalAttribute);
    d.flush();
    std::string out = output();
    const std::string cup = "\x1b[1;1H";
    const size_t at = out.find(cup);
    ASSERT_NE(at, std::string::npos) << code;
    out = out.substr(at + cup.size());
    ASSERT_FALSE(out.empty()) << code;
    size_t leads = 0;
    for (char ch : out) leads += (static_cast<uint8_t>(ch) & 0xC0) != 0x80;
    EXPECT_EQ(leads, 1u) << code;
    EXPECT_GE(static_cast<uint8_t>(out[0]), 0x20) << code;  // no control byte reaches the terminal
    EXPECT_NE(static_cast<uint8_t>(out[0]), 0x7F) << code;
  }
}

TEST_F(DisplayOverPipe, OneWritePerFlush) {
  TerminalDisplay& d = make();
  output();
  writes_ = 0;
  run(d, 1, 1, "one");
  run(d, 2, 1, "two");
  d.scroll_text_area();
  d.clear();
  d.bell();
  d.move_cursor({9, 9});
  EXPECT_EQ(writes_, 0);
  d.flush();
  EXPECT_EQ(writes_, 1);
  d.flush();  // nothing new
  EXPECT_EQ(writes_, 1);
}

TEST_F(DisplayOverPipe, PartialWritesAndInterruptionsAreRetried) {
  int calls = 0;
  display_ = std::make_unique<TerminalDisplay>(
      fds_[1], 80, 25, Position{1, 1}, [&calls](int fd, const void* data, size_t n) -> ssize_t {
        if (++calls % 3 == 0) {
          errno = EINTR;
          return -1;
        }
        return ::write(fd, data, std::min<size_t>(n, 2));
      });
  output();
  run(*display_, 2, 2, "PARTIAL");
  display_->flush();
  EXPECT_EQ(output(), "\x1b[0;37;40m\x1b[2;2HPARTIAL");
  display_.reset();  // before `calls` goes
}

TEST_F(DisplayOverPipe, WriteErrorIsGivenUpSilently) {
  int calls = 0;
  display_ = std::make_unique<TerminalDisplay>(fds_[1], 80, 25, Position{1, 1},
                                               [&calls](int, const void*, size_t) -> ssize_t {
                                                 ++calls;
                                                 errno = EIO;
                                                 return -1;
                                               });
  const int after_start = calls;
  run(*display_, 2, 2, "lost");
  display_->flush();
  EXPECT_EQ(calls, after_start + 1);
  display_->flush();  // the lost bytes are not sent again
  EXPECT_EQ(calls, after_start + 1);
  display_.reset();  // before `calls` goes
}

TEST_F(DisplayOverPipe, ScrollIndexesOnTheRegionsLastRowInNormalColours) {
  TerminalDisplay& d = make(80, 25);
  output();
  run(d, 3, 1, "x", 0x1F);
  d.scroll_text_area();
  d.flush();
  const std::string out = output();
  const size_t normal = out.rfind("\x1b[0;37;40m");
  const size_t cup = out.find(
      "\x1b[24;1H\x1b"
      "D");
  ASSERT_NE(normal, std::string::npos);
  ASSERT_NE(cup, std::string::npos);
  EXPECT_LT(normal, cup);
}

TEST_F(DisplayOverPipe, TwoRowScreenScrollsByBlankingTheTextRow) {
  TerminalDisplay& d = make(40, 2);
  const std::string start = output();
  EXPECT_EQ(start.find('r'), std::string::npos);  // no region of one row
  d.scroll_text_area();
  d.flush();
  EXPECT_NE(output().find("\x1b[1;1H\x1b[2K"), std::string::npos);
}

TEST_F(DisplayOverPipe, ClearErasesInNormalColoursAndBellRings) {
  TerminalDisplay& d = make();
  output();
  d.clear();
  d.bell();
  d.flush();
  EXPECT_EQ(output(), "\x1b[0;37;40m\x1b[2J\a");
}

TEST_F(DisplayOverPipe, RestoreResetsModesAndLeavesTheCursorWhereItStands) {
  TerminalDisplay& d = make(80, 25);
  output();
  run(d, 12, 1, "text");
  d.move_cursor({12, 5});
  run(d, 20, 1, "pending");  // not yet flushed: sent with the reset
  writes_ = 0;
  d.restore();
  EXPECT_EQ(writes_, 1);
  const std::string out = output();
  EXPECT_NE(out.find("pending"), std::string::npos);
  // Resetting the region homes the cursor, so the cursor is saved around it:
  // output written past the console (a fatal report) is not overwritten.
  const size_t region = out.find(
      "\x1b"
      "7\x1b[r\x1b"
      "8");
  ASSERT_NE(region, std::string::npos);
  EXPECT_GT(out.find("\x1b[?7h"), region);
  EXPECT_NE(out.find("\x1b[0m"), std::string::npos);
  EXPECT_EQ(out.find("H", region), std::string::npos);  // no cursor move after it
  EXPECT_GT(out.find("\x1b[?25h"), region);
  EXPECT_EQ(out.find("\x1b[2J"), std::string::npos);  // the text stays

  d.restore();
  display_.reset();  // the destructor does not reset again
  EXPECT_EQ(writes_, 1);
  EXPECT_EQ(output(), "");
}

TEST_F(DisplayOverPipe, RestoreWithoutPrintingLeavesTheCursorAtTheStart) {
  make(80, 25, {7, 3});
  output();
  display_.reset();
  EXPECT_EQ(output(),
            "\x1b"
            "7\x1b[r\x1b"
            "8\x1b[?7h\x1b[0m\x1b[?25h");
}

// Text past the console (a fatal report) gets the whole screen as scroll
// region and autowrap, from the cursor where it stands and with the cursor
// still hidden; restore() then resets the rest, and nothing goes out after
// it.
TEST_F(DisplayOverPipe, DirectOutputGetsTheWholeScreenAndAutowrapWhereTheCursorStands) {
  const std::string whole_screen_and_autowrap =
      "\x1b"
      "7\x1b[r\x1b"
      "8\x1b[?7h";
  TerminalDisplay& d = make(80, 25);
  output();
  run(d, 12, 1, "text");
  d.move_cursor({13, 1});
  d.flush();
  EXPECT_EQ(output(), "\x1b[0;37;40m\x1b[12;1Htext\x1b[13;1H");
  writes_ = 0;
  d.direct_output_follows();
  EXPECT_EQ(writes_, 1);
  EXPECT_EQ(output(), whole_screen_and_autowrap);
  d.restore();
  EXPECT_EQ(output(), whole_screen_and_autowrap + "\x1b[0m\x1b[?25h");
  d.direct_output_follows();
  EXPECT_EQ(output(), "");
}

// Before anything has placed the cursor (a start-up failure's text), it goes
// back to where it stood at start: the scroll region of the start homed it.
// A screen of two rows has no region, and its cursor was never moved.
TEST_F(DisplayOverPipe, DirectOutputBeforeAnyDrawingStartsWhereTheCursorStoodAtStart) {
  const struct Case {
    int columns, rows;
    Position start;
    std::string sent;
  } cases[] = {
      {80,
       25,
       {7, 3},
       "\x1b[7;3H\x1b"
       "7\x1b[r\x1b"
       "8\x1b[?7h"},
      {20,
       5,
       {5, 20},
       "\x1b[5;20H\x1b"
       "7\x1b[r\x1b"
       "8\x1b[?7h"},
      {80,
       25,
       {1, 1},
       "\x1b"
       "7\x1b[r\x1b"
       "8\x1b[?7h"},
      {40,
       2,
       {2, 9},
       "\x1b"
       "7\x1b[r\x1b"
       "8\x1b[?7h"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.columns << "x" << c.rows);
    TerminalDisplay& d = make(c.columns, c.rows, c.start);
    output();
    d.direct_output_follows();
    EXPECT_EQ(output(), c.sent);
    display_.reset();
    output();
  }
}

// Every operation of a session, from the start to the restore, with and
// without colours.
void every_operation(TerminalDisplay& d) {
  d.clear();
  const std::string text = "text";
  d.write_run(3, 5, reinterpret_cast<const uint8_t*>(text.data()), text.size(), 0x1F);
  d.write_run(4, 1, reinterpret_cast<const uint8_t*>(text.data()), text.size(), kNormalAttribute);
  d.scroll_text_area();
  d.move_cursor({24, 1});
  d.bell();
  d.flush();
  d.step_aside();
  d.take_back();
  d.clear();
  d.direct_output_follows();
  d.restore();
}

// Removes every SGR sequence (ESC [ parameters m).
std::string without_sgr(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s.compare(i, 2, "\x1b[") == 0) {
      size_t end = i + 2;
      while (end < s.size() && ((s[end] >= '0' && s[end] <= '9') || s[end] == ';')) ++end;
      if (end < s.size() && s[end] == 'm') {
        i = end;
        continue;
      }
    }
    out += s[i];
  }
  return out;
}

// Without colours (NO_COLOR) the terminal gets the same bytes, less every
// colour change and the colour reset: its own colours stay.
TEST_F(DisplayOverPipe, WithoutColoursNoSgrSequenceIsWritten) {
  every_operation(make(80, 25, {5, 1}, true));
  const std::string coloured = output();
  display_.reset();
  every_operation(make(80, 25, {5, 1}, false));
  const std::string plain = output();
  ASSERT_NE(coloured, without_sgr(coloured));  // the coloured run has some to remove
  EXPECT_EQ(plain, without_sgr(coloured));
  EXPECT_EQ(plain.find('m'), std::string::npos) << plain;  // "text" has none either
}

TEST(TerminalDisplayTest, AttributesMapPcColours) {
  const std::vector<std::pair<uint8_t, std::string>> cases = {
      {0x07, "\x1b[0;37;40m"},     {0x1F, "\x1b[0;1;37;44m"}, {0x70, "\x1b[0;30;47m"},
      {0x8C, "\x1b[0;1;5;31;40m"}, {0x4E, "\x1b[0;1;33;41m"}, {0x03, "\x1b[0;36;40m"},
  };
  for (const auto& [attribute, sgr] : cases) {
    EXPECT_EQ(TerminalDisplay::sgr_for(attribute), sgr) << static_cast<int>(attribute);
  }
}

}  // namespace
}  // namespace migra::terminal
