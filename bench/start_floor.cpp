// The floor of a start: a program linked with TurboJPEG alone that prints a version line and
// ends, against which run_start.sh times `tilvex-cli --version`.
#include <turbojpeg.h>

#include <cstdio>

// Kept so that the link to TurboJPEG is not dropped (--as-needed): the floor loads what every
// tilvex-cli must.
int (*volatile g_keepTurboJpeg)(tjhandle) = tjDestroy;

int main() {
  std::puts("tilvex-start-floor 1");
  return 0;
}
