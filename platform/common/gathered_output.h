// Redirected standard output gathered into few writes, as both hosts write
// it: a screen update goes out once a line's worth has gathered, and
// everything once a few kilobytes have.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace migra::common {

class GatheredOutput {
 public:
  // How much is gathered before it goes out by itself.
  static constexpr size_t kGathered = 4096;
  // How much has gathered when a screen update ends for it to go out then.
  static constexpr size_t kUpdateGathered = 80;

  // `send` writes bytes to the output, whole or as far as it can.
  explicit GatheredOutput(std::function<void(const uint8_t*, size_t)> send)
      : send_(std::move(send)) {}

  void write(const uint8_t* buf, size_t n) {
    gathered_.append(reinterpret_cast<const char*>(buf), n);
    if (gathered_.size() >= kGathered) flush();
  }
  void update_ended() {
    if (gathered_.size() >= kUpdateGathered) flush();
  }
  void flush() {
    if (gathered_.empty()) return;
    send_(reinterpret_cast<const uint8_t*>(gathered_.data()), gathered_.size());
    gathered_.clear();
  }

 private:
  std::function<void(const uint8_t*, size_t)> send_;
  std::string gathered_;
};

}  // namespace migra::common
