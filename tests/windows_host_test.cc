// The Windows host under Wine: the error table, code page 437 names, the
// per-drive current directories, files and their safe replacement, the
// directory lock, the standard handles and the command line of the
// interpreter.
#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "conversion/data_file_lock.h"
#include "platform/windows/drives.h"
#include "platform/windows/pending_files.h"
#include "platform/windows/text.h"
#include "platform/windows/system_errors.h"
#include "platform/windows/windows_directories.h"
#include "platform/windows/windows_environment.h"
#include "platform/windows/windows_files.h"
#include "platform/windows/windows_programs.h"
#include "platform/windows/windows_streams.h"
#include "runtime/locks.h"
#include "tests/support/test_support.h"

namespace migra::windows {
namespace {

using testing::directory_entries;
using testing::read_file;
using testing::ScratchDir;
using testing::write_file;

std::wstring wide(const std::string& s) { return wide_from_dos(s); }

// Takes the data directory's locks as a run does, on the host's calls.
LockRefusal lock_data_directory_of(WindowsDirectories& directories) {
  LockService locks(directories);
  return take_data_directory_locks(locks);
}

// A drive table whose current drive and directory are the scratch
// directory's.
DriveTable table_in(const ScratchDir& dir) {
  int drive = 0;
  std::vector<std::wstring> components;
  EXPECT_TRUE(split_drive_path(wide(dir.path()), drive, components)) << dir.path();
  DriveTable table(drive);
  EXPECT_EQ(table.set_current_directory(drive, components), DosError::kNone) << dir.path();
  return table;
}

// A drive other than `drive` that exists, or -1. C: and Z: come first: they
// stand in every Wine prefix, where the end-to-end tests map and unmap other
// letters while these tests run.
int other_drive(int drive) {
  for (int d : {2, 25}) {
    if (d != drive && system_drive_exists(d)) return d;
  }
  for (int d = 25; d >= 0; --d) {
    if (d != drive && system_drive_exists(d)) return d;
  }
  return -1;
}

// A drive letter that does not exist, or -1.
int missing_drive() {
  for (int d = 16; d < 26; ++d) {
    if (!system_drive_exists(d)) return d;
  }
  return -1;
}

TEST(Win32ErrorsTest, ClassesByCodeAndOperation) {
  struct Case {
    DWORD code;
    SystemCallKind op;
    DosError error;
  } cases[] = {
      // code                     operation                class
      {ERROR_FILE_NOT_FOUND, SystemCallKind::kOpen, DosError::kFileNotFound},
      {ERROR_FILE_NOT_FOUND, SystemCallKind::kLookup, DosError::kPathNotFound},
      {ERROR_PATH_NOT_FOUND, SystemCallKind::kOpen, DosError::kPathNotFound},
      {ERROR_INVALID_NAME, SystemCallKind::kOpen, DosError::kFileNotFound},
      {ERROR_DIRECTORY, SystemCallKind::kLookup, DosError::kPathNotFound},
      {ERROR_ACCESS_DENIED, SystemCallKind::kOpen, DosError::kAccessDenied},
      {ERROR_ALREADY_EXISTS, SystemCallKind::kCreate, DosError::kAccessDenied},
      {ERROR_SHARING_VIOLATION, SystemCallKind::kOpen, DosError::kSharingViolation},
      {ERROR_LOCK_VIOLATION, SystemCallKind::kRead, DosError::kLockViolation},
      {ERROR_TOO_MANY_OPEN_FILES, SystemCallKind::kOpen, DosError::kTooManyOpenFiles},
      {ERROR_DISK_FULL, SystemCallKind::kWrite, DosError::kDiskFull},
      {ERROR_DISK_FULL, SystemCallKind::kCreate, DosError::kDirectoryFull},
      {ERROR_NOT_READY, SystemCallKind::kOpen, DosError::kDriveNotReady},
      {ERROR_WRITE_PROTECT, SystemCallKind::kWrite, DosError::kWriteProtect},
      {ERROR_CRC, SystemCallKind::kRead, DosError::kCrcError},
      {ERROR_NOT_ENOUGH_MEMORY, SystemCallKind::kStart, DosError::kNotEnoughMemory},
      {ERROR_NO_SYSTEM_RESOURCES, SystemCallKind::kStart, DosError::kNotEnoughMemory},
      {ERROR_BAD_EXE_FORMAT, SystemCallKind::kStart, DosError::kInvalidFunction},
      {0, SystemCallKind::kClose, DosError::kInvalidFunction},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(dos_error_from_win32(c.code, c.op), c.error) << c.code;
  }
}

TEST(WindowsTextTest, NamesAreCodePage437) {
  EXPECT_EQ(wide_from_dos("K\x81HN\xE1.DAT"), L"K\u00FCHN\u00DF.DAT");
  EXPECT_EQ(dos_from_wide(L"K\u00FCHN\u00DF.DAT"), "K\x81HN\xE1.DAT");
  bool lossless = true;
  EXPECT_EQ(dos_from_wide(L"a\u20ACb\U0001F600c", '?', &lossless), "a?b?c");
  EXPECT_FALSE(lossless);
  std::string all;
  for (int c = 1; c < 256; ++c) all += static_cast<char>(c);
  EXPECT_EQ(dos_from_wide(wide_from_dos(all), '?', &lossless), all);
  EXPECT_TRUE(lossless);
}

TEST(WindowsTextTest, NamesRoundTripThroughTheFileSystem) {
  ScratchDir dir;
  DriveTable drives = table_in(dir);
  WindowsFileSystem files(drives);
  WindowsDirectories directories(drives);
  // "ÜBER.DAT" in a directory "ÄRA": written and found again by its bytes.
  ASSERT_EQ(directories.make_directory("\x8E"
                                       "RA"),
            DosError::kNone);
  ASSERT_EQ(directories.change_directory("\x8E"
                                         "RA"),
            DosError::kNone);
  Result<HostHandle> out = files.open_write(
      "\x9A"
      "BER.DAT");
  ASSERT_TRUE(out.ok());
  ASSERT_EQ(files.write(out.value(), reinterpret_cast<const uint8_t*>("x"), 1).value(), 1u);
  ASSERT_EQ(files.close(out.value()), DosError::kNone);
  EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(wide(dir.path())) / L"\u00C4RA" /
                                      L"\u00DCBER.DAT"));
  Result<HostHandle> in = files.open_read(
      "\x9A"
      "ber.dat");
  ASSERT_TRUE(in.ok());
  EXPECT_EQ(files.close(in.value()), DosError::kNone);
  const Result<Bytes> current = drives.current_directory(drives.current_drive());
  ASSERT_TRUE(current.ok());
  EXPECT_TRUE(
      current.value().ends_with("\\\x8E"
                                "RA"))
      << current.value();
}

TEST(WindowsTextTest, AnEnvironmentValueNamesWhatTheSystemsValueNames) {
  // KIVOTA names a folder that code page 437 cannot spell, NEW one to make
  // inside it; EURO and RUBLE reach the program alike, as "caf?".
  ScratchDir dir;
  const std::wstring cyrillic = L"\u0414\u043E\u043A\u0443\u043C\u0435\u043D\u0442\u044B";
  const std::filesystem::path top(wide(dir.path()));
  for (const wchar_t* name : {cyrillic.c_str(), L"caf\u20AC", L"caf\u20BD"}) {
    std::filesystem::create_directory(top / name);
  }
  const WindowsEnvironment environment({L"KIVOTA=" + (top / cyrillic).wstring(),
                                        L"NEW=\U0001F4C1\u8CC7\u6599", L"EURO=caf\u20AC",
                                        L"RUBLE=caf\u20BD"});
  DriveTable drives = table_in(dir);
  drives.set_environment(&environment);
  WindowsFileSystem files(drives);
  WindowsDirectories directories(drives);
  const Bytes home = drives.current_directory(drives.current_drive()).value();
  const Bytes kivota = environment.entries()[0].substr(7);
  ASSERT_TRUE(kivota.ends_with("\\?????????")) << kivota;
  ASSERT_EQ(directories.change_directory(kivota), DosError::kNone);
  EXPECT_EQ(drives.current_directory(drives.current_drive()).value(), home + "\\?????????");
  EXPECT_EQ(drives.directory_path(drives.current_drive()), (top / cyrillic).wstring());
  // Relative names are read in it.
  Result<HostHandle> out = files.open_write("KIVOTA.DAT");
  ASSERT_TRUE(out.ok());
  ASSERT_EQ(files.close(out.value()), DosError::kNone);
  EXPECT_TRUE(std::filesystem::exists(top / cyrillic / L"KIVOTA.DAT"));
  ASSERT_EQ(directories.make_directory(environment.entries()[1].substr(4)), DosError::kNone);
  EXPECT_TRUE(std::filesystem::is_directory(top / cyrillic / L"\U0001F4C1\u8CC7\u6599"));
  // "caf?" cannot tell which of the two it is: it names neither.
  ASSERT_EQ(directories.change_directory(".."), DosError::kNone);
  EXPECT_NE(directories.change_directory("caf?"), DosError::kNone);
  EXPECT_EQ(drives.current_directory(drives.current_drive()).value(), home);
  // Without the environment, the value's "?"s name nothing.
  drives.set_environment(nullptr);
  EXPECT_NE(directories.change_directory(kivota), DosError::kNone);
  EXPECT_EQ(drives.current_directory(drives.current_drive()).value(), home);
}

TEST(WindowsDrivesTest, EveryDriveKeepsItsOwnCurrentDirectory) {
  ScratchDir dir;
  std::filesystem::create_directories(std::filesystem::path(wide(dir.path())) / L"SUB" / L"DEEP");
  DriveTable drives = table_in(dir);
  WindowsDirectories directories(drives);
  const int home = drives.current_drive();
  const Bytes home_dir = drives.current_directory(home).value();
  const int other = other_drive(home);
  if (other < 0) GTEST_SKIP() << "only one drive";
  const Bytes other_letter(1, static_cast<char>('A' + other));

  // A path with another drive changes that drive's directory only.
  ASSERT_EQ(directories.change_directory(other_letter + ":\\"), DosError::kNone);
  ASSERT_EQ(directories.change_directory("SUB"), DosError::kNone);
  EXPECT_EQ(drives.current_drive(), home);
  EXPECT_EQ(drives.current_directory(home).value(), home_dir + "\\SUB");
  EXPECT_EQ(drives.current_directory(other).value(), "");

  struct Case {
    Bytes path;
    std::wstring full;  // empty: the error
    DosError error;
  } cases[] = {
      {"X.TXT", drives.directory_path(home) + L"\\X.TXT", DosError::kNone},
      {"DEEP\\..\\.\\X.TXT", drives.directory_path(home) + L"\\X.TXT", DosError::kNone},
      {"..\\..\\..\\..\\..\\..\\..\\..\\X", drive_path(home, {L"X"}), DosError::kNone},
      {other_letter + ":X.TXT", drive_path(other, {L"X.TXT"}), DosError::kNone},
      {"/A/B", drive_path(home, {L"A", L"B"}), DosError::kNone},
      {"A:B\\C:D", L"", DosError::kPathNotFound},
      {Bytes("A\0B", 3), L"", DosError::kPathNotFound},
  };
  for (const Case& c : cases) {
    const Result<ResolvedPath> r = drives.resolve(c.path);
    if (c.path.starts_with("A:") && !drives.drive_exists(0)) {
      EXPECT_EQ(r.error(), DosError::kInvalidDrive);
      continue;
    }
    EXPECT_EQ(r.error(), c.error) << c.path;
    if (r.ok()) {
      EXPECT_EQ(r.value().full, c.full) << c.path;
    }
  }

  // Selecting the other drive makes its directory the one relative names
  // are read against; a drive that does not exist is not selected.
  drives.select_drive(other);
  EXPECT_EQ(drives.resolve("Y").value().full, drive_path(other, {L"Y"}));
  const int missing = missing_drive();
  ASSERT_GE(missing, 0);
  drives.select_drive(missing);
  EXPECT_EQ(drives.current_drive(), other);
  EXPECT_EQ(drives.resolve(Bytes(1, static_cast<char>('A' + missing)) + ":\\X").error(),
            DosError::kInvalidDrive);
  EXPECT_EQ(drives.current_directory(missing).error(), DosError::kInvalidDrive);
}

TEST(WindowsDrivesTest, ChangeAndMakeDirectoryErrors) {
  ScratchDir dir;
  write_file(dir.file("FILE.TXT"), "x");
  std::filesystem::create_directory(dir.file("HERE"));
  DriveTable drives = table_in(dir);
  WindowsDirectories directories(drives);
  const Bytes missing(1, static_cast<char>('A' + missing_drive()));
  struct Case {
    Bytes path;
    DosError change, make;
  } cases[] = {
      // path                 change                      make
      {"NEW", DosError::kPathNotFound, DosError::kNone},
      {"NODIR\\NEW", DosError::kPathNotFound, DosError::kPathNotFound},
      {"FILE.TXT", DosError::kPathNotFound, DosError::kAccessDenied},
      {"here", DosError::kNone, DosError::kAccessDenied},
      {"here. ", DosError::kNone, DosError::kAccessDenied},
      {missing + ":\\DATA", DosError::kInvalidDrive, DosError::kInvalidDrive},
      {"", DosError::kPathNotFound, DosError::kPathNotFound},
  };
  for (const Case& c : cases) {
    const Bytes start = drives.current_directory(drives.current_drive()).value();
    EXPECT_EQ(directories.make_directory(c.path), c.make) << c.path;
    if (c.make == DosError::kNone) std::filesystem::remove(dir.file(c.path));
    EXPECT_EQ(directories.change_directory(c.path), c.change) << c.path;
    if (c.change == DosError::kNone) {
      EXPECT_EQ(drives.current_directory(drives.current_drive()).value(), start + "\\here");
      ASSERT_EQ(directories.change_directory(".."), DosError::kNone);
    } else {
      EXPECT_EQ(drives.current_directory(drives.current_drive()).value(), start);
    }
  }
}

TEST(WindowsDrivesTest, OtherDrivesStartWhereTheirVariablesSay) {
  // The process's own drive starts in its current directory, every other
  // one where its "=X:" variable says.
  wchar_t cwd[MAX_PATH];
  ASSERT_GT(GetCurrentDirectoryW(MAX_PATH, cwd), 0u);
  int drive = 0;
  std::vector<std::wstring> components;
  ASSERT_TRUE(split_drive_path(cwd, drive, components));
  const int other = other_drive(drive);
  if (other < 0) GTEST_SKIP() << "only one drive";
  const wchar_t variable[] = {L'=', static_cast<wchar_t>(L'A' + other), L':', 0};
  const std::wstring value = drive_path(other, {L"Somewhere", L"Deep"});
  ASSERT_TRUE(SetEnvironmentVariableW(variable, value.c_str()));
  const DriveTable table = DriveTable::from_process();
  SetEnvironmentVariableW(variable, nullptr);
  EXPECT_EQ(table.current_drive(), drive);
  EXPECT_EQ(table.directory_path(drive), drive_path(drive, components));
  EXPECT_EQ(table.current_directory(other).value(), "Somewhere\\Deep");
  EXPECT_EQ(table.directory_path(other), value);
}

class WindowsFilesTest : public ::testing::Test {
 protected:
  WindowsFilesTest() : drives_(table_in(dir_)), files_(drives_), directories_(drives_) {}

  std::string contents(HostHandle h) {
    std::string out;
    uint8_t buf[64];
    for (;;) {
      Result<size_t> got = files_.read(h, buf, sizeof buf);
      if (!got.ok() || got.value() == 0) return out;
      out.append(reinterpret_cast<const char*>(buf), got.value());
    }
  }
  void put(HostHandle h, const std::string& bytes) {
    ASSERT_EQ(files_.write(h, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()).value(),
              bytes.size());
  }
  DWORD attributes(const std::string& name) {
    return GetFileAttributesW(wide(dir_.file(name)).c_str());
  }

  ScratchDir dir_;
  DriveTable drives_;
  WindowsFileSystem files_;
  WindowsDirectories directories_;
};

TEST_F(WindowsFilesTest, OpenRefusesWhatIsNotAFileOnADisk) {
  write_file(dir_.file("DATA.TXT"), "abc");
  std::filesystem::create_directory(dir_.file("SUB"));
  const Bytes missing(1, static_cast<char>('A' + missing_drive()));
  struct Case {
    Bytes path;
    DosError read;
  } cases[] = {
      {"data.txt", DosError::kNone},
      {"NUL", DosError::kAccessDenied},
      {"CON", DosError::kAccessDenied},
      {"SUB\\NUL", DosError::kAccessDenied},
      {"SUB", DosError::kAccessDenied},
      {"\\", DosError::kAccessDenied},
      {"MISSING.TXT", DosError::kFileNotFound},
      {"NODIR\\X.TXT", DosError::kPathNotFound},
      {"DATA.TXT\\X", DosError::kPathNotFound},
      {missing + ":X", DosError::kInvalidDrive},
  };
  // CON opens only while the process has a console.
  HANDLE console =
      CreateFileW(L"CONOUT$", GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  if (console != INVALID_HANDLE_VALUE) CloseHandle(console);
  for (const Case& c : cases) {
    Result<HostHandle> r = files_.open_read(c.path);
    if (c.path == "CON" && console == INVALID_HANDLE_VALUE) {
      EXPECT_FALSE(r.ok());
      continue;
    }
    EXPECT_EQ(r.error(), c.read) << c.path;
    if (r.ok()) {
      EXPECT_EQ(contents(r.value()), "abc");
      EXPECT_EQ(files_.close(r.value()), DosError::kNone);
    }
  }
}

// With MIGRA_DEBUG_LOG set, the failed open of a missing file adds the call,
// its path and the Win32 code to the log; the result is the same.
TEST_F(WindowsFilesTest, AFailedOpenGoesToTheDebugLog) {
  ScratchDir logs;
  const std::string log = logs.file("debug.log");
  _putenv_s("MIGRA_DEBUG_LOG", log.c_str());
  const DosError error = files_.open_read("MISSING.TXT").error();
  _putenv_s("MIGRA_DEBUG_LOG", "");
  EXPECT_EQ(error, DosError::kFileNotFound);
  const std::string lines = read_file(log);
  EXPECT_EQ(lines.rfind("migra: CreateFileW \"", 0), 0u) << lines;
  EXPECT_NE(lines.find("\\MISSING.TXT\": error 2: "), std::string::npos) << lines;
  EXPECT_EQ(lines.back(), '\n');
  EXPECT_EQ(files_.open_read("MISSING.TXT").error(), DosError::kFileNotFound);
  EXPECT_EQ(read_file(log), lines);
}

TEST_F(WindowsFilesTest, WritingCreatesUnderTheNameAsGivenAndCutsAtThePosition) {
  write_file(dir_.file("OLD.TXT"), "old content");
  Result<HostHandle> h = files_.open_write("old.txt");
  ASSERT_TRUE(h.ok());
  put(h.value(), "new");
  ASSERT_EQ(files_.truncate(h.value()), DosError::kNone);
  ASSERT_EQ(files_.close(h.value()), DosError::kNone);
  EXPECT_EQ(read_file(dir_.file("OLD.TXT")), "new");
  h = files_.open_write("New.Txt");
  ASSERT_TRUE(h.ok());
  EXPECT_EQ(files_.close(h.value()), DosError::kNone);
  EXPECT_EQ(directory_entries(dir_.path()), (std::set<std::string>{"New.Txt", "OLD.TXT"}));
  // Writing to NUL is allowed and cuts nothing.
  h = files_.open_write("NUL");
  ASSERT_TRUE(h.ok());
  put(h.value(), "gone");
  EXPECT_EQ(files_.truncate(h.value()), DosError::kNone);
  EXPECT_EQ(files_.close(h.value()), DosError::kNone);
}

TEST_F(WindowsFilesTest, ReadOnlyAndHeldFilesAreRefused) {
  write_file(dir_.file("RO.DAT"), "keep");
  ASSERT_TRUE(SetFileAttributesW(wide(dir_.file("RO.DAT")).c_str(), FILE_ATTRIBUTE_READONLY));
  EXPECT_EQ(files_.open_write("RO.DAT").error(), DosError::kAccessDenied);
  EXPECT_EQ(files_.open_replacement("RO.DAT").error(), DosError::kAccessDenied);
  Result<HostHandle> r = files_.open_read("RO.DAT");
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(files_.close(r.value()), DosError::kNone);

  write_file(dir_.file("HELD.DAT"), "keep");
  HANDLE held = CreateFileW(wide(dir_.file("HELD.DAT")).c_str(), GENERIC_READ, 0, nullptr,
                            OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  EXPECT_EQ(files_.open_write("HELD.DAT").error(), DosError::kSharingViolation);
  EXPECT_EQ(files_.open_replacement("HELD.DAT").error(), DosError::kSharingViolation);
  CloseHandle(held);
  SetFileAttributesW(wide(dir_.file("RO.DAT")).c_str(), FILE_ATTRIBUTE_NORMAL);
  EXPECT_EQ(read_file(dir_.file("RO.DAT")), "keep");
  EXPECT_EQ(directory_entries(dir_.path()), (std::set<std::string>{"HELD.DAT", "RO.DAT"}));
}

TEST_F(WindowsFilesTest, ReplacementKeepsTheNameOnDiskAndItsAttributes) {
  write_file(dir_.file("kivota.dat"), "old\r\n");
  ASSERT_TRUE(SetFileAttributesW(wide(dir_.file("kivota.dat")).c_str(),
                                 FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE));
  Result<std::unique_ptr<Replacement>> h = files_.open_replacement("KIVOTA.DAT");
  ASSERT_TRUE(h.ok());
  put(h.value()->handle(), "new\r\n");
  // Until the commit the data file is as it was, and the new file stands
  // beside it.
  EXPECT_EQ(read_file(dir_.file("kivota.dat")), "old\r\n");
  EXPECT_EQ(directory_entries(dir_.path()).size(), 2u);
  ASSERT_EQ(h.value()->commit(), DosError::kNone);
  EXPECT_EQ(directory_entries(dir_.path()), std::set<std::string>{"kivota.dat"});
  EXPECT_EQ(read_file(dir_.file("kivota.dat")), "new\r\n");
  EXPECT_TRUE(attributes("kivota.dat") & FILE_ATTRIBUTE_HIDDEN);

  // A new file gets the name as given.
  h = files_.open_replacement("Fresh.Dat");
  ASSERT_TRUE(h.ok());
  put(h.value()->handle(), "x");
  ASSERT_EQ(h.value()->commit(), DosError::kNone);
  EXPECT_EQ(directory_entries(dir_.path()), (std::set<std::string>{"Fresh.Dat", "kivota.dat"}));
}

// A file's DACL in the SDDL form, with its protection; empty when it cannot
// be read.
std::wstring dacl_of(const std::string& path) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (GetNamedSecurityInfoW(wide(path).c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                            nullptr, nullptr, nullptr, &descriptor) != ERROR_SUCCESS) {
    return L"";
  }
  wchar_t* text = nullptr;
  std::wstring out;
  if (ConvertSecurityDescriptorToStringSecurityDescriptorW(
          descriptor, SDDL_REVISION_1, DACL_SECURITY_INFORMATION, &text, nullptr)) {
    out = text;
    LocalFree(text);
  }
  LocalFree(descriptor);
  return out;
}

// The new data file grants what the old one granted: its own access rules,
// not the ones it would take from its folder.
TEST_F(WindowsFilesTest, ReplacementKeepsTheAccessRules) {
  write_file(dir_.file("kivota.dat"), "old\r\n");
  const std::wstring rules = L"D:P(A;;FA;;;SY)(A;;FR;;;WD)";
  PSECURITY_DESCRIPTOR wanted = nullptr;
  ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(rules.c_str(), SDDL_REVISION_1,
                                                                   &wanted, nullptr));
  BOOL present = FALSE, defaulted = FALSE;
  PACL dacl = nullptr;
  ASSERT_TRUE(GetSecurityDescriptorDacl(wanted, &present, &dacl, &defaulted));
  ASSERT_EQ(SetNamedSecurityInfoW(const_cast<wchar_t*>(wide(dir_.file("kivota.dat")).c_str()),
                                  SE_FILE_OBJECT,
                                  DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                                  nullptr, nullptr, dacl, nullptr),
            static_cast<DWORD>(ERROR_SUCCESS));
  LocalFree(wanted);
  const std::wstring before = dacl_of(dir_.file("kivota.dat"));
  // Wine shows a DACL made from the POSIX permission bits, whatever was set.
  if (before != rules) GTEST_SKIP() << "this system does not keep a file's DACL as set";

  Result<std::unique_ptr<Replacement>> h = files_.open_replacement("KIVOTA.DAT");
  ASSERT_TRUE(h.ok());
  put(h.value()->handle(), "new\r\n");
  ASSERT_EQ(h.value()->commit(), DosError::kNone);
  EXPECT_EQ(read_file(dir_.file("kivota.dat")), "new\r\n");
  EXPECT_EQ(dacl_of(dir_.file("kivota.dat")), before);
}

// The files to flush before the move: a file on the disk is flushed, anything
// else (missing, a directory, a read-only file, a device) is passed over, and
// A file flushed by name (the backup, before the commit) must be there and
// be flushed: a file on the disk is; anything else (missing, a directory, a
// device) fails, and is left as it was.
TEST_F(WindowsFilesTest, FilesToFlushFirstMustBeFlushed) {
  write_file(dir_.file("kivota.OLD"), "backup\r\n");
  std::filesystem::create_directory(dir_.file("SUB"));
  const struct {
    const char* name;
    bool flushes;
  } cases[] = {{"KIVOTA.OLD", true}, {"MISSING.TXT", false}, {"SUB", false}, {"NUL", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(files_.sync_file(c.name) == DosError::kNone, c.flushes);
    EXPECT_EQ(read_file(dir_.file("kivota.OLD")), "backup\r\n");
  }
}

// The new file is closed before it is moved into place, as a file server
// renames no open file: at the move, a handle that shares nothing opens it.
// Its data and the files to be on the disk first may be flushed before.
TEST_F(WindowsFilesTest, TheNewFileIsClosedBeforeItIsMoved) {
  for (const bool synced_first : {false, true}) {
    SCOPED_TRACE(synced_first ? "synced first" : "not synced");
    write_file(dir_.file("KIVOTA.DAT"), "old\r\n");
    write_file(dir_.file("kivota.OLD"), "old\r\n");
    int moves = 0;
    bool held = true;
    files_.set_before_replacing([&](const std::wstring&) {
      ++moves;
      for (const auto& entry : std::filesystem::directory_iterator(dir_.path())) {
        if (entry.path().filename().string().find(".migra-") == std::string::npos) continue;
        HANDLE alone = CreateFileW(entry.path().wstring().c_str(), GENERIC_READ, 0, nullptr,
                                   OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        held = alone == INVALID_HANDLE_VALUE;
        if (!held) CloseHandle(alone);
      }
    });
    Result<std::unique_ptr<Replacement>> h = files_.open_replacement("KIVOTA.DAT");
    ASSERT_TRUE(h.ok());
    put(h.value()->handle(), "new\r\n");
    if (synced_first) {
      ASSERT_EQ(files_.sync(h.value()->handle()), DosError::kNone);
      ASSERT_EQ(files_.sync_file("KIVOTA.OLD"), DosError::kNone);
    }
    ASSERT_EQ(h.value()->commit(), DosError::kNone);
    files_.set_before_replacing(nullptr);
    EXPECT_EQ(moves, 1);
    EXPECT_FALSE(held) << "the new file was still open when it was moved";
    EXPECT_EQ(read_file(dir_.file("KIVOTA.DAT")), "new\r\n");
    EXPECT_EQ(directory_entries(dir_.path()), (std::set<std::string>{"KIVOTA.DAT", "kivota.OLD"}));
  }
}

// A target held open by another program without delete sharing refuses the
// move while it is held: the move is tried again until it is let go, and
// gives up, with the target as it was, when it is not.
TEST_F(WindowsFilesTest, AMoveOverAHeldTargetWaitsForItsRelease) {
  for (const bool released : {true, false}) {
    SCOPED_TRACE(released ? "let go after a moment" : "held");
    write_file(dir_.file("KIVOTA.DAT"), "old\r\n");
    HANDLE holder = CreateFileW(wide(dir_.file("KIVOTA.DAT")).c_str(), GENERIC_READ,
                                FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);
    Result<std::unique_ptr<Replacement>> h = files_.open_replacement("KIVOTA.DAT");
    ASSERT_TRUE(h.ok());
    put(h.value()->handle(), "new\r\n");
    std::thread letting_go;
    if (released) {
      letting_go = std::thread([holder] {
        Sleep(300);
        CloseHandle(holder);
      });
    }
    const DosError committed = h.value()->commit();
    if (released) {
      letting_go.join();
    } else {
      CloseHandle(holder);
    }
    EXPECT_EQ(committed == DosError::kNone, released);
    EXPECT_EQ(read_file(dir_.file("KIVOTA.DAT")), released ? "new\r\n" : "old\r\n");
    EXPECT_EQ(directory_entries(dir_.path()), std::set<std::string>{"KIVOTA.DAT"});
  }
}

TEST_F(WindowsFilesTest, FailedOrAbandonedReplacementLeavesTheFileAsItWas) {
  write_file(dir_.file("KIVOTA.DAT"), "old\r\n");
  // Abandoned.
  Result<std::unique_ptr<Replacement>> h = files_.open_replacement("KIVOTA.DAT");
  ASSERT_TRUE(h.ok());
  put(h.value()->handle(), "new");
  h.value().reset();
  EXPECT_EQ(directory_entries(dir_.path()), std::set<std::string>{"KIVOTA.DAT"});
  // Let go without a commit: abandoned too.
  {
    Result<std::unique_ptr<Replacement>> dropped = files_.open_replacement("KIVOTA.DAT");
    ASSERT_TRUE(dropped.ok());
    put(dropped.value()->handle(), "new");
  }
  EXPECT_EQ(directory_entries(dir_.path()), std::set<std::string>{"KIVOTA.DAT"});
  // Made read-only while the new file was written: the move would replace
  // it, so the commit refuses.
  h = files_.open_replacement("KIVOTA.DAT");
  ASSERT_TRUE(h.ok());
  put(h.value()->handle(), "new");
  ASSERT_TRUE(SetFileAttributesW(wide(dir_.file("KIVOTA.DAT")).c_str(), FILE_ATTRIBUTE_READONLY));
  EXPECT_EQ(h.value()->commit(), DosError::kAccessDenied);
  SetFileAttributesW(wide(dir_.file("KIVOTA.DAT")).c_str(), FILE_ATTRIBUTE_NORMAL);
  EXPECT_EQ(read_file(dir_.file("KIVOTA.DAT")), "old\r\n");
  EXPECT_EQ(directory_entries(dir_.path()), std::set<std::string>{"KIVOTA.DAT"});
  // A device cannot be replaced, nor can a directory.
  std::filesystem::create_directory(dir_.file("SUB"));
  EXPECT_EQ(files_.open_replacement("NUL").error(), DosError::kAccessDenied);
  EXPECT_EQ(files_.open_replacement("sub").error(), DosError::kAccessDenied);
  EXPECT_EQ(files_.open_replacement("NODIR\\X").error(), DosError::kPathNotFound);
}

TEST_F(WindowsFilesTest, PendingNewFilesAreRemovedByTheControlHandlersCleanup) {
  write_file(dir_.file("KIVOTA.DAT"), "old\r\n");
  Result<std::unique_ptr<Replacement>> h = files_.open_replacement("KIVOTA.DAT");
  ASSERT_TRUE(h.ok());
  put(h.value()->handle(), "half written");
  remove_pending_files();
  // Gone at once or, still open, when its handle closes: never in place.
  CloseHandle(static_cast<HANDLE>(h.value()->handle()));
  EXPECT_EQ(directory_entries(dir_.path()), std::set<std::string>{"KIVOTA.DAT"});
  EXPECT_EQ(read_file(dir_.file("KIVOTA.DAT")), "old\r\n");
  h.value().reset();  // forgets it; the handle is closed already
}

TEST(WindowsDirectoryLockTest, OneHolderAtATime) {
  ScratchDir dir, other;
  DriveTable first_drives = table_in(dir), second_drives = table_in(dir),
             other_drives = table_in(other);
  // The same directory spelled in other capitals is the same lock.
  WindowsDirectories first(first_drives), second(second_drives), elsewhere(other_drives);
  Bytes upper = dir.path();
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  ASSERT_EQ(second.change_directory(upper), DosError::kNone);
  EXPECT_EQ(first.lock_current_directory(), LockStatus::kTaken);
  EXPECT_EQ(second.lock_current_directory(), LockStatus::kHeld);
  EXPECT_EQ(elsewhere.lock_current_directory(), LockStatus::kTaken);
  EXPECT_TRUE(directory_entries(dir.path()).empty());
}

TEST(WindowsDirectoryLockTest, LockNamesFoldCaseAndStayShort) {
  EXPECT_EQ(directory_lock_name(L"C:\\Data\\Kivota"), L"Local\\migra-C:/DATA/KIVOTA");
  EXPECT_EQ(directory_lock_name(L"c:\\data\\kivota\\"), L"Local\\migra-C:/DATA/KIVOTA");
  EXPECT_EQ(directory_lock_name(L"C:\\"), L"Local\\migra-C:/");
  const std::wstring deep = L"C:\\" + std::wstring(300, L'a');
  const std::wstring name = directory_lock_name(deep);
  EXPECT_LT(name.size(), static_cast<size_t>(MAX_PATH));
  EXPECT_EQ(name, directory_lock_name(L"C:\\" + std::wstring(300, L'A')));
  EXPECT_NE(name, directory_lock_name(L"C:\\" + std::wstring(301, L'a')));
}

// The data file's lock range as another holder sees it: a handle of its own.
class RangeHolder {
 public:
  explicit RangeHolder(const std::string& path)
      : h_(CreateFileW(wide(path).c_str(), GENERIC_READ,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)) {}
  ~RangeHolder() {
    if (h_ != INVALID_HANDLE_VALUE) CloseHandle(h_);
  }
  RangeHolder(const RangeHolder&) = delete;
  RangeHolder& operator=(const RangeHolder&) = delete;
  // Takes the range, or `length` bytes from `offset`, without waiting; the
  // error when it cannot be had.
  DWORD take(uint64_t offset = kDataFileLockOffset, uint64_t length = kDataFileLockLength) {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    if (h_ == INVALID_HANDLE_VALUE) return ERROR_INVALID_HANDLE;
    return LockFileEx(h_, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0,
                      static_cast<DWORD>(length), static_cast<DWORD>(length >> 32), &at)
               ? ERROR_SUCCESS
               : GetLastError();
  }
  // Reads `n` bytes from the start of the file: the bytes, or none when the
  // read is refused.
  std::optional<std::string> read_start(DWORD n) {
    std::string bytes(n, '\0');
    OVERLAPPED at{};
    DWORD got = 0;
    if (h_ == INVALID_HANDLE_VALUE || !ReadFile(h_, bytes.data(), n, &got, &at)) {
      return std::nullopt;
    }
    bytes.resize(got);
    return bytes;
  }

 private:
  HANDLE h_;
};

// The range is one holder's; another is refused with the data file named.
// While it is held the data file is read, copied (as cmd.exe's COPY does)
// and replaced as ever; the new file is hidden until the commit, which lets
// the range go just before the move (the system refuses to move a file over
// one that is open).
TEST(WindowsDataFileLockTest, OneHolderAndNoReadOrCopyStopped) {
  ScratchDir dir;
  write_file(dir.file("KIVOTA.DAT"), "old\r\n");
  {
    RangeHolder other(dir.file("KIVOTA.DAT"));
    ASSERT_EQ(other.take(), static_cast<DWORD>(ERROR_SUCCESS));
    DriveTable drives = table_in(dir);
    WindowsDirectories refused(drives);
    EXPECT_EQ(lock_data_directory_of(refused), LockRefusal::kDataFile);
  }

  DriveTable drives = table_in(dir);
  WindowsFileSystem files(drives);
  WindowsDirectories directories(drives);
  files.set_before_replacing(
      [&](const std::wstring& target) { directories.release_file_locks(target); });
  ASSERT_EQ(lock_data_directory_of(directories), LockRefusal::kNone);
  EXPECT_EQ(RangeHolder(dir.file("KIVOTA.DAT")).take(), static_cast<DWORD>(ERROR_LOCK_VIOLATION));
  // That range alone, far past the data: the bytes next to it, and the
  // data's own, are free, and another handle reads the data.
  constexpr uint64_t kAt = kDataFileLockOffset;
  constexpr uint64_t kLength = kDataFileLockLength;
  EXPECT_EQ(RangeHolder(dir.file("KIVOTA.DAT")).take(kAt - 1, 1),
            static_cast<DWORD>(ERROR_SUCCESS));
  EXPECT_EQ(RangeHolder(dir.file("KIVOTA.DAT")).take(kAt + kLength, 1),
            static_cast<DWORD>(ERROR_SUCCESS));
  EXPECT_EQ(RangeHolder(dir.file("KIVOTA.DAT")).take(0, 5), static_cast<DWORD>(ERROR_SUCCESS));
  EXPECT_EQ(RangeHolder(dir.file("KIVOTA.DAT")).read_start(5),
            std::optional<std::string>("old\r\n"));

  Bytes read;
  ASSERT_TRUE(files.read_whole("KIVOTA.DAT", read).ok());
  EXPECT_EQ(read, "old\r\n");
  ASSERT_TRUE(
      CopyFileW(wide(dir.file("KIVOTA.DAT")).c_str(), wide(dir.file("KIVOTA.OLD")).c_str(), FALSE));
  EXPECT_EQ(read_file(dir.file("KIVOTA.OLD")), "old\r\n");
  ASSERT_TRUE(CreateHardLinkW(wide(dir.file("OLDLINK")).c_str(),
                              wide(dir.file("KIVOTA.DAT")).c_str(), nullptr));

  Result<std::unique_ptr<Replacement>> h = files.open_replacement("KIVOTA.DAT");
  ASSERT_TRUE(h.ok());
  DWORD written = 0;
  ASSERT_TRUE(WriteFile(static_cast<HANDLE>(h.value()->handle()), "new\r\n", 5, &written, nullptr));
  for (const std::string& name : directory_entries(dir.path())) {
    if (name.starts_with(".KIVOTA.DAT.migra-")) {
      EXPECT_TRUE(GetFileAttributesW(wide(dir.file(name)).c_str()) & FILE_ATTRIBUTE_HIDDEN);
    }
  }
  EXPECT_EQ(directory_entries(dir.path()).size(), 4u);  // the new file is there
  ASSERT_EQ(h.value()->commit(), DosError::kNone);
  EXPECT_EQ(read_file(dir.file("KIVOTA.DAT")), "new\r\n");
  EXPECT_FALSE(GetFileAttributesW(wide(dir.file("KIVOTA.DAT")).c_str()) & FILE_ATTRIBUTE_HIDDEN);
  EXPECT_EQ(RangeHolder(dir.file("OLDLINK")).take(), static_cast<DWORD>(ERROR_SUCCESS));
}

// The clock of a run an hour from now.
uint64_t an_hour_on() {
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  return ((static_cast<uint64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime) +
         uint64_t{3600} * 10'000'000;
}

// A killed run's new files are removed by the next run that holds both
// locks, and by no other, once they are old by every one of their times;
// nothing else is touched.
TEST(WindowsDataFileLockTest, TheNextRunRemovesAKilledRunsTemporaries) {
  const std::set<std::string> others = {
      "KIVOTA.DAT",
      ".KIVOTA.DAT.migra-0123abcd",  // small letters: never this host's
      ".KIVOTA.DAT.migra-0123ABC",   // seven digits
      ".NOTES.TXT.migra-0123ABCD",   // another file's
      ".KIVOTA.DAT.migra-DDDDDDDD",  // a directory
  };
  enum class Holder { kNobody, kDirectory, kDataFile };
  for (const Holder holder : {Holder::kNobody, Holder::kDirectory, Holder::kDataFile}) {
    ScratchDir dir;
    for (const std::string& name : others) {
      if (name != ".KIVOTA.DAT.migra-DDDDDDDD") write_file(dir.file(name), "keep");
    }
    std::filesystem::create_directory(dir.file(".KIVOTA.DAT.migra-DDDDDDDD"));
    write_file(dir.file(".KIVOTA.DAT.migra-0123ABCD"), "stale");
    write_file(dir.file(".kivota.old.migra-89ABCDEF"), "stale");
    SetFileAttributesW(wide(dir.file(".KIVOTA.DAT.migra-0123ABCD")).c_str(), FILE_ATTRIBUTE_HIDDEN);
    const std::set<std::string> before = directory_entries(dir.path());

    DriveTable held_drives = table_in(dir);
    WindowsDirectories directory_holder(held_drives);
    directory_holder.set_clock(an_hour_on);
    RangeHolder range(dir.file("KIVOTA.DAT"));
    if (holder == Holder::kDirectory) {
      ASSERT_EQ(lock_data_directory_of(directory_holder), LockRefusal::kNone);
      // Its cleanup is done; the next ones are put back.
      write_file(dir.file(".KIVOTA.DAT.migra-0123ABCD"), "stale");
      write_file(dir.file(".kivota.old.migra-89ABCDEF"), "stale");
    }
    if (holder == Holder::kDataFile) {
      ASSERT_EQ(range.take(), static_cast<DWORD>(ERROR_SUCCESS));
    }

    DriveTable drives = table_in(dir);
    WindowsDirectories directories(drives);
    directories.set_clock(an_hour_on);
    WindowsFileSystem files(drives);
    // Under a held listing, as a run takes the lock: the look-ups after it
    // read the directory as the removal left it, and nothing newer until the
    // hold ends.
    directories.hold_listings();
    lock_data_directory_of(directories);
    EXPECT_EQ(directory_entries(dir.path()), holder == Holder::kNobody ? others : before)
        << static_cast<int>(holder);
    EXPECT_EQ(files.count_names(".kivota.old.migra-89ABCDEF").value(),
              holder == Holder::kNobody ? 0 : 1)
        << static_cast<int>(holder);
    write_file(dir.file("kivota.old"), "new");
    EXPECT_EQ(files.count_names("KIVOTA.OLD").value(), 0) << static_cast<int>(holder);
    directories.release_listings();
    EXPECT_EQ(files.count_names("KIVOTA.OLD").value(), 1) << static_cast<int>(holder);
  }
}

// Files made just now are kept, even with a last write an hour back, as a
// copy gives its new file the source's time a moment before the file takes
// its name: it may be another run's, on another machine.
TEST(WindowsDataFileLockTest, NewFilesWithAnOldTimeAreKept) {
  ScratchDir dir;
  write_file(dir.file("KIVOTA.DAT"), "keep");
  write_file(dir.file(".KIVOTA.DAT.migra-FEDC4321"), "another run's");
  write_file(dir.file(".kivota.OLD.migra-89ABCDEF"), "another run's copy");
  testing::age_files(dir.path(), ".migra-", 3600);
  const std::set<std::string> before = directory_entries(dir.path());
  DriveTable drives = table_in(dir);
  WindowsDirectories directories(drives);
  ASSERT_EQ(lock_data_directory_of(directories), LockRefusal::kNone);
  EXPECT_EQ(directory_entries(dir.path()), before);
}

TEST(WindowsStreamsTest, OnlyTheConsoleIsTheConsole) {
  ScratchDir dir;
  write_file(dir.file("IN.TXT"), "k\xE9");
  HANDLE file = CreateFileW(wide(dir.file("IN.TXT")).c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                            nullptr, OPEN_EXISTING, 0, nullptr);
  HANDLE nul = CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                           nullptr, OPEN_EXISTING, 0, nullptr);
  HANDLE read_end, write_end;
  ASSERT_TRUE(CreatePipe(&read_end, &write_end, nullptr, 0));
  // NUL is a character device like the console, and still not the console.
  EXPECT_EQ(GetFileType(nul), static_cast<DWORD>(FILE_TYPE_CHAR));
  for (HANDLE h : {file, nul, read_end, write_end, INVALID_HANDLE_VALUE, HANDLE(nullptr)}) {
    EXPECT_FALSE(is_console_handle(h));
  }

  // Redirected: bytes come and go as they are.
  WindowsStreams from_file(file, write_end);
  EXPECT_FALSE(from_file.input_is_console());
  EXPECT_FALSE(from_file.output_is_console());
  uint8_t byte = 0;
  ASSERT_TRUE(from_file.read_input_byte(byte));
  EXPECT_EQ(byte, 'k');
  ASSERT_TRUE(from_file.read_input_byte(byte));
  EXPECT_EQ(byte, 0xE9);
  EXPECT_FALSE(from_file.read_input_byte(byte));
  // Redirected output is gathered, as on POSIX, until it is flushed.
  const std::string out = "a\r\n\xFF\x1A";
  from_file.write_output(reinterpret_cast<const uint8_t*>(out.data()), out.size());
  DWORD waiting = 1;
  ASSERT_TRUE(PeekNamedPipe(read_end, nullptr, 0, nullptr, &waiting, nullptr));
  EXPECT_EQ(waiting, 0u);
  from_file.flush();
  char got[16] = {};
  DWORD n = 0;
  ASSERT_TRUE(ReadFile(read_end, got, sizeof got, &n, nullptr));
  EXPECT_EQ(std::string(got, n), out);
  CloseHandle(file);
  CloseHandle(nul);
  CloseHandle(read_end);
  CloseHandle(write_end);
}

TEST(WindowsProgramsTest, CommandLineIsTheInterpreterAndTheTail) {
  struct Case {
    Bytes program, tail;
    std::wstring line;
  } cases[] = {
      {"C:\\windows\\system32\\cmd.exe", "/C copy kivota.dat kivota.OLD",
       L"C:\\windows\\system32\\cmd.exe /C copy kivota.dat kivota.OLD"},
      {"C:\\Program Files\\cmd.exe", "/C copy a b", L"\"C:\\Program Files\\cmd.exe\" /C copy a b"},
      {"\\COMMAND.COM", "", L"\\COMMAND.COM"},
      {"C:\\K\x81HN\\cmd.exe", "/C x", L"C:\\K\u00FCHN\\cmd.exe /C x"},
  };
  for (const Case& c : cases) EXPECT_EQ(command_line(c.program, c.tail), c.line);
}

TEST(WindowsProgramsTest, EnvironmentBlockCarriesTheDrivesDirectories) {
  ScratchDir dir;
  DriveTable drives = table_in(dir);
  const WindowsEnvironment environment({L"PATH=C:\\x", L"=C:=C:\\old", L"NAME=\u20AC"});
  const std::wstring block = environment_block(environment.entries(), environment, drives);
  const std::wstring here =
      std::wstring{L'=', static_cast<wchar_t>(L'A' + drives.current_drive()), L':', L'='} +
      drives.directory_path(drives.current_drive());
  // The stale "=C:" entry gives way, and a character the code page lacks
  // reaches the child as it was.
  EXPECT_EQ(block, here + L'\0' + L"PATH=C:\\x" + L'\0' + L"NAME=\u20AC" + L'\0' + L'\0');
  EXPECT_EQ(environment.entries()[2], "NAME=?");
}

// The runtime finds a variable by its name in capitals whatever the case it
// was set in, as Windows does; a child program gets the entries as they were.
TEST(WindowsProgramsTest, NamesGetTheirCapitalsAndChildrenTheOriginals) {
  struct Case {
    std::vector<std::wstring> given;
    std::vector<Bytes> entries;
  } cases[] = {
      {{L"A=1", L"ComSpec=C:\\windows\\system32\\cmd.exe"},
       {"A=1", "COMSPEC=C:\\windows\\system32\\cmd.exe"}},
      {{L"kivota=C:\\x", L"KIVOTA=D:\\y"}, {"KIVOTA=C:\\x", "KIVOTA=D:\\y"}},
      {{L"Kivota=c:\\data", L"path=C:\\bin"}, {"KIVOTA=c:\\data", "PATH=C:\\bin"}},
      // Only the name: the value keeps its case, "=" in it included.
      {{L"x=a=b", L"=c:=C:\\old", L"=", L"novalue"}, {"X=a=b", "=C:=C:\\old", "=", "NOVALUE"}},
      {{L"k\u00fcche=\u00fc"},
       {"K\x9a"
        "CHE=\x81"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.entries));
    const WindowsEnvironment environment(c.given);
    EXPECT_EQ(environment.entries(), c.entries);
    for (size_t i = 0; i < c.given.size(); ++i) {
      EXPECT_TRUE(environment.system_entry(environment.entries()[i]) == c.given[i]) << i;
    }
  }
  ScratchDir dir;
  DriveTable drives = table_in(dir);
  const WindowsEnvironment environment({L"kivota=C:\\x", L"ComSpec=C:\\cmd.exe"});
  const std::wstring block = environment_block(environment.entries(), environment, drives);
  using namespace std::literals;
  EXPECT_TRUE(block.ends_with(L"\0kivota=C:\\x\0ComSpec=C:\\cmd.exe\0\0"sv));
}

TEST(WindowsProgramsTest, RunsTheInterpreterInTheCurrentDirectoryAndWaits) {
  ScratchDir dir;
  write_file(dir.file("kivota.dat"), "data\r\n");
  DriveTable drives = table_in(dir);
  const WindowsEnvironment environment = WindowsEnvironment::from_process();
  WindowsPrograms programs(drives, environment);
  const Bytes* comspec = nullptr;
  for (const Bytes& e : environment.entries()) {
    if (e.starts_with("COMSPEC=")) comspec = &e;
  }
  ASSERT_NE(comspec, nullptr);
  const Bytes interpreter = comspec->substr(8);
  ASSERT_EQ(
      programs.run_and_wait(interpreter, "/C copy kivota.dat kivota.OLD", environment.entries()),
      DosError::kNone);
  EXPECT_EQ(read_file(dir.file("kivota.OLD")), "data\r\n");

  std::filesystem::create_directory(dir.file("SUB"));
  const Bytes missing(1, static_cast<char>('A' + missing_drive()));
  EXPECT_EQ(programs.run_and_wait("NOSUCH.EXE", "", {}), DosError::kFileNotFound);
  EXPECT_EQ(programs.run_and_wait("NODIR\\X.EXE", "", {}), DosError::kPathNotFound);
  EXPECT_EQ(programs.run_and_wait("SUB", "", {}), DosError::kAccessDenied);
  EXPECT_EQ(programs.run_and_wait(missing + ":\\CMD.EXE", "", {}), DosError::kInvalidDrive);
  EXPECT_EQ(programs.run_and_wait("kivota.dat", "", {}), DosError::kInvalidFunction);
  EXPECT_EQ(programs.run_and_wait("\"" + interpreter + "\"", "/C exit", {}),
            DosError::kFileNotFound);
}

}  // namespace
}  // namespace migra::windows
