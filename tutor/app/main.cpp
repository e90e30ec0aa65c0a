/*
 * Entry point that returns VxProgramMain's result as the exit code.
 */
#include "tutor/app/Program.h"

int main() {
  return VxProgramMain();
}
