// The decimal-code notation of terminator settings ("#3 | ETX", "#13,#10"),
// kept here for the TCP server until the shared component utilities hold it.
#pragma once

#include <string>

namespace detail {

// Text to bytes: the part before " | " is read as ","-separated tokens;
// "#n" (decimal, or hexadecimal after "$") is the byte n mod 256, any other
// token is copied; two commas in a row give a literal comma.
std::string TerminatorToBytes(const std::string& Text);
// Bytes to the notation: "#65,#66"; empty for empty bytes.
std::string BytesToTerminator(const std::string& Bytes);

} // namespace detail
