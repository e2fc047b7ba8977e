// TCRDataSource: the data source of the data-access components: the
// platform's data source that remembers whether it was created while
// designing, and copies itself onto any platform data source.
#pragma once

#include "framework/DB.h"
#include "framework/Filer.h"

class TCRDataSource : public TDataSource, public IStreamedProperties {
public:
    explicit TCRDataSource(TComponent* Owner) : TDataSource(Owner) {
        FDesignCreate = (ComponentState() & csDesigning) != 0;
    }
    const char* ClassName() const noexcept override { return "TCRDataSource"; }
    bool DesignCreate() const { return FDesignCreate; }
    // Form data: the DataSet reference, AutoEdit, Enabled and the events by
    // method name.
    void DefinePublished(TFiler& Filer) override;

protected:
    void Loaded() override {
        TDataSource::Loaded();
        FDesignCreate = false;
    }
    // Another data source gets the dataset and the two switches; other
    // destinations are refused by the platform.
    void AssignTo(TPersistent* Dest) const override {
        if (auto* dest = dynamic_cast<TDataSource*>(Dest)) {
            dest->SetDataSet(DataSet());
            dest->SetAutoEdit(AutoEdit());
            dest->SetEnabled(Enabled());
            return;
        }
        TDataSource::AssignTo(Dest);
    }

private:
    bool FDesignCreate = false;
    friend class TDBAccessUtils;
};
