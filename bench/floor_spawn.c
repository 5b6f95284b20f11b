/* Floor of the native start: starts the given runtime with the launcher's
 * parameters, without waiting, and exits.
 *   floor_spawn <runtime program> */
#include <spawn.h>
#include <sys/types.h>

extern char** environ;

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  char* args[] = {argv[1], "-cp", "lib\\jre\\lib\\jvm.lib", "VELTRIX3", 0};
  pid_t pid;
  return posix_spawn(&pid, argv[1], 0, 0, args, environ) == 0 ? 0 : 1;
}
