// The standard handles as the console takes them. Standard input counts as
// redirected when the console's keyboard could not be taken over, so that
// keys are read from it as bytes; standard output counts as redirected when
// the screen cannot be drawn on (a terminal that cannot address the cursor),
// so that printed text goes out as lines, as it does to a file.
#pragma once

#include "runtime/system.h"

namespace migra::common {

class ConsoleStreams : public StandardStreams {
 public:
  ConsoleStreams(StandardStreams& streams, bool keys_from_input, bool line_output)
      : streams_(streams), keys_from_input_(keys_from_input), line_output_(line_output) {}

  bool input_is_console() override { return !keys_from_input_ && streams_.input_is_console(); }
  bool output_is_console() override { return !line_output_ && streams_.output_is_console(); }
  bool read_input_byte(uint8_t& byte) override { return streams_.read_input_byte(byte); }
  void write_output(const uint8_t* buf, size_t n) override { streams_.write_output(buf, n); }
  void flush() override { streams_.flush(); }
  void update_ended() override { streams_.update_ended(); }

 private:
  StandardStreams& streams_;
  const bool keys_from_input_;
  const bool line_output_;
};

}  // namespace migra::common
