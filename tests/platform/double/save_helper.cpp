// Saves one value, started many times at once by the store's tests:
//   registry_save_helper <key path> <value name> <text> <start file>
// It waits (up to ten seconds) for the start file, so that all start together,
// and fails when the value it saved is not there afterwards.

#include <sys/stat.h>
#include <unistd.h>

#include "registry/registry.h"

int main(int argc, char** argv) {
  if (argc != 5) return 2;
  struct stat st {};
  for (int wait = 0; wait < 10000 && ::stat(argv[4], &st) != 0; ++wait) ::usleep(1000);
  veltrix::SaveUserString(argv[1], argv[2], argv[3]);
  // A save that did not land fails the helper, so the test sees which.
  return veltrix::ReadUserValue(argv[1], argv[2]) == argv[3] ? 0 : 1;
}
