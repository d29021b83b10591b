#include <malloc.h>

#include "app/cli.h"

int main(int argc, char** argv) {
#ifdef __GLIBC__
  // glibc raises its mmap threshold to the size of every large block freed, so once the boot has
  // freed its first buffers, large blocks come from the heap and stay there when freed: tens of
  // MiB held for nothing after a window's boot (the font atlas's build, released textures). A
  // fixed threshold keeps each large block in a mapping of its own, returned when it is freed.
  mallopt(M_MMAP_THRESHOLD, 1 << 20);
#endif
  return hotshell::app::Main(argc, argv);
}
