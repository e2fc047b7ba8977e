// Macros of SQL texts: named pieces of text that an SQL refers to as the
// macro character followed by the name, replaced before the text is sent.
#pragma once

#include "data/storage/CRParser.h"
#include "framework/Classes.h"
#include "framework/DateTime.h"
#include "framework/Filer.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class TComponent;
class TMacros;

// The character that starts a macro reference in SQL texts, process-wide.
extern char MacroChar;

// ---------------------------------------------------------------------------
// TMacro: one macro. An inactive macro expands to nothing. Setting Value
// adds to the list any macro the new value refers to that it lacks, and
// tells the owner.
// ---------------------------------------------------------------------------
class TMacro : public TCollectionItem {
public:
    explicit TMacro(TCollection* Collection);
    const char* ClassName() const noexcept override { return "TMacro"; }

    const std::string& Name() const { return FName; }
    void SetName(const std::string& Value) { FName = Value; }
    const std::string& Value() const { return FValue; }
    void SetValue(const std::string& Value);
    bool Active() const { return FActive; }
    void SetActive(bool Value);
    void Clear() { SetValue(std::string()); }
    std::string DisplayName() const;

    // Typed access to the value. AsString strips one pair of surrounding
    // single quotes and writes them back; AsDateTime reads and writes the
    // locale's date-time form inside single quotes.
    std::string AsString() const;
    void SetAsString(const std::string& Value);
    int AsInteger() const;
    void SetAsInteger(int Value);
    double AsFloat() const;
    void SetAsFloat(double Value);
    TDateTime AsDateTime() const;
    void SetAsDateTime(TDateTime Value);

    void Assign(const TPersistent* Source) override;

protected:
    void AssignTo(TPersistent* Dest) const override;

private:
    TMacros* Macros() const;
    std::string FName;
    std::string FValue;
    bool FActive = true;
};

// ---------------------------------------------------------------------------
// TMacros: the macros of a dataset or SQL component, kept in step with its
// SQL text by Scan and applied by Expand. Names match ignoring case. The
// owner installs OnNotifyOwner to hear about changes (item null: the whole
// list). One thread at a time.
// ---------------------------------------------------------------------------
class TMacros : public TCollection, public IStreamedProperties {
public:
    explicit TMacros(TComponent* Owner = nullptr);
    ~TMacros() override;
    const char* ClassName() const noexcept override { return "TMacros"; }

    TMacro* Items(int Index) const { return static_cast<TMacro*>(TCollection::Items(Index)); }
    TMacro* operator[](int Index) const { return Items(Index); }
    TMacro* Add() { return static_cast<TMacro*>(TCollection::Add()); }

    // Brings the list in line with the macros SQL refers to; existing
    // macros keep their values and flags.
    void Scan(const std::string& SQL);
    // Replaces every macro reference of SQL.
    void Expand(std::string& SQL) const;
    // The macro's value with its own references expanded; empty when it is
    // inactive.
    virtual std::string GetMacroValue(const TMacro& Macro) const;
    TMacro* FindMacro(const std::string& Name) const;
    // Raises the database error "Macro %s not found" for the owner.
    TMacro* MacroByName(const std::string& Name) const;
    void AssignValues(const TMacros& Value);
    bool IsEqual(const TMacros& Value) const;
    void Assign(const TPersistent* Source) override;

    // The names a text refers to, each once, in order of first reference.
    std::vector<std::string> ScanSQL(const std::string& SQL) const;
    // Appends the macros a value refers to that the list lacks (empty value).
    void ScanValue(const std::string& Value);
    // Reads the legacy stored form "Data": a format byte ("d" adds one byte
    // after it and an active flag per macro), then for each macro already
    // in the list a name and a value, lengths capped at 1000 bytes.
    void ReadLegacyData(TStream& Stream);
    // Form data: "Data" (the legacy form above) is read, never written;
    // macros are written by their owner as "MacroData".
    void DefineProperties(TFiler& Filer) override;

    TComponent* GetOwner() const { return FOwner; }
    TSQLParserClass ParserClass() const { return FParserClass; }
    void SetParserClass(TSQLParserClass Value) { FParserClass = Value; }
    void BeginUpdate();
    void EndUpdate();
    bool Updating() const { return FUpdating > 0; }
    void Clear();
    void NotifyOwner(TMacro* Item);

    std::function<void(TMacro* Item)> OnNotifyOwner;

protected:
    void Changed() override;

private:
    std::unique_ptr<TSQLParser> NewParser(const std::string& Text) const;
    std::string ExpandText(const std::string& SQL, int Depth) const;
    std::string ValueAt(const TMacro& Macro, int Depth) const;

    TComponent* FOwner;
    TSQLParserClass FParserClass;
    int FUpdating = 0;
    // A change inside an update bracket is reported once when it closes;
    // a bracket without changes reports nothing.
    bool FPendingNotify = false;
    bool FInEndUpdate = false;
};
