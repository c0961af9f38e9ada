/*
 * Entry point: hands control to quillory::run, which never returns.
 */
#include "src/lib/run.h"

int main() {
  quillory::run();
}
