/* Floor of the typical pass over the configuration: reads a file once.
 *   floor_read <file> */
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

enum { kBuffer = 1 << 20 };

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const int in = open(argv[1], O_RDONLY);
  char* buffer = malloc(kBuffer);
  if (in < 0 || !buffer) return 1;
  for (ssize_t n; (n = read(in, buffer, kBuffer)) != 0;) {
    if (n < 0) return 1;
  }
  close(in);
  free(buffer);
  return 0;
}
