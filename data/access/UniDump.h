// The dump component of the universal layer: the processor comes from the
// connection's provider, and the provider's dump options are given as
// "name=value" lines.
#pragma once

#include "data/access/DADump.h"

class TUniConnection;

class TUniDump : public TDADump {
public:
    explicit TUniDump(TComponent* Owner);
    ~TUniDump() override;
    const char* ClassName() const noexcept override { return "TUniDump"; }

    void SetConnection(TUniConnection* Value);
    TUniConnection* Connection() const;
    // The provider's dump options; a name the provider does not know is
    // refused when the backup starts.
    TStringList& SpecificOptions() { return *FSpecificOptions; }
    std::string GenerateHeaderText() override;

protected:
    TDADumpProcessorClass GetProcessorClass() override;
    void SetProcessorProps(TDADumpProcessor& Processor) override;
    std::unique_ptr<TCustomDADataSet> CreateDataSet() override;
    std::unique_ptr<TDAScript> CreateScript() override;

private:
    std::unique_ptr<TStringList> FSpecificOptions;
};
