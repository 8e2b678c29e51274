// migra-command: the command interpreter that migra runs for its backup.
#include "interpreter/posix_interpreter.h"

int main(int argc, char** argv, char** envp) {
  return migra::interpreter::interpreter_main(argc, argv, envp);
}
