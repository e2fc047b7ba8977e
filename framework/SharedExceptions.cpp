// The shared exception classes (see SharedExceptions.h).
#include "framework/SharedExceptions.h"

namespace {
// Builds the joined message of an aggregate and copies exceptions by class name. A null entry adds
// no text but keeps its line break.
std::string JoinMessages(const std::vector<std::unique_ptr<Exception>>& exceptions) {
    std::string text;
    for (size_t i = 0; i < exceptions.size(); ++i) {
        if (i > 0) text += "\r\n";
        if (exceptions[i]) text += exceptions[i]->Message();
    }
    return text;
}
} // namespace

AggregateException::AggregateException(std::vector<std::unique_ptr<Exception>> exceptions)
    : Exception(JoinMessages(exceptions)) {
    // The base constructor has read the messages by now, so the pointers can be moved out.
    for (auto& e : exceptions)
        FExceptions.push_back(std::shared_ptr<Exception>(std::move(e)));
}

std::unique_ptr<Exception> CloneException(const Exception* e) {
    if (!e) return nullptr;
    const std::string_view name = e->ClassName();
    const std::string& msg = e->Message();
    if (name == "ArgumentException") return std::make_unique<ArgumentException>(msg);
    if (name == "InvalidDataException") return std::make_unique<InvalidDataException>(msg);
    if (name == "InvalidOperationException") return std::make_unique<InvalidOperationException>(msg);
    if (name == "JSONException") return std::make_unique<JSONException>(msg);
    if (name == "OperationCanceledException") return std::make_unique<OperationCanceledException>(msg);
    // An AggregateException ends here too: the copy has its joined message but not its inner
    // exceptions.
    return std::make_unique<Exception>(msg);
}
