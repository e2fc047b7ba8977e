// The terminal simulator compiled into the application's test programs,
// which are not linked with the simulator library.
#include "../../../tools/simulator/TerminalSimulator.cpp"
