// The capture's output files are the tools' common ones
// (formats/output.h): a file only appears under its name once it is
// complete, and special files are written to, never replaced.
#pragma once

#include "formats/output.h"

namespace capture {

using OutputFile = output::OutputFile;

}  // namespace capture
