// A pseudo-terminal pair standing in for serial equipment: the test holds
// the master end; the port under test opens the slave path.
#pragma once

#include <string>

#include <gtest/gtest.h>

#include "platform/SerialPort.h"

namespace devtest {

struct Pty {
    int master = -1;
    std::string slave;
    Pty() { EXPECT_EQ(platform::OpenPtyPair(master, slave), 0); }
    ~Pty() { platform::SerialClose(master); }
    Pty(const Pty&) = delete;
    Pty& operator=(const Pty&) = delete;
    bool Write(const std::string& bytes) const { return platform::WriteAll(master, bytes); }
    std::string Read(int ms = 200) const { return platform::ReadFor(master, ms); }
};

} // namespace devtest
