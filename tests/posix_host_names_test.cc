// Names between the program (code page 437) and a POSIX host (the locale's
// character set): the mapping, the choice of it by the locale, and the host
// services that use it.
#include "platform/posix/host_names.h"

#include <locale.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "platform/posix/drives.h"
#include "platform/posix/posix_environment.h"
#include "tests/support/posix_test_host.h"
#include "tests/support/test_support.h"

namespace migra::posix {
namespace {

using testing::directory_entries;
using testing::read_file;
using testing::ScratchDir;
using testing::write_file;

const HostNames kUtf8(HostNames::Encoding::kUtf8);
const HostNames kBytes(HostNames::Encoding::kBytes);

// Whether the system has the C.UTF-8 locale that the UTF-8 cases select.
bool have_utf8_locale() {
  const locale_t l = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
  if (l == static_cast<locale_t>(0)) return false;
  ::freelocale(l);
  return true;
}

TEST(HostNamesTest, Utf8MapsToCodePage437AndBack) {
  struct Case {
    std::string host;
    Bytes program;
    bool lossless;
    // clang-format off
  } cases[] = {
      {"KIVOTA.DAT", "KIVOTA.DAT", true},
      {"C:\\Data/x y", "C:\\Data/x y", true},
      {"Donn\xC3\xA9" "es", "Donn\x82" "es", true},             // é
      {"Gr\xC3\xBC\xC3\x9F" "e", "Gr\x81\xE1" "e", true},       // ü ß
      {"\xE2\x95\x94\xE2\x95\x90\xE2\x95\x97", "\xC9\xCD\xBB", true},  // ╔═╗
      {"\xC2\xA0", "\xFF", true},                               // no-break space
      {"caf\xE2\x82\xAC", "caf?", false},                       // € is not in the code page
      {"\xC5\x82" "od\xC5\xBA", "?od?", false},                 // ł ź
      {"\xF0\x9F\x98\x80!", "?!", false},                       // a 4-byte character is one "?"
      {"caf\xE9", "caf?", false},                               // Latin-1, not UTF-8
      {"\xFF\xFE", "??", false},                                // bytes that never start one
      {"\xE2\x82", "?", false},                                 // cut short
      {"\xE2\x82x", "?x", false},                               // cut short, then more
      {"\xC0\xAF", "??", false},                                // an overlong "/"
      {"\xED\xA0\x80", "???", false},                           // a surrogate
      {"\xF4\x90\x80\x80", "????", false},                      // past U+10FFFF
      {std::string("a\0b", 3), Bytes("a\0b", 3), true},         // NUL stays itself
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.host));
    bool lossless = !c.lossless;
    EXPECT_EQ(kUtf8.from_host(c.host, &lossless), c.program);
    EXPECT_EQ(lossless, c.lossless);
    if (c.lossless) {
      EXPECT_EQ(kUtf8.to_host(c.program), c.host);
    }
  }
}

TEST(HostNamesTest, EveryProgramByteSurvivesTheRoundTrip) {
  for (int code = 0; code < 256; ++code) {
    const Bytes b(1, static_cast<char>(code));
    bool lossless = false;
    EXPECT_EQ(kUtf8.from_host(kUtf8.to_host(b), &lossless), b) << code;
    EXPECT_TRUE(lossless) << code;
  }
}

TEST(HostNamesTest, OtherLocalesPassTheBytesAsTheyAre) {
  std::string all;
  for (int code = 0; code < 256; ++code) all += static_cast<char>(code);
  bool lossless = false;
  EXPECT_EQ(kBytes.from_host(all, &lossless), all);
  EXPECT_TRUE(lossless);
  EXPECT_EQ(kBytes.to_host(all), all);
  EXPECT_EQ(kBytes.host_name(all), all);
}

// clang-format off
TEST(HostNamesTest, AQuestionMarkNamesNothingUnderUtf8) {
  EXPECT_EQ(kUtf8.host_name("Donn\x82" "es\\KIVOTA.DAT"), "Donn\xC3\xA9" "es\\KIVOTA.DAT");
  EXPECT_EQ(kUtf8.host_name("caf?"), std::nullopt);
  EXPECT_EQ(kBytes.host_name("caf?"), "caf?");
}
// clang-format on

TEST(HostNamesTest, TheLocaleIsChosenAsSetlocaleChoosesIt) {
  if (!have_utf8_locale()) GTEST_SKIP() << "no C.UTF-8 locale";
  using E = HostNames::Encoding;
  struct Case {
    std::vector<Bytes> environment;
    E encoding;
    // clang-format off
  } cases[] = {
      {{}, E::kBytes},
      {{"LANG=C.UTF-8"}, E::kUtf8},
      {{"LANG=C.utf8"}, E::kUtf8},
      {{"LANG=C"}, E::kBytes},
      {{"LANG=POSIX"}, E::kBytes},
      {{"LC_ALL=C", "LANG=C.UTF-8"}, E::kBytes},            // LC_ALL first
      {{"LANG=C.UTF-8", "LC_CTYPE=C"}, E::kBytes},          // then LC_CTYPE
      {{"LC_ALL=", "LC_CTYPE=C.UTF-8"}, E::kUtf8},          // an empty one is unset
      {{"LC_MESSAGES=C.UTF-8"}, E::kBytes},                 // not the character types
      {{"LANG=xx_XX.UTF-8"}, E::kBytes},                    // not on the system: C
      {{"lang=C.UTF-8"}, E::kBytes},                        // names are exact
      {{std::string("LANG=C.UTF-8\0x", 14)}, E::kBytes},
  };
  // clang-format on
  const std::string before = ::setlocale(LC_ALL, nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.environment));
    EXPECT_EQ(HostNames::locale_encoding(c.environment), c.encoding);
    // The names made from the environment map as that encoding does, in
    // every copy, whichever needs the locale first; ASCII alike in both.
    const HostNames names = HostNames::of_environment(c.environment);
    const HostNames copy = names;
    EXPECT_EQ(copy.to_host("KIVOTA.DAT"), "KIVOTA.DAT");
    EXPECT_EQ(copy.from_host("\xc3\xa9"), c.encoding == E::kUtf8 ? "\x82" : "\xc3\xa9");
    EXPECT_EQ(names.encoding(), c.encoding);
    EXPECT_EQ(names.host_name("A?B").has_value(), c.encoding == E::kBytes);
  }
  // Only looked up: the process's own locale is as it was.
  EXPECT_EQ(::setlocale(LC_ALL, nullptr), before);
}

// clang-format off
TEST(HostNamesTest, TheEnvironmentIsMappedInAndGoesOutAsTheHostGaveIt) {
  const std::vector<Bytes> host = {"KIVOTA=/tmp/Donn\xC3\xA9" "es", "ODD=caf\xE9",
                                   "EURO=\xE2\x82\xAC"};
  PosixEnvironment environment(host, "/opt/Donn\xC3\xA9" "es", kUtf8);
  EXPECT_EQ(environment.entries(),
            (std::vector<Bytes>{"KIVOTA=/tmp/Donn\x82" "es", "ODD=caf?", "EURO=?",
                                "COMSPEC=C:/opt/Donn\x82" "es/migra-command"}));
  // The program's own block goes out exactly as the host gave it, the
  // appended COMSPEC as built; an entry the program made is mapped.
  std::vector<Bytes> block = environment.entries();
  block.push_back("NEW=\x82");
  EXPECT_EQ(environment.host_entries(block),
            (std::vector<std::string>{host[0], host[1], host[2],
                                      "COMSPEC=C:/opt/Donn\xC3\xA9" "es/migra-command",
                                      "NEW=\xC3\xA9"}));
  block[1] = "ODD=caf\x82";  // changed in place: no longer the host's entry
  EXPECT_EQ(environment.host_entries(block)[1], "ODD=caf\xC3\xA9");
}
// clang-format on

// The path resolver and the directory services on D:, under UTF-8.
class Utf8HostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!have_utf8_locale()) GTEST_SKIP() << "no C.UTF-8 locale";
    host_ = testing::make_posix_test_host(dir_.path(), testing::StartDrive::kD, {"LANG=C.UTF-8"});
  }
  ScratchDir dir_;
  std::unique_ptr<PosixHost> host_;
};

// clang-format off
TEST_F(Utf8HostTest, NamesAreMadeFoundAndShownInTheirOwnCharacters) {
  Directories& dirs = host_->directories();
  EXPECT_EQ(dirs.make_directory("D:\\Donn\x82" "es"), DosError::kNone);
  EXPECT_EQ(directory_entries(dir_.path()), (std::set<std::string>{"Donn\xC3\xA9" "es"}));
  // Found in any case of its ASCII letters, kept as it is on the disk.
  EXPECT_EQ(dirs.change_directory("D:\\DONN\x82" "ES"), DosError::kNone);
  EXPECT_EQ(dirs.current_directory(3).value(), "Donn\x82" "es");
  Result<HostHandle> file = host_->files().open_write("\x90t\x82.dat");  // Été.dat
  ASSERT_TRUE(file.ok());
  EXPECT_EQ(host_->files().close(file.value()), DosError::kNone);
  EXPECT_EQ(directory_entries(dir_.file("Donn\xC3\xA9" "es")),
            (std::set<std::string>{"\xC3\x89t\xC3\xA9.dat"}));
}
// clang-format on

TEST_F(Utf8HostTest, ANameThatCannotBeMappedNamesNoOtherFile) {
  // "caf€" reaches the program as "caf?"; the directory really named "caf?"
  // must not stand in for it.
  ASSERT_EQ(mkdir(dir_.file("caf\xE2\x82\xAC").c_str(), 0755), 0);
  ASSERT_EQ(mkdir(dir_.file("caf?").c_str(), 0755), 0);
  write_file(dir_.file("caf?/KIVOTA.DAT"), "other");
  Directories& dirs = host_->directories();
  EXPECT_EQ(dirs.change_directory("D:\\caf?"), DosError::kPathNotFound);
  EXPECT_EQ(dirs.make_directory("D:\\caf?\\NEW"), DosError::kPathNotFound);
  EXPECT_EQ(host_->files().open_read("D:\\caf?\\KIVOTA.DAT").error(), DosError::kPathNotFound);
  EXPECT_EQ(dirs.current_directory(3).value(), "");
  EXPECT_FALSE(testing::path_exists(dir_.file("caf?/NEW")));
}

// clang-format off
TEST(HostNamesTest, AValueIsGivenBackAsTheHostGaveItWhenOnlyOneEntryReadsSo) {
  const std::vector<Bytes> host = {"KIVOTA=/d/\xE8\xB3\x87\xE6\x96\x99",  // 資料
                                   "EURO=caf\xE2\x82\xAC", "RUBLE=caf\xE2\x82\xBD",
                                   "SAME=/d/\xE8\xB3\x87\xE6\x96\x99", "PLAIN=Donn\xC3\xA9" "es",
                                   "TWO=/e=/f"};
  PosixEnvironment environment(host, "", kUtf8);
  EXPECT_EQ(environment.host_value_of("/d/??"), "/d/\xE8\xB3\x87\xE6\x96\x99");  // twice, alike
  EXPECT_EQ(environment.host_value_of("Donn\x82" "es"), "Donn\xC3\xA9" "es");
  EXPECT_EQ(environment.host_value_of("caf?"), std::nullopt);  // "caf€" or "caf₽"?
  EXPECT_EQ(environment.host_value_of("/d/?"), std::nullopt);
  EXPECT_EQ(environment.host_value_of("KIVOTA=/d/??"), std::nullopt);  // a value, not an entry
  EXPECT_EQ(environment.host_value_of("/e=/f"), "/e=/f");  // the value after the first "="
  EXPECT_EQ(environment.host_value_of("/f"), std::nullopt);
}
// clang-format on

TEST_F(Utf8HostTest, AnEnvironmentValueNamesWhatTheHostsValueNames) {
  // KIVOTA and NEW name directories that code page 437 cannot spell; beside
  // them stand the directories named as the program sees them.
  const std::string cyrillic =
      "\xD0\x94\xD0\xBE\xD0\xBA\xD1\x83\xD0\xBC\xD0\xB5\xD0\xBD\xD1\x82\xD1\x8B";  // Документы
  const std::string emoji = "\xF0\x9F\x93\x81";                                    // 📁
  for (const std::string& dir : {cyrillic, std::string("?????????"), std::string("?")}) {
    ASSERT_EQ(mkdir(dir_.file(dir).c_str(), 0755), 0);
  }
  host_ =
      testing::make_posix_test_host(dir_.path(), testing::StartDrive::kC,
                                    {"LANG=C.UTF-8", "KIVOTA=D:\\" + cyrillic, "NEW=D:" + emoji});
  const std::vector<Bytes>& entries = host_->environment().entries();
  const Bytes kivota = environment_value(entries, "KIVOTA").value();
  const Bytes made = environment_value(entries, "NEW").value();
  ASSERT_EQ(kivota, "D:\\?????????");
  Directories& dirs = host_->directories();
  EXPECT_EQ(dirs.change_directory(kivota), DosError::kNone);
  EXPECT_EQ(dirs.current_directory(3).value(), "?????????");  // shown as the program has it
  // Relative names are read in it, on the disk's names.
  dirs.select_drive(3);
  Result<HostHandle> file = host_->files().open_write("KIVOTA.DAT");
  ASSERT_TRUE(file.ok());
  EXPECT_EQ(host_->files().close(file.value()), DosError::kNone);
  EXPECT_EQ(directory_entries(dir_.file(cyrillic)), std::set<std::string>{"KIVOTA.DAT"});
  EXPECT_EQ(dirs.make_directory(made), DosError::kNone);  // relative to D:'s directory
  EXPECT_EQ(directory_entries(dir_.file(cyrillic)), (std::set<std::string>{"KIVOTA.DAT", emoji}));
  // A "?" that is no value of the host's own names nothing, even a value's
  // "?"s written again.
  for (const Bytes& path : {Bytes("D:\\?"), Bytes("D:\\?????????\\"), Bytes("d:\\?????????")}) {
    EXPECT_EQ(dirs.change_directory(path), DosError::kPathNotFound) << path;
  }
  EXPECT_EQ(directory_entries(dir_.file("?????????")), std::set<std::string>{});
  EXPECT_EQ(directory_entries(dir_.file("?")), std::set<std::string>{});
  // Without the environment (as the interpreter reads what is typed) the
  // value's "?"s name nothing either.
  host_->drives().set_environment(nullptr);
  EXPECT_EQ(dirs.change_directory(kivota), DosError::kPathNotFound);
}

TEST(Utf8ResolverTest, ACurrentDirectoryThatCannotBeMappedIsStillUsedExactly) {
  ScratchDir dir;
  const std::string euro = "caf\xE2\x82\xAC";
  ASSERT_EQ(mkdir(dir.file(euro).c_str(), 0755), 0);
  ASSERT_EQ(mkdir(dir.file("caf?").c_str(), 0755), 0);
  std::string message;
  std::optional<DriveMap> map = DriveMap::parse("D=" + dir.path(), message);
  ASSERT_TRUE(map) << message;
  DriveTable resolver(*map, std::vector<Bytes>{}, false, kUtf8);
  ASSERT_EQ(resolver.set_current_directory(3, {euro}), DosError::kNone);
  EXPECT_EQ(resolver.current_directory(3).value(), "caf?");  // shown as the program has it
  Result<ResolvedPath> data = resolver.resolve("D:KIVOTA.DAT");
  ASSERT_TRUE(data.ok());
  EXPECT_EQ(data.value().host_path, dir.file(euro + "/KIVOTA.DAT"));
}

// clang-format off
TEST_F(Utf8HostTest, AChildGetsItsWordsAndTheEnvironmentInTheHostsCharacters) {
  const std::string script = dir_.file("interp");
  write_file(script,
             "#!/bin/sh\nprintf '%s|' \"$@\" \"$KIVOTA\" \"$ODD\" > \"$(dirname \"$0\")/ran\"\n");
  chmod(script.c_str(), 0755);
  auto host = testing::make_posix_test_host(
      dir_.path(), testing::StartDrive::kD,
      {"LANG=C.UTF-8", "KIVOTA=/tmp/Donn\xC3\xA9" "es", "ODD=caf\xE9"});
  const std::vector<Bytes> block = host->environment().entries();
  EXPECT_EQ(host->programs().run_and_wait("D:\\INTERP", "/C copy Donn\x82" "es \xC9", block),
            DosError::kNone);
  EXPECT_EQ(read_file(dir_.file("ran")),
            "/C|copy|Donn\xC3\xA9" "es|\xE2\x95\x94|/tmp/Donn\xC3\xA9" "es|caf\xE9|");
}
// clang-format on

}  // namespace
}  // namespace migra::posix
