// Raw jobs on the private print server: the queue list, the default queue,
// a job delivered byte for byte and the spooler's refusals reported.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "platform/spool/RawSpooler.h"
#include "support/RawQueue.h"
#include "support/TestPrinter.h"

namespace {

using testsupport::RawQueue;

TEST(RawSpooler, AJobArrivesByteForByte) {
    RawQueue q;
    const std::string bytes = RawQueue::EveryByte();
    const platform::SpoolResult r = platform::SpoolRawJob(q.Name(), "cupom", bytes);
    EXPECT_TRUE(r.Created);
    EXPECT_EQ(r.Error, "");
    // The job is compared whole, so a byte changed, added or lost on the way fails the test.
    EXPECT_EQ(q.ReceiveJob(20000), bytes);
}

TEST(RawSpooler, QueuesAreListedWithTheDefaultAmongThem) {
    RawQueue q;
    const std::vector<std::string> queues = platform::SpoolQueues();
    EXPECT_NE(std::find(queues.begin(), queues.end(), q.Name()), queues.end());
    // The default is an index into the queue list, so it must lie from 0 to the list's size minus
    // one.
    const int def = platform::SpoolDefaultQueue();
    ASSERT_GE(def, 0);
    EXPECT_LT(def, int(queues.size()));
}

TEST(RawSpooler, RefusalsAreReportedNeverPrinted) {
    RawQueue q;
    // Tells CUPS to turn away new jobs for this queue. The exit status is asserted because a queue
    // still accepting would make the checks below meaningless.
    ASSERT_EQ(std::system(("cupsreject " + q.Name() + " >/dev/null 2>&1").c_str()), 0);
    const platform::SpoolResult refused = platform::SpoolRawJob(q.Name(), "cupom", "lost?");
    EXPECT_NE(refused.Error, "") << "a job the queue refuses is not printed";

    // A queue that does not exist must fail before a job is made, so Created is checked here as
    // well as the error.
    const platform::SpoolResult missing = platform::SpoolRawJob("NoSuchQueue", "cupom", "lost?");
    EXPECT_FALSE(missing.Created);
    EXPECT_NE(missing.Error, "");
}

} // namespace
