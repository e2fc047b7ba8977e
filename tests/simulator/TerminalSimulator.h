// The terminal simulator's header under the name its own source includes,
// for test programs that compile the simulator in (the application tests).
#pragma once

#include "../../tools/simulator/TerminalSimulator.h"
