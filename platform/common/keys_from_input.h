// The standard handles with standard input counted as redirected, so that
// keys are read from it as bytes: for when standard input is the console but
// the console's keyboard could not be taken over.
#pragma once

#include "runtime/system.h"

namespace migra::common {

class KeysFromInput : public StandardStreams {
 public:
  explicit KeysFromInput(StandardStreams& streams) : streams_(streams) {}

  bool input_is_console() override { return false; }
  bool output_is_console() override { return streams_.output_is_console(); }
  bool read_input_byte(uint8_t& byte) override { return streams_.read_input_byte(byte); }
  void write_output(const uint8_t* buf, size_t n) override { streams_.write_output(buf, n); }
  void flush() override { streams_.flush(); }
  void update_ended() override { streams_.update_ended(); }

 private:
  StandardStreams& streams_;
};

}  // namespace migra::common
