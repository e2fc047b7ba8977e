// Raw jobs on CUPS.
#include "platform/spool/RawSpooler.h"

#include <cups/cups.h>

namespace platform {

namespace {

// Lists the CUPS queues and submits raw jobs of one document each. Both queue functions take a new
// destination list through this scoped owner, which frees it on return, and skip the same entries,
// so an index from one fits the other's vector.
struct Dests {
    cups_dest_t* list = nullptr;
    int count = 0;
    Dests() { count = cupsGetDests2(CUPS_HTTP_DEFAULT, &list); }
    ~Dests() { cupsFreeDests(count, list); }
    Dests(const Dests&) = delete;
    Dests& operator=(const Dests&) = delete;
};

std::string LastError(const char* step) {
    const char* why = cupsLastErrorString();
    return std::string(step) + ": " + (why && *why ? why : "unknown error");
}

} // namespace

std::vector<std::string> SpoolQueues() {
    Dests d;
    std::vector<std::string> out;
    for (int i = 0; i < d.count; ++i)
        if (!d.list[i].instance) out.emplace_back(d.list[i].name);
    return out;
}

int SpoolDefaultQueue() {
    Dests d;
    int index = 0;
    for (int i = 0; i < d.count; ++i) {
        // Instances are skipped as in SpoolQueues(): with A, A/draft and a default B, the result
        // is 1.
        if (d.list[i].instance) continue;
        if (d.list[i].is_default) return index;
        ++index;
    }
    return -1;
}

SpoolResult SpoolRawJob(const std::string& Queue, const std::string& Title, const std::string& Bytes) {
    const int job = cupsCreateJob(CUPS_HTTP_DEFAULT, Queue.c_str(), Title.c_str(), 0, nullptr);
    if (job <= 0) return {false, LastError("cupsCreateJob")};
    if (cupsStartDocument(CUPS_HTTP_DEFAULT, Queue.c_str(), job, Title.c_str(), CUPS_FORMAT_RAW, 1) !=
        HTTP_STATUS_CONTINUE) {
        // Read before the cancel, whose own outcome would replace the last error text.
        const std::string why = LastError("cupsStartDocument");
        cupsCancelJob2(CUPS_HTTP_DEFAULT, Queue.c_str(), job, 0);
        // True although the job is cancelled: Created tells only that the queue opened one.
        return {true, why};
    }
    if (!Bytes.empty() &&
        cupsWriteRequestData(CUPS_HTTP_DEFAULT, Bytes.data(), Bytes.size()) != HTTP_STATUS_CONTINUE) {
        const std::string why = LastError("cupsWriteRequestData");
        // Ends the open request first, so that the same connection can carry the cancel.
        cupsFinishDocument(CUPS_HTTP_DEFAULT, Queue.c_str());
        cupsCancelJob2(CUPS_HTTP_DEFAULT, Queue.c_str(), job, 0);
        return {true, why};
    }
    if (cupsFinishDocument(CUPS_HTTP_DEFAULT, Queue.c_str()) != IPP_STATUS_OK)
        return {true, LastError("cupsFinishDocument")};
    return {true, {}};
}

} // namespace platform
