// The yardstick of the second-launch benchmark: a process that links the same
// libraries as the program, so that it pays the same loading and start-up of
// GTK, WebKitGTK and the rest, and then exits at once.
#include "src/lib/run.h"

int main(int argc, char** /*argv*/) {
  // Never true; the call keeps the program's code, and with it every library
  // it needs, in this executable.
  if (argc < 0) {
    quillory::run();
  }
  return 0;
}
