// The exception classes shared by the libraries: argument, data, operation,
// cancellation and broken-invariant failures, and several failures together.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Exception.h"

// A broken invariant of a library.
MT_DECLARE_EXCEPTION(EAssertionFailed, Exception);
MT_DECLARE_EXCEPTION(ArgumentException, Exception);
MT_DECLARE_EXCEPTION(InvalidDataException, Exception);
MT_DECLARE_EXCEPTION(InvalidOperationException, Exception);
MT_DECLARE_EXCEPTION(JSONException, Exception);
MT_DECLARE_EXCEPTION(OperationCanceledException, Exception);

// The failures of several operations together (the cancel handlers of one
// token); owns them. The message joins theirs with CR LF.
class AggregateException : public Exception {
public:
    explicit AggregateException(std::string message) : Exception(std::move(message)) {}
    explicit AggregateException(std::vector<std::unique_ptr<Exception>> exceptions);
    const char* ClassName() const noexcept override { return "AggregateException"; }
    const std::vector<std::shared_ptr<Exception>>& InnerExceptions() const { return FExceptions; }

private:
    // Shared so that the exception object itself stays copyable when thrown.
    std::vector<std::shared_ptr<Exception>> FExceptions;
};

// A new exception of the same kind with the same message, chosen by class
// name; any other class becomes a plain Exception; nullptr gives nullptr.
std::unique_ptr<Exception> CloneException(const Exception* e);
