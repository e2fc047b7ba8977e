// Raw jobs on the print spooler (CUPS): the queue list, the default queue
// and one job of bytes sent as they are.
//
// Where the classes of this folder live:
//   RawSpooler.h  SpoolResult
#pragma once

#include <string>
#include <vector>

namespace platform {

// The spooler's queue names, in its order (the server CUPS_SERVER names,
// else the local one); empty when it offers none or cannot be reached.
std::vector<std::string> SpoolQueues();
// Position of the default queue in SpoolQueues(), or -1.
int SpoolDefaultQueue();
// What became of a raw job: Created is false when the queue refused to
// open a job at all; Error is empty when the whole job was accepted.
struct SpoolResult {
    bool Created = false;
    std::string Error;
};
// Sends the bytes as one raw job to the queue, titled Title. The job is
// created, its one document written and closed, and each step's result is
// checked: a job the spooler refused is never reported as printed.
SpoolResult SpoolRawJob(const std::string& Queue, const std::string& Title, const std::string& Bytes);

} // namespace platform
