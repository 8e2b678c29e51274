// What every program of the POSIX host does first, before it opens anything.
#pragma once

namespace migra::posix {

// Opens each closed standard descriptor on /dev/null (0 for reading, 1 and 2
// for writing), so that no file the program opens later takes its number and
// receives text meant for the screen. Ignores SIGXFSZ, so that a file-size
// limit fails the write (a full disk) instead of killing the program midway.
void prepare_process();

}  // namespace migra::posix
