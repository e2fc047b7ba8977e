// The universal dump component.
#include "data/access/UniDump.h"

#include "data/access/DAConsts.h"
#include "data/access/Uni.h"
#include "framework/DateTime.h"
#include "framework/NumberFormat.h"
#include "framework/Text.h"

// Supplies the generic dump with what depends on the database system: the connection's provider
// names the processor class and owns the table of dump options, and the component's option lines
// are checked against that table and loaded into the processor. Reading goes through a TUniQuery
// and scripts run through a TUniScript subclass, both handed to the base class. A connection must
// be set before a processor is asked for.
TUniDump::TUniDump(TComponent* Owner) : TDADump(Owner), FSpecificOptions(std::make_unique<TStringList>()) {}

TUniDump::~TUniDump() = default;

void TUniDump::SetConnection(TUniConnection* Value) {
    TDADump::SetConnection(Value);
}

TUniConnection* TUniDump::Connection() const {
    return dynamic_cast<TUniConnection*>(TDADump::Connection());
}

std::string TUniDump::GenerateHeaderText() {
    std::string text = "-- Dump of the database";
    if (TUniConnection* c = Connection()) {
        text += " " + c->Database() + " on " + c->Server();
        // The quiet lookup is enough here: without a provider the header just leaves its name out.
        if (TUniProvider* p = c->FindProvider()) text += " (" + p->ProviderName() + ")";
    }
    return text + "\n-- Written " + FormatDateTime("yyyy-mm-dd hh:nn:ss", Now());
}

TDADumpProcessorClass TUniDump::GetProcessorClass() {
    TUniConnection* c = Connection();
    if (!c) throw Exception(dacons::SProviderNotDefined);
    return c->GetProvider()->GetDumpProcessorClass();
}

void TUniDump::SetProcessorProps(TDADumpProcessor& Processor) {
    TOptionsList* options = Connection()->GetProvider()->GetDumpOptions();
    // The names are checked before the first property is set, so an unknown one stops the dump
    // with the processor untouched. The second loop then goes through the table, not the lines, so
    // an option nobody mentioned gets its default. The connection has to exist by now.
    for (int i = 0; i < FSpecificOptions->Count(); ++i) {
        const std::string name = Trim(FSpecificOptions->Names(i));
        if (!name.empty() && !options->OptionByName(name))
            throw Exception(Format(dacons::SInvalidOptionName, {name, Connection()->ProviderName()}));
    }
    for (int i = 0; i < options->Count(); ++i) {
        TOption* option = options->GetOption(i);
        Processor.SetProp(option->InternalIndex(),
                          options->GetValueByName(*FSpecificOptions, option->OptionName()));
    }
}

std::unique_ptr<TCustomDADataSet> TUniDump::CreateDataSet() {
    auto q = std::make_unique<TUniQuery>(nullptr);
    q->SetConnection(Connection());
    q->SpecificOptions().SetValue("ExtendedFieldsInfo", "False");
    return q;
}

namespace {

// Runs the statements with the line breaks the dump wrote: a routine's body
// or a view's definition must not come back with CR LF in it.
class DumpScript : public TUniScript {
public:
    explicit DumpScript(bool Debug) : TUniScript(nullptr), FDebug(Debug) {}

protected:
    std::unique_ptr<TCustomDASQL> CreateCommand() override {
        std::unique_ptr<TCustomDASQL> command = TUniScript::CreateCommand();
        command->SQL().SetLineBreak("\n");
        command->SetDebug(FDebug);
        return command;
    }

private:
    bool FDebug;
};

} // namespace

std::unique_ptr<TDAScript> TUniDump::CreateScript() {
    return std::make_unique<DumpScript>(Debug());
}
