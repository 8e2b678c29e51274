// The program's entry in the page: the page puts the picked data file in the
// data folder C:\KIVOTA, or makes the picked folder that data folder, then
// starts the entry program (app/start.h) on the page's host (web_start.h)
// with the words its choices make (--check, --large, --lf, --restore), and
// takes the closing line and the folder's files back for the user.
//
// The page calls a start asynchronously: a key wait, a pause and a look at
// the picked folder give the page its turn until they are done (Asyncify).
#include <emscripten.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/start.h"
#include "platform/common/cp437.h"
#include "platform/web/page_folder.h"
#include "platform/web/web_host.h"
#include "platform/web/web_start.h"

namespace {

using migra::Bytes;
namespace web = migra::web;

web::MemoryVolume& volume() {
  static web::MemoryVolume the_volume;
  return the_volume;
}

// What was picked last, as the user picked it: the file's name or the
// folder's, and which of the two.
std::string picked_name;
bool picked_file = true;

// What the last start said, for the page.
std::string last_answer;
Bytes last_kept;

const std::vector<Bytes> kDataFile = {"KIVOTA", "KIVOTA.DAT"};
const std::vector<Bytes> kBackup = {"KIVOTA", "KIVOTA.OLD"};
Bytes file_out;
Bytes file_name_out;

const std::vector<Bytes>& data_or_backup(int which) { return which == 0 ? kDataFile : kBackup; }

}  // namespace

extern "C" {

// The C library's pause (std::this_thread::sleep_for: the pause before "Hit
// any key", the backup's looks again) spins where the page has no threads;
// the build sends it here (--wrap), where it gives the page its turn.
void __wrap_emscripten_thread_sleep(double milliseconds) {
  emscripten_sleep(static_cast<unsigned>(milliseconds));
}

// Makes the picked bytes the data folder's only file, KIVOTA.DAT. `name`:
// the file's name as the user picked it (UTF-8).
EMSCRIPTEN_KEEPALIVE void migra_web_pick(const uint8_t* data, size_t size, const char* name) {
  picked_name = name;
  picked_file = true;
  volume().back_folder({}, nullptr);
  volume().clear();
  volume().put_file(kDataFile, Bytes(reinterpret_cast<const char*>(data), size));
}

// Makes the folder the page reaches (Module.folderRead, Module.folderWrite)
// the data folder: its files are read and written there. `name`: the
// folder's name as the user picked it (UTF-8).
EMSCRIPTEN_KEEPALIVE void migra_web_use_folder(const char* name) {
  static web::PageFolder folder;
  picked_name = name;
  picked_file = false;
  volume().back_folder({}, nullptr);
  volume().clear();
  volume().make_directory(volume().resolve(std::string(web::kDataFolder)));
  volume().back_folder({kDataFile.front()}, &folder);
}

// Runs the program on the data folder with `words`, the page's choices as
// the command line's words, separated by blanks: none converts on the
// page's screen; --check looks, --restore restores; --large, --lf. The exit
// status.
EMSCRIPTEN_KEEPALIVE int migra_web_start(const char* words) {
  std::vector<std::string> argument_words;
  std::string_view rest(words);
  while (!rest.empty()) {
    const size_t blank = rest.find(' ');
    if (blank != 0) argument_words.emplace_back(rest.substr(0, blank));
    if (blank == std::string_view::npos) break;
    rest.remove_prefix(blank + 1);
  }
  web::WebStart host(volume(), picked_name, picked_file);
  const int status = migra::app::start(host, argument_words);
  last_answer = host.answered();
  last_kept = host.kept();
  return status;
}

// What the last start answered (its closing line), empty where it said
// nothing.
EMSCRIPTEN_KEEPALIVE const char* migra_web_closing() { return last_answer.c_str(); }

// What the last start wrote past the console without a screen (a look's
// report).
EMSCRIPTEN_KEEPALIVE const char* migra_web_output() { return last_kept.c_str(); }

// The bytes of the data folder's KIVOTA.DAT (0) or KIVOTA.OLD (1), held until
// the next call: their count, or -1 where there is no such file. The bytes
// are at migra_web_file_data().
EMSCRIPTEN_KEEPALIVE int migra_web_file(int which) {
  std::optional<Bytes> content = volume().file_content(data_or_backup(which));
  if (!content) return -1;
  file_out = std::move(*content);
  return static_cast<int>(file_out.size());
}
EMSCRIPTEN_KEEPALIVE const uint8_t* migra_web_file_data() {
  return reinterpret_cast<const uint8_t*>(file_out.data());
}

// The name of the data folder's KIVOTA.DAT (0) or KIVOTA.OLD (1) as the
// volume spells it, which the closing line says (the backup as the
// interpreter's COPY named it: kivota.OLD), held until the next call; empty
// where there is no such file.
EMSCRIPTEN_KEEPALIVE const char* migra_web_file_name(int which) {
  file_name_out = volume().file_name(data_or_backup(which)).value_or(Bytes());
  return file_name_out.c_str();
}

// The Unicode character the screen shows for a PC character code.
EMSCRIPTEN_KEEPALIVE int migra_web_glyph(int code) {
  return static_cast<int>(migra::common::cp437_to_unicode(static_cast<uint8_t>(code)));
}

}  // extern "C"
