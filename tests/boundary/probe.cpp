// Compiled as system code is compiled (the system's include folders, its
// standard and warnings): what every system source may include, then the
// one header a boundary test names. A header that is not found is the only
// way for the second part to fail once the first has compiled.
#include "driver/demo.h"
#include "platform/pc.h"

#include PROBE_HEADER

int main() { return 0; }
