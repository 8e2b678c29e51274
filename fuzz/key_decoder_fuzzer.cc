// Fuzz target: the key decoder fed arbitrary bytes at arbitrary, increasing
// times.
//
// Once the input has ended and the Escape timeout has passed, nothing may be
// left waiting on time, and nothing held back: a control byte typed then is
// one key of its own, and the characters typed after it come out as typed.
// Every key has a character code or a scan code, no byte gives more than one
// key, a run of printable ASCII is those characters, and when no pause
// reaches the timeout the keys are those of the same bytes read at once.
//
// Input: one option byte, then the bytes from the terminal.
//   bits 0-1: the terminal family;
//   bits 2-7: a seed for the pauses between bytes (0: all in one read).

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/check.h"
#include "platform/posix/terminal/key_decoder.h"

namespace migra::fuzz {
namespace {

using std::chrono::milliseconds;
using terminal::KeyDecoder;
using terminal::TerminalFamily;
using terminal::Time;

const Time kStart = Time{} + std::chrono::hours(1);

std::vector<Key> drain(KeyDecoder& decoder) {
  std::vector<Key> keys;
  while (std::optional<Key> key = decoder.next()) keys.push_back(*key);
  return keys;
}

// The pause before each byte, from a small generator, around the timeout.
class Pauses {
 public:
  explicit Pauses(uint8_t seed) : state_(seed) {}
  bool none() const { return state_ == 0; }
  milliseconds next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 17;
    state_ ^= state_ << 5;
    constexpr int kChoices[] = {0, 0, 1, 10, 49, 50, 51, 200};
    return milliseconds(kChoices[state_ % 8]);
  }

 private:
  uint32_t state_;
};

void run(const uint8_t* data, size_t size) {
  if (size == 0) return;
  const auto family = static_cast<TerminalFamily>(data[0] & 3);
  Pauses pauses(static_cast<uint8_t>(data[0] >> 2));
  const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  const milliseconds timeout = KeyDecoder::kEscapeTimeout;

  KeyDecoder decoder(family);
  std::vector<Key> keys;
  Time now = kStart;
  bool paused_out = false;
  for (char byte : bytes) {
    if (!pauses.none()) {
      const milliseconds pause = pauses.next();
      paused_out = paused_out || pause >= timeout;
      now += pause;
    }
    decoder.feed(static_cast<uint8_t>(byte), now);
    decoder.on_time(now);
    for (Key key : drain(decoder)) keys.push_back(key);
  }
  now += timeout;
  decoder.on_time(now);
  for (Key key : drain(decoder)) keys.push_back(key);
  FUZZ_CHECK(!decoder.deadline().has_value());

  FUZZ_CHECK(keys.size() <= bytes.size());
  for (Key key : keys) FUZZ_CHECK(key.code != 0 || key.scan != 0);

  bool printable = true;
  for (char byte : bytes) printable = printable && byte >= 0x20 && byte <= 0x7E;
  if (printable) {
    FUZZ_CHECK(keys.size() == bytes.size());
    for (size_t i = 0; i < keys.size(); ++i) {
      FUZZ_CHECK(keys[i] == (Key{static_cast<uint8_t>(bytes[i]), 0}));
    }
  }

  if (!paused_out) {
    KeyDecoder at_once(family);
    at_once.feed(bytes, kStart);
    at_once.on_time(kStart + timeout);
    FUZZ_CHECK(drain(at_once) == keys);
  }

  // Nothing is held back: a sequence still open can only be waiting for its
  // final byte, and a control byte ends it and is a key of its own.
  now += milliseconds(1);
  decoder.feed('\r', now);
  FUZZ_CHECK((drain(decoder) == std::vector<Key>{Key{kEnter, 0}}));
  const std::string_view typed = "Yes, 1 [O~";
  decoder.feed(typed, now);
  const std::vector<Key> after = drain(decoder);
  FUZZ_CHECK(after.size() == typed.size());
  for (size_t i = 0; i < after.size(); ++i) {
    FUZZ_CHECK(after[i] == (Key{static_cast<uint8_t>(typed[i]), 0}));
  }
  FUZZ_CHECK(!decoder.deadline().has_value());

  decoder.feed(bytes, now);
  decoder.reset();
  FUZZ_CHECK(!decoder.has_key());
  FUZZ_CHECK(!decoder.deadline().has_value());
}

}  // namespace
}  // namespace migra::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  migra::fuzz::run(data, size);
  return 0;
}
