#pragma once
// The entry hands its argv to the process services once, before anything runs.

namespace veltrix::platform {
void SetArguments(int argc, char** argv);
}
