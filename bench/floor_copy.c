/* Floor of a rewrite: copies a file to a new file with read and write, then
 * flushes it to disk; with --replace the copy then takes the place of the
 * original in one rename, as an atomic replacement does.
 *   floor_copy <from> <to> [--replace] */
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <stdlib.h>
#include <unistd.h>

enum { kBuffer = 1 << 20 };

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  const int in = open(argv[1], O_RDONLY);
  const int out = open(argv[2], O_WRONLY | O_CREAT | O_TRUNC, 0644);
  char* buffer = malloc(kBuffer);
  if (in < 0 || out < 0 || !buffer) return 1;
  for (ssize_t n; (n = read(in, buffer, kBuffer)) != 0;) {
    if (n < 0) return 1;
    for (ssize_t put = 0; put < n;) {
      const ssize_t w = write(out, buffer + put, (size_t)(n - put));
      if (w < 0) return 1;
      put += w;
    }
  }
  if (fsync(out) != 0 || close(out) != 0) return 1;
  close(in);
  free(buffer);
  if (argc > 3 && strcmp(argv[3], "--replace") == 0 && rename(argv[2], argv[1]) != 0) return 1;
  return 0;
}
