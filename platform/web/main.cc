// The program's entry in the page: the page puts the picked data file in the
// data folder C:\KIVOTA, asks for a look (--check) or a run, and takes the
// closing line and the folder's files back for the user to save.
//
// Each start wires the in-memory host and the page's screen to the run-time
// as the other hosts do (app/host_run.h). The page calls the run
// asynchronously: a key wait gives the page its turn until a key comes.
#include <emscripten.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "conversion/check.h"
#include "conversion/restore.h"
#include "conversion/run.h"
#include "app/command_line.h"
#include "platform/common/cp437.h"
#include "app/host_run.h"
#include "platform/web/page_folder.h"
#include "platform/web/web_host.h"
#include "runtime/startup.h"

namespace {

using migra::Bytes;
namespace web = migra::web;

// The page has no break keys and no signals to take over.
class NoSettings : public migra::SystemSettings {
 public:
  void take_over() override {}
  void put_back() override {}
};

web::MemoryVolume& volume() {
  static web::MemoryVolume the_volume;
  return the_volume;
}

// The host of the run under way, whose output the screen opened for it
// takes.
web::WebHost* running_host = nullptr;

migra::common::ConsoleDevices open_page_console() {
  migra::common::ConsoleDevices devices;
  auto display = std::make_unique<web::WebDisplay>();
  if (running_host != nullptr) running_host->streams().show_on(display.get());
  devices.display = std::move(display);
  devices.keyboard = std::make_unique<web::WebKeyboard>();
  devices.on_console = true;
  return devices;
}

// The page's screen is always 80 by 25.
void never_too_small(migra::common::ScreenSize) {}

// What the last run said, for the page.
std::string last_closing;
Bytes last_kept;

const std::vector<Bytes> kDataFile = {"KIVOTA", "KIVOTA.DAT"};
const std::vector<Bytes> kBackup = {"KIVOTA", "KIVOTA.OLD"};
Bytes file_out;

int run_in_page(const migra::RunOptions& options) {
  migra::app::Closing closing;
  closing.mode = options.mode;
  closing.named = std::string(web::kDataFolder);
  volume().set_current({});
  web::WebHost host(volume(), {"KIVOTA=" + std::string(web::kDataFolder),
                               "COMSPEC=" + std::string(web::kInterpreter)});
  running_host = &host;
  NoSettings settings;
  migra::app::RunEnd end;
  switch (options.mode) {
    case migra::RunMode::kConvert:
      end = migra::app::run_on_host(migra::app::services_of(host), {}, settings,
                                    {open_page_console, never_too_small}, options,
                                    migra::run_conversion);
      break;
    case migra::RunMode::kCheck:
      end = migra::app::run_without_console(migra::app::services_of(host), {}, settings, options,
                                            migra::run_check);
      break;
    case migra::RunMode::kRestore:
      end = migra::app::run_without_console(migra::app::services_of(host), {}, settings, options,
                                            migra::run_restore);
      break;
  }
  host.streams().show_on(nullptr);
  running_host = nullptr;
  closing.status = end.status;
  closing.outcome = end.outcome;
  closing.named_directory = end.named_directory;
  Bytes current = "C:\\";
  for (const Bytes& name : volume().current()) {
    if (current.size() > 3) current += '\\';
    current += name;
  }
  closing.current = current;
  last_closing = migra::app::said_closing_line(closing, false);
  last_kept = host.streams().kept();
  return end.status;
}

}  // namespace

extern "C" {

// Makes the picked bytes the data folder's only file, KIVOTA.DAT.
EMSCRIPTEN_KEEPALIVE void migra_web_pick(const uint8_t* data, size_t size) {
  volume().back_folder({}, nullptr);
  volume().clear();
  volume().put_file(kDataFile, Bytes(reinterpret_cast<const char*>(data), size));
}

// Makes the folder the page reaches (Module.folderRead, Module.folderWrite)
// the data folder: its files are read and written there.
EMSCRIPTEN_KEEPALIVE void migra_web_use_folder() {
  static web::PageFolder folder;
  volume().back_folder({}, nullptr);
  volume().clear();
  volume().make_directory(volume().resolve(std::string(web::kDataFolder)));
  volume().back_folder({kDataFile.front()}, &folder);
}

// Runs the program on the data folder: mode 0 converts on the page's
// screen, 1 looks (--check), 2 restores (--restore); `large` is --large.
// The exit status.
EMSCRIPTEN_KEEPALIVE int migra_web_run(int mode, int large) {
  migra::RunOptions options;
  options.mode = mode == 1   ? migra::RunMode::kCheck
                 : mode == 2 ? migra::RunMode::kRestore
                             : migra::RunMode::kConvert;
  options.large = large != 0;
  options.directory_given = true;
  return run_in_page(options);
}

// The last run's closing line, empty where it said none.
EMSCRIPTEN_KEEPALIVE const char* migra_web_closing() { return last_closing.c_str(); }

// What the last run wrote to standard output without a screen (a look's
// report).
EMSCRIPTEN_KEEPALIVE const char* migra_web_output() { return last_kept.c_str(); }

// The bytes of the data folder's KIVOTA.DAT (0) or KIVOTA.OLD (1), held until
// the next call: their count, or -1 where there is no such file. The bytes
// are at migra_web_file_data().
EMSCRIPTEN_KEEPALIVE int migra_web_file(int which) {
  std::optional<Bytes> content = volume().file_content(which == 0 ? kDataFile : kBackup);
  if (!content) return -1;
  file_out = std::move(*content);
  return static_cast<int>(file_out.size());
}
EMSCRIPTEN_KEEPALIVE const uint8_t* migra_web_file_data() {
  return reinterpret_cast<const uint8_t*>(file_out.data());
}

// The Unicode character the screen shows for a PC character code.
EMSCRIPTEN_KEEPALIVE int migra_web_glyph(int code) {
  return static_cast<int>(migra::common::cp437_to_unicode(static_cast<uint8_t>(code)));
}

}  // extern "C"
