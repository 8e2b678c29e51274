#include "platform/web/web_start.h"

#include <utility>

#include "platform/web/web_console.h"
#include "platform/web/web_host.h"

namespace migra::web {

namespace {

// The page has no break keys and no signals to take over.
class NoSettings : public SystemSettings {
 public:
  void take_over() override {}
  void put_back() override {}
};

// The host of the run under way, whose output the screen opened for it
// takes (a console's open function has no other way to reach it).
WebHost* running_host = nullptr;

// One run's host over the volume, with KIVOTA naming `kivota`; what its
// streams kept goes to `kept` when the run's host goes.
class WebRun : public app::HostRun {
 public:
  WebRun(MemoryVolume& volume, const std::string& kivota, Bytes& kept)
      : host_(volume, {"KIVOTA=" + kivota, "COMSPEC=" + std::string(kInterpreter)}), kept_(kept) {
    running_host = &host_;
  }
  ~WebRun() override {
    host_.streams().show_on(nullptr);
    running_host = nullptr;
    kept_ += host_.streams().kept();
  }
  WebRun(const WebRun&) = delete;
  WebRun& operator=(const WebRun&) = delete;

  app::HostServices services() override { return app::services_of(host_); }

 private:
  WebHost host_;
  Bytes& kept_;
};

common::ConsoleDevices open_page_console() {
  common::ConsoleDevices devices;
  auto display = std::make_unique<WebDisplay>();
  if (running_host != nullptr) running_host->streams().show_on(display.get());
  devices.display = std::move(display);
  devices.keyboard = std::make_unique<WebKeyboard>();
  devices.on_console = true;
  return devices;
}

// The page's screen is always 80 by 25.
void never_too_small(common::ScreenSize /*size*/) {}

}  // namespace

WebStart::WebStart(MemoryVolume& volume, std::string picked, bool picked_file)
    : volume_(volume), picked_(std::move(picked)), picked_file_(picked_file) {
  volume_.set_current({});
}

app::PathKind WebStart::path_kind(const std::string& path) {
  const MemoryVolume::Resolved resolved = volume_.resolve(path);
  if (!resolved.valid) return app::PathKind::kMissing;
  if (resolved.at_root) return app::PathKind::kDirectory;
  const MemoryVolume::Entry* entry = volume_.find(resolved);
  if (entry == nullptr) return app::PathKind::kMissing;
  return entry->directory ? app::PathKind::kDirectory : app::PathKind::kFile;
}

// What the user picked, by the name the page's own words give it: the
// folder, or the file, which the page put in its C:\KIVOTA, a folder the user
// never sees. A handle may have no name (the origin-private file system's
// own folder has none).
std::string WebStart::kivota() {
  if (!picked_.empty()) return picked_;
  return picked_file_ ? "the picked file" : "the picked folder";
}

std::unique_ptr<app::HostRun> WebStart::make_run(const std::string* kivota,
                                                 std::string& /*message*/) {
  return std::make_unique<WebRun>(volume_, kivota != nullptr ? *kivota : std::string(kDataFolder),
                                  kept_);
}

std::unique_ptr<SystemSettings> WebStart::system_settings() {
  return std::make_unique<NoSettings>();
}

app::HostConsole WebStart::console() { return {open_page_console, never_too_small}; }

std::string WebStart::current_directory() {
  std::string current = "C:\\";
  for (const Bytes& name : volume_.current()) {
    if (current.size() > 3) current += '\\';
    current += name;
  }
  return current;
}

bool WebStart::back_to_starting_directory() {
  volume_.set_current(start_);
  return true;
}

bool WebStart::write(app::AnswerStream /*stream*/, const std::string& text) {
  answered_ += text;
  return true;
}

}  // namespace migra::web
