// migra_expected: the POSIX tests' expectations for the Windows end-to-end
// script (e2e.sh), built for the machine that runs the tests, so that both
// hosts are checked against one set of texts and one independent conversion.
//   migra_expected introduction   the introduction's rows 1 to 8
//   migra_expected completion     the completion text's row
//   migra_expected sign-off       the sign-off's row
//   migra_expected hit-any-key    the key wait's text after a fatal report
//   migra_expected reported-at    what stands between a report's text and its address
//   migra_expected copied-to      the introduction's last line of text
//   migra_expected convert FILE   the v1.1 file the v1.0 FILE becomes
//   migra_expected full-lines N   N v1.0 lines whose every field is full
//   migra_expected too-small SCREEN COLUMNS ROWS
//                                 the line on standard error of a screen too small
// Rows are printed as lines ended by LF; files as their bytes.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include "migra_version.h"
#include "tests/support/data_files.h"
#include "tests/support/program_output.h"

namespace {

int usage() {
  std::fputs(
      "usage: migra_expected introduction | completion | sign-off | hit-any-key |\n"
      "                      reported-at | copied-to | version | convert FILE |\n"
      "                      full-lines N | too-small SCREEN COLUMNS ROWS\n",
      stderr);
  return 2;
}

int print(std::string_view bytes) {
  return std::fwrite(bytes.data(), 1, bytes.size(), stdout) == bytes.size() &&
                 std::fflush(stdout) == 0
             ? 0
             : 1;
}

}  // namespace

int main(int argc, char** argv) {
  namespace t = migra::testing;
  if (argc < 2) return usage();
  const std::string what = argv[1];
  if (argc == 2) {
    if (what == "introduction") {
      std::string rows;
      for (const std::string& row : t::kIntroductionRows) rows += row + "\n";
      return print(rows);
    }
    if (what == "completion") return print(t::kCompletionRow + "\n");
    if (what == "sign-off") return print(t::kSignOffRow + "\n");
    if (what == "hit-any-key") return print(t::kHitAnyKey + "\n");
    if (what == "reported-at") return print(t::kReportedAt + "\n");
    if (what == "copied-to") return print(t::kIntroductionRows[6] + "\n");
    if (what == "version") return print(std::string(migra::kVersion) + "\n");
  }
  if (argc == 3 && what == "convert") {
    std::ifstream in(argv[2], std::ios::binary);
    if (!in) {
      std::fprintf(stderr, "migra_expected: cannot read %s\n", argv[2]);
      return 1;
    }
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return print(t::reference_conversion_of_file(bytes));
  }
  if (argc == 3 && what == "full-lines") return print(t::v10_file(std::atoi(argv[2])));
  if (argc == 5 && what == "too-small") {
    return print(t::too_small_line(argv[2], std::atoi(argv[3]), std::atoi(argv[4])));
  }
  return usage();
}
