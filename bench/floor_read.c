/* Floor of the typical pass over the configuration: reads a file once. With
 * --replace it then puts a small new file in its place, flushed and renamed
 * over it, as an atomic replacement by a short text does.
 * Built for both systems, so that one read is measured on each build.
 *   floor_read <file> [--replace] */
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#ifdef _WIN32
#include <io.h>
#define fsync _commit
#else
#define O_BINARY 0
#endif

enum { kBuffer = 1 << 20 };

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const int in = open(argv[1], O_RDONLY | O_BINARY);
  char* buffer = malloc(kBuffer);
  if (in < 0 || !buffer) return 1;
  for (int n; (n = (int)read(in, buffer, kBuffer)) != 0;) {
    if (n < 0) return 1;
  }
  close(in);
  free(buffer);
  if (argc > 2 && strcmp(argv[2], "--replace") == 0) {
    char name[4096];
    snprintf(name, sizeof name, "%s.new", argv[1]);
    const int out = open(name, O_WRONLY | O_CREAT | O_TRUNC | O_BINARY, 0644);
    static const char text[] = "C:\\Program Files\\POV-Ray\\bin\\pvengine.exe\r\n\r\n";
    if (out < 0 || write(out, text, sizeof text - 1) != (int)(sizeof text - 1)) return 1;
    if (fsync(out) != 0 || close(out) != 0 || rename(name, argv[1]) != 0) return 1;
  }
  return 0;
}
