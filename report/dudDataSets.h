// Report data sets: the non-visual component base, the abstract data set
// with its record ranges, the user data set fed by host callbacks, the
// base of the database adapters with field aliases, and the process-wide
// list of every report data set.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "framework/Strings.h"
#include "report/dudViews.h"

class TCriticalSection;

// A non-visual report component on the data page; Left and Top travel as
// the extra values "pLeft" and "pTop".
class TdudDialogComponent : public TdudReportComponent {
public:
    explicit TdudDialogComponent(TComponent* AOwner);
    ~TdudDialogComponent() override;
    const char* ClassName() const noexcept override { return "TdudDialogComponent"; }
    static const TdudClassInfo* StaticClassInfo();

    TComponent* Component() const { return FComponent.get(); }
    void Draw(TCanvas& Canvas, double ScaleX, double ScaleY, double OffsetX, double OffsetY) override;
    void WriteExtraProperties(std::vector<TdudExtraValue>& Values) const override;
    void ReadExtraProperty(const std::string& Name, const Variant& Value) override;
    int ImageIndex = -1;

protected:
    std::unique_ptr<TComponent> FComponent;
};

enum TdudRangeBegin { rbFirst, rbCurrent };
enum TdudRangeEnd { reLast, reCurrent, reCount };
enum TdudFieldType { fftNumeric, fftString, fftBoolean, fftDateTime };

using TdudCheckEOFEvent = std::function<void(TObject* Sender, bool& Eof)>;

// A record source the bands iterate (First, Next, Eof) and expressions read
// by field name.
class TdudDataSet : public TdudDialogComponent {
public:
    explicit TdudDataSet(TComponent* AOwner);
    ~TdudDataSet() override;
    const char* ClassName() const noexcept override { return "TdudDataSet"; }
    static const TdudClassInfo* StaticClassInfo();

    bool Enabled = true;
    TdudRangeBegin RangeBegin = rbFirst;
    TdudRangeEnd RangeEnd = reLast;
    int RangeEndCount = 0;
    bool OpenDataSource = true;
    bool CloseDataSource = false;
    TdudCheckEOFEvent OnCheckEOF;
    TNotifyEvent OnFirst, OnNext, OnPrior, OnOpen, OnClose;
    TdudReport* ReportLink = nullptr;

    const std::string& UserName() const { return FUserName; }
    // Raises "prInvProp" for a name that is empty after trimming.
    virtual void SetUserName(const std::string& Value);
    void SetName(const std::string& NewName) override;
    int RecNo() const { return FRecNo; }

    virtual std::string GetDisplayText(const std::string& Index) {
        (void)Index;
        return std::string();
    }
    virtual int GetDisplayWidth(const std::string& Index) {
        (void)Index;
        return 10;
    }
    virtual TdudFieldType GetFieldType(const std::string& Index) {
        (void)Index;
        return fftNumeric;
    }
    virtual Variant GetValue(const std::string& Index) {
        (void)Index;
        return Null();
    }
    virtual void Initialize() {}
    virtual void Finalize() {}
    virtual void Open();
    virtual void Close();
    virtual void First();
    virtual void Next();
    virtual void Prior();
    virtual bool Eof();
    virtual int FieldsCount() { return 0; }
    virtual bool IsBlobField(const std::string& Field) {
        (void)Field;
        return false;
    }
    virtual bool IsWideMemoBlobField(const std::string& Field) {
        (void)Field;
        return false;
    }
    virtual bool IsHasMaster() { return false; }
    virtual int RecordCount();
    virtual void AssignBlobTo(const std::string& FieldName, TObject* Obj) { (void)FieldName, (void)Obj; }
    virtual void GetFieldList(TStrings& List) { List.Clear(); }
    bool HasField(const std::string& FieldName);

protected:
    std::string FUserName;
    int FRecNo = 0;
    bool FEof = false;
    bool FInitialized = false;
};

using TdudUserGetValueEvent = std::function<void(const std::string& VarName, Variant& Value)>;
using TdudUserNewGetValueEvent =
    std::function<void(TObject* Sender, const std::string& VarName, Variant& Value)>;
using TdudGetBlobValueEvent =
    std::function<void(TObject* Sender, const std::string& FieldName, TObject* Obj)>;
using TdudIsBlobFieldEvent = std::function<bool(TObject* Sender, const std::string& FieldName)>;

// A data set whose values come from host callbacks; it ends only through a
// counted range or OnCheckEOF.
class TdudUserDataSet : public TdudDataSet {
public:
    explicit TdudUserDataSet(TComponent* AOwner);
    ~TdudUserDataSet() override;
    const char* ClassName() const noexcept override { return "TdudUserDataSet"; }
    static const TdudClassInfo* StaticClassInfo();

    TStringList& Fields() { return *FFields; }
    void SetFields(const TStrings& Value) { FFields->Assign(&Value); }
    TdudUserGetValueEvent OnGetValue;
    TdudUserNewGetValueEvent OnNewGetValue;
    TdudGetBlobValueEvent OnGetBlobValue;
    TdudIsBlobFieldEvent OnIsBlobField;

    std::string GetDisplayText(const std::string& Index) override;
    Variant GetValue(const std::string& Index) override;
    int FieldsCount() override { return FFields->Count(); }
    bool IsBlobField(const std::string& Field) override;
    void AssignBlobTo(const std::string& FieldName, TObject* Obj) override;
    void GetFieldList(TStrings& List) override;

private:
    std::unique_ptr<TStringList> FFields;
};

// The base of the database adapters: field aliases ("name=alias" lines; a
// name beginning with "-" hides the field).
class TdudCustomDBDataSet : public TdudDataSet {
public:
    explicit TdudCustomDBDataSet(TComponent* AOwner);
    ~TdudCustomDBDataSet() override;
    const char* ClassName() const noexcept override { return "TdudCustomDBDataSet"; }
    static const TdudClassInfo* StaticClassInfo();

    TStringList& FieldAliases() { return *FFieldAliases; }
    void SetFieldAliases(const TStrings& Value) { FFieldAliases->Assign(&Value); }
    std::string GetAlias(const std::string& FieldName) const;
    std::string ConvertAlias(const std::string& Alias) const;
    int FieldsCount() override;

protected:
    std::unique_ptr<TStringList> FFieldAliases;
};

// A plain component base of the database components (empty description).
class TdudDBComponents : public TComponent {
public:
    using TComponent::TComponent;
    const char* ClassName() const noexcept override { return "TdudDBComponents"; }
};

// The interface database connection components of other modules fill in.
class TdudCustomDatabase : public TdudDialogComponent {
public:
    using TdudDialogComponent::TdudDialogComponent;
    const char* ClassName() const noexcept override { return "TdudCustomDatabase"; }
    virtual void SetConnected(bool Value) { (void)Value; }
    virtual void SetDatabaseName(const std::string& Value) { (void)Value; }
    virtual void SetLoginPrompt(bool Value) { (void)Value; }
    virtual void SetParams(const TStrings& Value) { (void)Value; }
    virtual bool GetConnected() { return false; }
    virtual std::string GetDatabaseName() { return std::string(); }
    virtual bool GetLoginPrompt() { return false; }
    virtual TStrings* GetParams() { return nullptr; }
    virtual std::string ToString() { return std::string(); }
    virtual void FromString(const std::string& Connection) { (void)Connection; }
    virtual void SetLogin(const std::string& Login, const std::string& Password) {
        (void)Login, (void)Password;
    }
};

// The process-wide list of every report data set (guarded by its lock).
class TdudGlobalDataSetList {
public:
    TdudGlobalDataSetList();
    ~TdudGlobalDataSetList();
    void Lock();
    void Unlock();
    void Add(TdudDataSet* DataSet);
    void Remove(TdudDataSet* DataSet);
    std::vector<TdudDataSet*> Items();

private:
    std::unique_ptr<TCriticalSection> FCriticalSection;
    std::vector<TdudDataSet*> FItems;
};

TdudGlobalDataSetList& dudDataSetList();
// Every enabled data set with a user name (user name with the object).
void dudGetDataSetList(TStrings& List, bool OnlyDB = false);
// A data set by user name (ignoring case), skipping data sets of another
// report when the asking owner is a report.
TdudDataSet* dudFindDataSet(TdudDataSet* DataSet, const std::string& Name, TComponent* Owner);
