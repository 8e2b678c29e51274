// The inspection of the data file before the backup: what the reading would lose,
// where it stands as the reading counts lines and columns, and the lines of
// the converted length beside others; and the sentence for a backup that is
// the data file, where the names cannot be told apart.
#include "conversion/backup.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <utility>

#include "tests/support/runtime_rig.h"
#include "tests/support/test_support.h"

namespace migra {
namespace {

using testing::FaultyFileSystem;
using testing::write_file;
using Lost = LineSurvey::Lost;

TEST(SurveyTest, BytesTheReadingWouldLoseAndWhereTheyStand) {
  const std::string NUL(1, '\0'), Z = "\x1a";
  struct Case {
    const char* name;
    std::string bytes;
    Lost lost;
    size_t line = 0;
    size_t column = 0;
  } cases[] = {
      {"a NUL inside the first line", "ab" + NUL + "cd\r\n", Lost::kNulByte, 1, 3},
      {"a NUL alone", NUL, Lost::kNulByte, 1, 1},
      {"a NUL at the end of a line", "ab\r\ncd" + NUL, Lost::kNulByte, 2, 3},
      {"a NUL after a lone CR", "ab\rcd" + NUL, Lost::kNulByte, 2, 3},
      {"a NUL after CR LF starts the next line", "ab\r\n" + NUL + "cd", Lost::kNulByte, 2, 1},
      {"a NUL between a CR and an LF", "ab\r" + NUL + "\ncd", Lost::kNulByte, 2, 1},
      {"an LF is text", "ab\ncd" + NUL + "\r\n", Lost::kNulByte, 1, 6},
      {"a CR after an LF is text", "ab\n\rcd" + NUL, Lost::kNulByte, 1, 7},
      {"an LF CR pair before a NUL", "a\n" + NUL + "\r", Lost::kNulByte, 1, 3},
      {"the first NUL of a line", "a" + NUL + "b" + NUL, Lost::kNulByte, 1, 2},
      {"a NUL before the end mark", "ab" + NUL + "\r\n" + Z + "xyz", Lost::kNulByte, 1, 3},
      {"a NUL after the end mark is data", "ab\r\n" + Z + NUL, Lost::kDataAfterEndOfData, 2, 1},
      {"a line after the end mark", "ab\r\n" + Z + "cd\r\n", Lost::kDataAfterEndOfData, 2, 1},
      {"an end mark inside a line", "ab" + Z + "\r\ncd", Lost::kDataAfterEndOfData, 1, 3},
      {"a blank after the end mark", "ab\r\n\r\n" + Z + " ", Lost::kDataAfterEndOfData, 3, 1},
      {"data far past padding", "ab\r\n" + std::string(1000, '\x1a') + "x",
       Lost::kDataAfterEndOfData, 2, 1},
      {"no NUL, no end mark", "ab\r\ncd\r\n", Lost::kNothing},
      {"an end mark after the last line", "ab\r\n" + Z, Lost::kNothing},
      {"an end mark ends the last line", "ab" + Z, Lost::kNothing},
      {"an end mark alone", Z, Lost::kNothing},
      {"padding with line ends", "ab\r\n" + Z + Z + "\r\n" + Z + "\n" + std::string(600, '\x1a'),
       Lost::kNothing},
      {"line ends after the end mark", "ab" + Z + "\r\n\r\n", Lost::kNothing},
  };
  testing::RuntimeRig rig;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const LineSurvey survey = survey_lines(rig.rt->inspection, c.bytes);
    EXPECT_EQ(survey.lost, c.lost);
    EXPECT_EQ(survey.lost_at.line, c.line);
    EXPECT_EQ(survey.lost_at.column, c.column);
  }
}

TEST(SurveyTest, LinesOfTheConvertedLengthBesideOthers) {
  const std::string v11(270, 'x'), v10(242, 'x');
  struct Case {
    const char* name;
    std::string bytes;
    int16_t first_v11;
    int16_t first_other;
    bool partly;
    bool in_v11;
  } cases[] = {
      {"all 270", v11 + "\r\n" + v11 + "\r\n", 1, 0, false, true},
      {"270, then 242", v11 + "\r\n" + v10 + "\r\n", 1, 2, true, false},
      {"242, then 270", v10 + "\r\n" + v10 + "\r\n" + v11 + "\r\n", 3, 1, true, false},
      {"270, then an empty line", v11 + "\r\n\r\n", 1, 2, true, false},
      {"269 and 271", v11.substr(1) + "\r\n" + v11 + "x\r\n", 0, 1, false, false},
      {"all 242", v10 + "\r\n" + v10, 0, 1, false, false},
      {"empty", "", 0, 0, false, false},
  };
  testing::RuntimeRig rig;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const LineSurvey survey = survey_lines(rig.rt->inspection, c.bytes);
    EXPECT_EQ(survey.first_v11, c.first_v11);
    EXPECT_EQ(survey.first_other, c.first_other);
    EXPECT_EQ(survey.partly_v11(), c.partly);
    EXPECT_EQ(survey.in_v11_layout(), c.in_v11);
  }
}

// A host that shows a symbolic link as a file of one name, as Wine shows a
// Unix link.
class LinksUnseen : public FaultyFileSystem {
 public:
  using FaultyFileSystem::FaultyFileSystem;
  Result<EntryKind> entry_kind(const Bytes& path) override {
    Result<EntryKind> kind = FaultyFileSystem::entry_kind(path);
    if (kind.ok() && kind.value().link) kind = EntryKind{kind.value().type, false, 1};
    return kind;
  }
};

// Where the host cannot tell which name is a link, the sentence names none
// to remove: either may be the only name of the data.
TEST(BackupPromiseLinksTest, NamesThatCannotBeToldApartAreNamedSafely) {
  const std::string unknown =
      "KIVOTA.OLD is KIVOTA.DAT itself, through a link, so it is no backup, and which of the "
      "two names is the link could not be told. Copy KIVOTA.DAT to a file of another name; "
      "once the copy holds the data, remove both names, give the copy the name KIVOTA.DAT and "
      "start MIGRA again. Nothing was changed.";
  struct Case {
    bool fail_entry_kind;
    bool links_unseen;  // KIVOTA.DAT a symbolic link to KIVOTA.OLD, shown as a file
    std::string sentence;
  } cases[] = {
      {false, false,
       "KIVOTA.DAT and KIVOTA.OLD are two names of one file (hard links), so KIVOTA.OLD "
       "is no backup. Remove the name KIVOTA.OLD (KIVOTA.DAT keeps the data) and start "
       "MIGRA again. Nothing was changed."},
      {true, false, unknown},
      {false, true, unknown},
  };
  for (const Case& c : cases) {
    testing::RuntimeRig::Options options;
    if (c.links_unseen) {
      options.decorate = [](FileSystem& inner) { return std::make_unique<LinksUnseen>(inner); };
    }
    testing::RuntimeRig rig(std::move(options));
    write_file(rig.dir.file("KIVOTA.OLD"), std::string(242, 'x') + "\r\n");
    if (c.links_unseen) {
      std::error_code made;
      std::filesystem::create_symlink("KIVOTA.OLD", rig.dir.file("KIVOTA.DAT"), made);
      if (made) continue;  // a host without symbolic links (Windows without the right)
    } else {
      std::filesystem::create_hard_link(rig.dir.file("KIVOTA.OLD"), rig.dir.file("KIVOTA.DAT"));
    }
    if (c.fail_entry_kind)
      rig.faulty->fail(FaultyFileSystem::Call::kEntryKind, 1, DosError::kGeneralFailure);
    BackupPromise promise(rig.rt->inspection);
    EXPECT_EQ(promise.before_backup(), Refusal::kBackupIsDataFile);
    EXPECT_EQ(promise.refusal_text(), c.sentence);
  }
}

}  // namespace
}  // namespace migra
