// Fuzz target: a data file read line by line through the file service, every
// line converted to the v1.1 layout, and the lines written to the file's
// replacement.
//
// The lines read must be those of a plain framing of the same bytes, done here
// over the whole byte string at once; reading stops with error 62 after the
// last line, 5 at a line of 32,767 characters or more and 14 exactly when the
// line does not fit in the room left in the string space. Each distinct line
// converted must be the plain field-by-field conversion, whatever line was
// converted before it.
//
// Input: three option bytes, then the file's bytes.
//   byte 0: the most one host read delivers (0: a whole block);
//   byte 1: the room left in the module string space, in units of 256 bytes
//           (0: the whole space);
//   byte 2: its low four bits, how many more times the file's bytes follow
//           one another, so that short inputs make long lines. (Few repeats
//           keep most inputs small, and a run of the target quick.)

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "conversion/backup.h"
#include "conversion/layouts.h"
#include "fuzz/check.h"
#include "fuzz/memory_host.h"
#include "runtime/errors.h"
#include "runtime/files.h"
#include "runtime/inspection.h"
#include "runtime/string_space.h"
#include "tests/support/data_files.h"

namespace migra::fuzz {
namespace {

constexpr size_t kMaxFileSize = 1 << 16;
constexpr size_t kLongLine = 32767;
// Lines compared at most; the reader keeps no state from line to line but its
// position, so more lines only take time.
constexpr size_t kMaxLines = 1000;

struct ReferenceLine {
  Text text;  // the line's bytes without its line end, NULs dropped
};

// The lines of a file: the data ends at the first 0x1A; CR ends a line, and
// an LF right after it belongs to that line end; a CR right after an LF of
// the same line is text; LF is text; NUL is dropped and breaks the LF-CR
// pairing. The bytes up to the next CR or NUL are taken as one run.
//
// Past kMaxLines + 1 lines, which the read compares, only the inspection before the
// backup needs more, and only while the lines are 270 long: framing stops at
// the first line that is not.
std::vector<ReferenceLine> frame(std::string_view bytes) {
  bytes = bytes.substr(0, bytes.find('\x1a'));
  // Where the next CR and the next NUL lie, each looked for again only once
  // passed, so that framing stays linear however the two are mixed.
  auto find_from = [&](char b, size_t from) {
    const void* at = std::memchr(bytes.data() + from, b, bytes.size() - from);
    return at ? static_cast<size_t>(static_cast<const char*>(at) - bytes.data()) : bytes.size();
  };
  size_t next_cr = find_from('\r', 0);
  size_t next_nul = find_from('\0', 0);
  // The next CR or NUL from `from`, or the end.
  auto next_breaker = [&](size_t from) {
    if (next_cr < from) next_cr = find_from('\r', from);
    if (next_nul < from) next_nul = find_from('\0', from);
    return std::min(next_cr, next_nul);
  };
  std::vector<ReferenceLine> lines;
  size_t i = 0;
  while (i < bytes.size() && (lines.size() <= kMaxLines || lines.back().text.size() == 270)) {
    std::string text;
    bool after_lf = false;
    while (i < bytes.size()) {
      const size_t stop = next_breaker(i);
      if (stop > i) {
        text.append(bytes.substr(i, stop - i));
        after_lf = bytes[stop - 1] == '\n';
        i = stop;
        if (i == bytes.size()) break;
      }
      const char b = bytes[i++];
      if (b == '\r' && !after_lf) {
        if (i < bytes.size() && bytes[i] == '\n') ++i;
        break;
      }
      if (b == '\r') text += b;  // after an LF of the line
      after_lf = false;
    }
    lines.push_back({Text(std::move(text))});
  }
  return lines;
}

// Another variable's text in the string space: its entry, then the room of
// its characters, taken as a store of that length takes them, without the
// characters themselves (which would cost a large copy per input).
struct Filler {
  Filler(StringSpace& space, size_t length)
      : variable(space), text((variable.take_entry(), space), length) {}
  TextVariable variable;
  Room text;
};

// Fills the string space with other texts until about `room` bytes are left.
void leave_room(StringSpace& space, std::deque<Filler>& fillers, int32_t room) {
  for (;;) {
    const int32_t excess = StringSpace::kCeiling - space.used() - room;
    if (excess < 16) return;
    fillers.emplace_back(space, static_cast<size_t>(std::min(excess - 8, 32000)));
  }
}

int error_of(auto&& operation) {
  try {
    operation();
  } catch (const RuntimeError& e) {
    return e.number();
  }
  return 0;
}

// The conversion of the distinct lines read, one after another in one set of
// working texts, as a run converts a file: each line, then its result, so
// that every conversion but the first follows that of another line. Each
// result must be the plain field-by-field conversion whatever came before
// (converting is pure). Every working text but the copy of the line ends at
// its v1.1 width, so the module space's account may differ from conversion
// to conversion only by the cost of that copy; the temporary space ends
// empty each time.
class ConversionCheck {
 public:
  void check(const Text& line) {
    const Text expected(testing::reference_conversion(line.bytes()));
    FUZZ_CHECK(expected.size() == 270);
    FUZZ_CHECK(convert(line) == expected);
    // A converted line converted again keeps fields 1 to 4 and stays 270 long.
    const Text& again = convert(expected);
    FUZZ_CHECK(again.size() == 270);
    FUZZ_CHECK(again.bytes().compare(0, 101, expected.bytes(), 0, 101) == 0);
  }

 private:
  const Text& convert(const Text& line) {
    ErrorState errors;
    const Text* out = nullptr;
    FUZZ_CHECK(error_of([&] { out = &convert_line(line, work_, strings_, errors); }) == 0);
    const int32_t others = strings_.module.used() - StringSpace::cost(line.bytes().size());
    if (!others_) others_ = others;
    FUZZ_CHECK(others == *others_);
    FUZZ_CHECK(strings_.temporary.used() == StringSpace::kBookkeeping);
    return *out;
  }

  Strings strings_;
  ConversionTexts work_{strings_.module};
  std::optional<int32_t> others_;  // the account but for the line's copy
};

// Whether a line is lines ended by LF alone: an LF in it, and every part
// that an LF ends at most 242 characters long.
bool ended_by_lf_alone(const std::string& text) {
  size_t part = 0;
  for (char c : text) {
    if (c != '\n') {
      ++part;
    } else if (part > 242) {
      return false;
    } else {
      part = 0;
    }
  }
  return text.find('\n') != std::string::npos;
}

// Where the byte at `at` stands: the line and column, from 1, that the bytes
// before it (no NUL and no 0x1A among them) give it, counted byte by byte by
// the framing rules of frame().
BytePlace place_of(std::string_view bytes, size_t at) {
  BytePlace place{1, 1};
  bool after_lf = false;
  for (size_t i = 0; i < at; ++i) {
    if (bytes[i] == '\r' && !after_lf) {
      if (i + 1 < at && bytes[i + 1] == '\n') ++i;
      place = {place.line + 1, 1};
      continue;
    }
    after_lf = bytes[i] == '\n';
    ++place.column;
  }
  return place;
}

// The first byte that reading would lose: a NUL before any 0x1A, or the
// first 0x1A when anything but 0x1A, CR and LF follows it.
void expect_lost(const LineSurvey& survey, std::string_view bytes) {
  const size_t nul = bytes.find('\0');
  const size_t end = bytes.find('\x1a');
  LineSurvey::Lost lost = LineSurvey::Lost::kNothing;
  size_t at = 0;
  if (nul < end) {
    lost = LineSurvey::Lost::kNulByte;
    at = nul;
  } else if (end != std::string_view::npos) {
    for (size_t i = end + 1; i < bytes.size(); ++i) {
      if (bytes[i] != '\x1a' && bytes[i] != '\r' && bytes[i] != '\n') {
        lost = LineSurvey::Lost::kDataAfterEndOfData;
        at = end;
        break;
      }
    }
  }
  FUZZ_CHECK(survey.lost == lost);
  if (lost == LineSurvey::Lost::kNothing) return;
  const BytePlace place = place_of(bytes, at);
  FUZZ_CHECK(survey.lost_at.line == place.line);
  FUZZ_CHECK(survey.lost_at.column == place.column);
}

// The inspection before the backup frames the file as the reader does: it sees the
// same lines, up to the record table's size or a line too long to read (but
// for one of lines ended by LF alone), the first of them with text past
// column 242, the first 270 characters long and the first of another
// length, and the v1.1 layout exactly when every line is 270 characters
// long, past the record table's size too. It finds the first byte that the
// reading would lose, where the reading counts it.
void check_survey(const InspectionService& inspection, const std::string& file,
                  const std::vector<ReferenceLine>& lines) {
  constexpr size_t kSlots = 501;
  const LineSurvey survey = survey_lines(inspection, file);
  expect_lost(survey, file);
  size_t seen = 0;
  int16_t first_long = 0;
  int16_t first_v11 = 0;
  int16_t first_other = 0;
  bool all_v11 = true;
  bool complete = true;
  for (const ReferenceLine& line : lines) {
    const std::string& text = line.text.bytes();
    if (seen == kSlots) {
      if (text.size() != 270) {
        complete = false;
        break;
      }
      continue;
    }
    if (text.size() >= kLongLine && !ended_by_lf_alone(text)) {
      complete = false;
      break;
    }
    ++seen;
    all_v11 = all_v11 && text.size() == 270;
    int16_t& first = text.size() == 270 ? first_v11 : first_other;
    if (first == 0) first = static_cast<int16_t>(seen);
    if (first_long == 0 && text.size() > 242 &&
        text.find_first_not_of(' ', 242) != std::string::npos) {
      first_long = static_cast<int16_t>(seen);
    }
  }
  FUZZ_CHECK(survey.complete == complete);
  FUZZ_CHECK(static_cast<size_t>(survey.lines) == seen);
  FUZZ_CHECK(survey.first_long == first_long);
  FUZZ_CHECK(survey.first_v11 == first_v11);
  FUZZ_CHECK(survey.first_other == first_other);
  FUZZ_CHECK(survey.in_v11_layout() == (complete && seen > 0 && all_v11));
}

void run(const uint8_t* data, size_t size) {
  const uint8_t options[3] = {size > 0 ? data[0] : uint8_t{0}, size > 1 ? data[1] : uint8_t{0},
                              size > 2 ? data[2] : uint8_t{0}};
  const std::string_view payload =
      size > 3 ? std::string_view(reinterpret_cast<const char*>(data + 3), size - 3)
               : std::string_view();
  std::string file;
  const int repeats = options[2] & 0x0F;
  for (int i = 0; i <= repeats && file.size() + payload.size() <= kMaxFileSize; ++i) {
    file += payload;
    if (payload.empty()) break;
  }

  MemoryFileSystem disk;
  disk.content = file;
  disk.read_limit = options[0];
  MemoryDirectories directories;
  Strings strings;
  TextVariable target(strings.module);
  target.take_entry();
  std::deque<Filler> fillers;
  if (options[1] != 0) leave_room(strings.module, fillers, options[1] * 256);
  FileService files(disk, directories, strings);
  const InspectionService inspection(disk, files);

  const std::vector<ReferenceLine> framed = frame(file);
  check_survey(inspection, file, framed);

  const std::span<const ReferenceLine> expected(framed.data(),
                                                std::min(framed.size(), kMaxLines + 1));
  size_t lines_read = 0;
  files.open_file("KIVOTA.DAT", 1, FileMode::kRead);
  // What the reader takes from the host is copied out as it goes.
  Bytes taken;
  files.copy_reads_to(1, taken);
  bool whole = false;
  for (size_t k = 0;; ++k) {
    if (k == kMaxLines) {
      whole = true;
      break;
    }
    if (k == expected.size()) {
      const Text before = target.value();
      FUZZ_CHECK(files.end_of_file(1) == -1);
      FUZZ_CHECK(error_of([&] { files.read_line(1, target); }) == err::kInputPastEndOfFile);
      FUZZ_CHECK(target.value() == before);
      FUZZ_CHECK(files.end_of_file(1) == -1);
      whole = true;
      break;
    }
    FUZZ_CHECK(files.end_of_file(1) == 0);
    const std::string& text = expected[k].text.bytes();
    const bool fits = strings.module.used() - StringSpace::cost(target.value().bytes().size()) +
                          StringSpace::cost(text.size()) <=
                      StringSpace::kCeiling;
    // What the variable holds, for the reads that must leave it so.
    const Text before = text.size() >= kLongLine || !fits ? target.value() : Text();
    const int error = error_of([&] { files.read_line(1, target); });
    if (text.size() >= kLongLine) {
      // Too long; the string space may run out before the length is reached.
      FUZZ_CHECK(error == err::kIllegalFunctionCall || (error == err::kOutOfStringSpace && !fits));
      FUZZ_CHECK(target.value() == before ||
                 (error == err::kOutOfStringSpace && target.value().empty()));
      break;
    }
    if (!fits) {
      // A text that does not fit leaves its variable empty when it is the
      // longer one.
      FUZZ_CHECK(error == err::kOutOfStringSpace);
      FUZZ_CHECK(target.value() == before || target.value().empty());
      break;
    }
    FUZZ_CHECK(error == 0);
    FUZZ_CHECK(target.value().bytes() == text);
    ++lines_read;
  }
  files.close_files({1});
  FUZZ_CHECK(!files.is_open(1));
  FUZZ_CHECK(disk.open_handles() == 0);
  // The bytes taken are the start of the file; read to the end of its lines,
  // they are all of it or reach its end of data, as the backup check relies.
  FUZZ_CHECK(file.compare(0, taken.size(), taken) == 0);
  if (whole && expected.size() <= kMaxLines) {
    FUZZ_CHECK(taken == file || taken.find('\x1a') != Bytes::npos);
  }
  FUZZ_CHECK(strings.temporary.used() == StringSpace::kBookkeeping);
  if (!whole) return;

  const std::span<const ReferenceLine> lines = expected.first(lines_read);
  ConversionCheck conversion;
  std::unordered_set<std::string_view> checked;  // a repeated file repeats its lines
  for (const ReferenceLine& line : lines) {
    if (checked.insert(line.text.bytes()).second) conversion.check(line.text);
  }

  // Written back, the file holds each line's bytes followed by CR LF; the
  // replacement takes the file's place only at the close.
  std::string written;
  files.open_file("KIVOTA.DAT", 1, FileMode::kReplace);
  for (const ReferenceLine& line : lines) {
    files.write_line(1, line.text);
    written += line.text.bytes();
    written += "\r\n";
  }
  FUZZ_CHECK(disk.content == file);
  files.close_files({1});
  FUZZ_CHECK(disk.content == written);
  FUZZ_CHECK(disk.open_handles() == 0);
}

}  // namespace
}  // namespace migra::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  migra::fuzz::run(data, size);
  return 0;
}
