// What destructors' cleanups report while a test looks.
#pragma once

#include <exception>
#include <functional>
#include <string>
#include <vector>

#include "framework/Cleanup.h"

namespace testsupport {

// Collects the messages of the failures RunInDestructor reports while the
// object lives, and puts the handler it found back when it goes.
class ReportedFailures {
public:
    ReportedFailures()
        : FSaved(SetDroppedFailureHandler([this](std::exception_ptr e) {
              try {
                  std::rethrow_exception(e);
              } catch (const std::exception& x) {
                  FMessages.push_back(x.what());
              }
          })) {}
    ~ReportedFailures() { SetDroppedFailureHandler(FSaved); }
    ReportedFailures(const ReportedFailures&) = delete;
    ReportedFailures& operator=(const ReportedFailures&) = delete;

    const std::vector<std::string>& Messages() const { return FMessages; }

private:
    std::vector<std::string> FMessages;
    std::function<void(std::exception_ptr)> FSaved;
};

} // namespace testsupport
