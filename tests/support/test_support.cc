#include "tests/support/test_support.h"

#include "runtime/errors.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <thread>

namespace migra::testing {

ScratchDir::ScratchDir() {
  // Seeded once for the process, so directories made one after another draw on the same sequence;
  // the clock and random_device keep test processes that run side by side apart.
  static std::mt19937_64 random(
      static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
      std::random_device{}());
  static constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  const std::filesystem::path base = std::filesystem::temp_directory_path();
  // A name already taken and a real error both make create_directory give false, so either leads
  // to a new name, and a temporary directory that cannot be written to ends in the throw after 100
  // tries.
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = "migra-test-";
    for (int i = 0; i < 8; ++i) name += kDigits[random() % 36];
    std::error_code ec;
    // Made new, so that no other test's directory is taken over.
    if (std::filesystem::create_directory(base / name, ec)) {
      // For its owner only, as mkdtemp makes it.
      std::filesystem::permissions(base / name, std::filesystem::perms::owner_all, ec);
      path_ = (base / name).string();
      return;
    }
  }
  throw std::runtime_error("no scratch directory could be made");
}

ScratchDir::~ScratchDir() {
  std::error_code ec;
  // Give back write and search permission that a test may have taken away.
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    // The walk enters a directory only at the next increment, so the permission added here comes
    // in time for it. is_directory follows links, hence the second test: without it a link's
    // target outside the scratch directory would have its permissions changed.
    if (it->is_directory(ec) && !it->is_symlink(ec)) {
      std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::add, ec);
    }
  }
  // The walk does not yield the top directory itself, and its entries cannot be removed without
  // write permission on it.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ec);
  std::filesystem::remove_all(path_, ec);
}

std::string ScratchDir::file(const std::string& name) const { return path_ + "/" + name; }

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_file(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) throw std::runtime_error("cannot write " + path);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("short write to " + path);
}

void age_files(const std::string& dir, const std::string& part, int seconds) {
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    // is_regular_file looks through a link, so links are left out by name; otherwise the target's
    // time would change.
    if (!entry.is_regular_file() || entry.is_symlink()) continue;
    if (entry.path().filename().string().find(part) == std::string::npos) continue;
    // Counted from the file's own time, not from now, so calls add up: 60 seconds twice makes it
    // 120 older.
    std::filesystem::last_write_time(entry.path(),
                                     entry.last_write_time() - std::chrono::seconds(seconds));
  }
}

std::string spelled_as_in(const std::string& dir, std::string sentence) {
  auto upper = [](std::string name) {
    for (char& c : name) c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    return name;
  };
  for (const std::string name : {"KIVOTA.DAT", "KIVOTA.OLD"}) {
    std::vector<std::string> spelled;
    for (const std::string& entry : directory_entries(dir)) {
      if (upper(entry) == name) spelled.push_back(entry);
    }
    if (spelled.size() != 1) continue;
    for (size_t at = sentence.find(name); at != std::string::npos;
         at = sentence.find(name, at + name.size())) {
      sentence.replace(at, name.size(), spelled.front());
    }
  }
  return sentence;
}

std::set<std::string> directory_entries(const std::string& dir) {
  std::set<std::string> names;
  std::error_code ec;
  // A directory that cannot be opened gives an empty set.
  for (const auto& e : std::filesystem::directory_iterator(dir, ec)) {
    names.insert(e.path().filename().string());
  }
  return names;
}

KeptWorkingDirectory::KeptWorkingDirectory() : path_(std::filesystem::current_path().string()) {}

KeptWorkingDirectory::~KeptWorkingDirectory() {
  std::error_code ec;
  std::filesystem::current_path(path_, ec);
}

bool path_exists(const std::string& path) {
  std::error_code ec;
  // The link itself is looked at, so one whose target is gone still exists.
  return std::filesystem::exists(std::filesystem::symlink_status(path, ec));
}

bool poll_until(const std::function<bool()>& done, std::chrono::milliseconds limit,
                std::chrono::milliseconds step) {
  // The condition is asked before the clock, so at least once even with a limit of zero, and once
  // more after the last sleep. With a limit of 25 ms and a step of 10 it is asked at about 0, 10,
  // 20 and 30 ms.
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(step);
  }
  return true;
}

// Other exceptions pass through to the caller.
int error_of(const std::function<void()>& operation) {
  try {
    operation();
  } catch (const RuntimeError& e) {
    return e.number();
  }
  return 0;
}

}  // namespace migra::testing
