// The capture's output files are the tools' common ones
// (tools/common/output.h): a file only appears under its name once it is
// complete, and special files are written to, never replaced.
#pragma once

#include "tools/common/output.h"

namespace capture {

using OutputFile = output::OutputFile;

}  // namespace capture
