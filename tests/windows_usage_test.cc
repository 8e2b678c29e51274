// The command line of migra.exe: its arguments as the wide main gets them,
// and its texts written to a redirected handle.
#include "platform/windows/usage.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/command_line.h"
#include "tests/support/test_support.h"

namespace migra::windows {
namespace {

using testing::read_file;
using testing::ScratchDir;

TEST(WindowsUsageTest, ArgumentsArriveAsUtf8Words) {
  std::vector<std::wstring> given = {L"Z:\\migra.exe", L"/LARGE", L"-\u00fc", L"a b", L""};
  std::vector<wchar_t*> argv;
  for (std::wstring& word : given) argv.push_back(word.data());
  const std::vector<std::string> words = argument_words(static_cast<int>(argv.size()), argv.data());
  EXPECT_EQ(words, (std::vector<std::string>{"/LARGE", "-\xc3\xbc", "a b", ""}));
  const app::CommandLine line = app::read_command_line(words, app::Conventions::kWindows);
  EXPECT_EQ(line.action, app::CommandLine::Action::kRefuse);
  EXPECT_TRUE(line.options.large);
  EXPECT_EQ(line.refused, app::refusal_text("-\xc3\xbc", app::Conventions::kWindows));
}

// To a file, the lines get CR LF and the characters code page 437, as the
// rest of the program's redirected output.
TEST(WindowsUsageTest, RedirectedTextIsCodePage437WithCrLf) {
  ScratchDir dir;
  const std::string path = dir.file("out.txt");
  const std::wstring wide(path.begin(), path.end());
  HANDLE file = CreateFileW(wide.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  EXPECT_TRUE(write_text(file, app::refusal_text("-\xc3\xbc", app::Conventions::kWindows)));
  EXPECT_TRUE(write_text(file, "set KIVOTA=C:\\DATA\n\n"));
  CloseHandle(file);
  EXPECT_EQ(read_file(path),
            "migra: unknown option '-\x81' (try 'migra /?')\r\nset KIVOTA=C:\\DATA\r\n\r\n");
  EXPECT_FALSE(write_text(INVALID_HANDLE_VALUE, "x\n"));
}

}  // namespace
}  // namespace migra::windows
