// The standard handles as the console takes them. Standard input counts as
// redirected when the console's keyboard could not be taken over, so that
// keys are read from it as bytes; standard output counts as redirected when
// the screen cannot be drawn on (a terminal that cannot address the cursor),
// so that printed text goes out as lines, as it does to a file. Lines to a
// terminal too small to draw on, whose width is known, go out as it shows
// them (TerminalLines).
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "platform/common/terminal_lines.h"
#include "runtime/system.h"

namespace migra::app {

class ConsoleStreams : public StandardStreams {
 public:
  // `line_columns`: the width of the terminal on standard output while it
  // gets line output for being too small, 0 otherwise (ConsoleDevices).
  ConsoleStreams(StandardStreams& streams, bool keys_from_input, bool line_output,
                 std::function<int()> line_columns = {})
      : streams_(streams),
        keys_from_input_(keys_from_input),
        line_output_(line_output),
        line_columns_(std::move(line_columns)) {}
  ConsoleStreams(const ConsoleStreams&) = delete;
  ConsoleStreams& operator=(const ConsoleStreams&) = delete;

  bool input_is_console() override { return !keys_from_input_ && streams_.input_is_console(); }
  bool output_is_console() override { return !line_output_ && streams_.output_is_console(); }
  bool read_input_byte(uint8_t& byte) override { return streams_.read_input_byte(byte); }
  void write_output(const uint8_t* buf, size_t n) override {
    if (terminal_lines()) {
      lines_->write(buf, n);
    } else {
      streams_.write_output(buf, n);
    }
  }
  void flush() override { streams_.flush(); }
  void update_ended() override {
    if (terminal_lines()) lines_->update_ended();
    streams_.update_ended();
  }

 private:
  StandardStreams& streams_;
  const bool keys_from_input_;
  // Whether the lines go to a terminal as it shows them: from the first
  // write on which it is known to be too small and its width.
  bool terminal_lines() {
    if (!lines_ && line_columns_ && streams_.output_is_console()) {
      if (const int columns = line_columns_(); columns > 0) {
        lines_.emplace(columns, [this](std::string_view bytes) {
          streams_.write_output(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
        });
      }
    }
    return lines_.has_value();
  }

  const bool line_output_;
  std::function<int()> line_columns_;
  std::optional<common::TerminalLines> lines_;
};

}  // namespace migra::app
