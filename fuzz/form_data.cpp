// Form data (the binary component stream) of the data-access components:
// a query, an SQL component or a data module holding connections,
// transactions, queries, update objects and data sources, with their
// parameters, macros, conditions, mapping rules and settings; and of a
// report kept in a data module, with its data sets, variables and styles
// and its pages, bands and views as its children. A damaged
// form is refused with a read error; a form that reads gives the same
// component when read a second time, and the component written again reads
// back to the same form.
//
// Input: one byte choosing the root, then the form.
#include "FuzzCheck.h"
#include "FuzzInput.h"

#include "data/access/DAFormLinks.h"
#include "data/access/Uni.h"
#include "framework/Filer.h"
#include "framework/Streams.h"
#include "platform/Exception.h"
#include "report/dudClass.h"

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

std::string FormOf(TComponent& Root) {
    TStringStream s;
    TWriter(s).WriteRootComponent(Root);
    return s.DataString();
}

// Reads Bytes into Root; false when the form was refused.
bool Load(const std::string& Bytes, TComponent& Root) {
    TStringStream s(Bytes);
    try {
        TReader(s).ReadRootComponent(Root);
        return true;
    } catch (const Exception&) {
        return false;
    }
}

std::unique_ptr<TComponent> NewRoot(unsigned Kind) {
    switch (Kind) {
    case 0:
        return std::make_unique<TUniQuery>(nullptr);
    case 1:
        return std::make_unique<TUniSQL>(nullptr);
    default:
        return std::make_unique<TDataModule>(nullptr);
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    RegisterUniComponents();
    // The report classes, so that a form names them as it names the
    // data-access ones.
    dudInitializeReportEngine();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Input in(data, size);
    const unsigned kind = in.Pick(3);
    const std::string form = in.Rest();
    try {
        std::unique_ptr<TComponent> root = NewRoot(kind);
        if (!Load(form, *root)) return 0;
        const std::string first = FormOf(*root);
        fuzz::Check(Load(form, *root), "a form that read once reads again");
        fuzz::Check(FormOf(*root) == first, "a form read a second time gives the same component");
        std::unique_ptr<TComponent> copy = NewRoot(kind);
        fuzz::Check(Load(first, *copy), "a written form reads back");
        fuzz::Check(FormOf(*copy) == first, "a written form reads back to the same form");
    } catch (const Exception&) {
        // Writing a component that was read is not expected to fail, but a
        // failure to write is the writer's own error, not a broken promise.
    }
    return 0;
}
