// Tests of the program whose database link runs through a relay the test
// controls (to cut, hold or blackhole it), over the demo data as it ships:
// the data is loaded again before and after each test.
#pragma once

#include <gtest/gtest.h>

#include "AppFixture.h"
#include "support/TcpRelay.h"
#include "support/TestDb.h"

namespace apptest {

template <class Base = ::testing::Test> class PeloRelayFixture : public Base {
protected:
    void SetUp() override {
        RecarregaDadosDemo();
        FRelay.Start();
    }
    void TearDown() override {
        FRelay.Stop();
        // Other suites read the demo data as it ships: leave it that way.
        RecarregaDadosDemo();
    }
    // The program's options with its database behind the relay.
    Programa::Opcoes PeloRelay() const {
        Programa::Opcoes o;
        o.hostBanco = FRelay.Host();
        return o;
    }

    testsupport::TcpRelay FRelay{5432, testsupport::TestDb().Host, 5432};
};

} // namespace apptest
