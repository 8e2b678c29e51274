// Fuzz target: host text read into code page 437 under a UTF-8 locale, and
// the program's bytes written back.
//
// Every byte string of the program comes back from its host text unchanged.
// Host text comes back unchanged from its mapping exactly when the mapping
// says that nothing was lost; the mapping is never longer than the text, and
// a name that holds a "?" never reaches the host. Under any other locale
// both ways give the bytes as they are.
//
// Input: the text.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/check.h"
#include "platform/posix/host_names.h"

namespace migra::fuzz {
namespace {

using posix::HostNames;

void check(std::string_view text) {
  const HostNames utf8(HostNames::Encoding::kUtf8);
  bool lossless = false;
  const Bytes program = utf8.from_host(text, &lossless);
  FUZZ_CHECK(program.size() <= text.size());
  FUZZ_CHECK(lossless == (utf8.to_host(program) == text));

  // The input as the program's bytes.
  const std::string host = utf8.to_host(text);
  bool back_lossless = false;
  FUZZ_CHECK(utf8.from_host(host, &back_lossless) == text);
  FUZZ_CHECK(back_lossless);
  FUZZ_CHECK(utf8.host_name(text).has_value() == (text.find('?') == std::string_view::npos));

  const HostNames bytes(HostNames::Encoding::kBytes);
  FUZZ_CHECK(bytes.from_host(text) == text);
  FUZZ_CHECK(bytes.to_host(text) == text);
}

}  // namespace
}  // namespace migra::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  migra::fuzz::check(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
