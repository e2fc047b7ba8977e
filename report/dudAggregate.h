// Totals of the report: SUM, AVG, MIN, MAX and COUNT calls found in the
// memos of footers, page footers and summaries, accumulated while rows are
// printed and answered when the script evaluates the call.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "framework/Variant.h"

class TdudReport;
class TdudBand;
class TdudDataBand;
class TdudReportPage;
class TdudCustomMemoView;

enum TdudAggregateFunction { agSum, agAvg, agMin, agMax, agCount };

// One accumulator: a call found in a memo, the data band whose printed rows
// feed it and the band where it is printed.
class TdudAggregateItem {
public:
    explicit TdudAggregateItem(TdudReport* AReport) : FReport(AReport) {}

    // Adds the current row (the expression calculated now).
    void Calc();
    // AVG the mean, COUNT the count, others the value; Null gives 0.
    Variant Value() const;
    // Nothing for a running total that counted rows; else count 0, Null.
    void Reset();
    void DeleteValue();
    void SaveValue();
    void RestoreValue();
    void StartKeep();
    void EndKeep();

    TdudAggregateFunction FAggregateFunction = agCount;
    TdudDataBand* FBand = nullptr;
    bool FCountInvisibleBands = false;
    bool FDontReset = false;
    std::string FExpression;
    bool FIsPageFooter = false;
    std::vector<Variant> FItemsArray;
    std::vector<int> FItemsCountArray;
    int FItemsCount = 0;
    Variant FItemsValue = Null();
    bool FKeeping = false;
    int FLastCount = 0;
    Variant FLastValue = Null();
    int FSavedCount = 0;
    Variant FSavedValue = Null();
    std::string FMemoName;
    std::string FOriginalName;
    TdudBand* FParentBand = nullptr;
    TdudReport* FReport;
    int FTempItemsCount = 0;
    Variant FTempItemsValue = Null();
    int FVColumn = 0;

private:
    // Adds Value to a (count, value) pair by the function.
    void Accumulate(int& Count, Variant& Acc, const Variant& V) const;
};

// Every accumulator of a run. Owned by the engine; items live from AddItems
// at the start of a run to Clear at the start of the next.
class TdudAggregateList {
public:
    explicit TdudAggregateList(TdudReport* AReport) : FReport(AReport) {}
    ~TdudAggregateList();

    void AddItems(TdudReportPage* Page);
    void AddValue(TdudBand* Band, int VColumn = 0);
    void DeleteValue(TdudBand* Band);
    void Reset(TdudBand* ParentBand);
    void ClearValues();
    void StartKeep();
    void EndKeep();
    Variant GetValue(TdudBand* ParentBand, int VColumn, const std::string& Name,
                     const std::string& Expression, TdudBand* Band, int Flags);
    Variant GetValue(TdudBand* ParentBand, const std::string& ComplexName, int VColumn);
    void SaveValue(TdudBand* Band);
    void RestoreValue(TdudBand* Band);
    void Clear();
    int Count() const { return static_cast<int>(FList.size()); }
    TdudAggregateItem* Items(int Index) const { return FList.at(static_cast<size_t>(Index)).get(); }

private:
    void FindAggregates(TdudCustomMemoView* Memo, TdudDataBand* DataBand);
    void FindIn(const std::string& Text, TdudCustomMemoView* Memo, TdudDataBand* DataBand, int Depth = 0);
    void AddAggregate(const std::string& CallText, TdudCustomMemoView* Memo, TdudDataBand* DataBand);
    void ParseName(const std::string& CallText, TdudAggregateItem& Item, TdudDataBand* DataBand);
    void ScanBand(TdudBand* Band, TdudDataBand* DataBand);
    void ScanDataBand(TdudBand* Band);

    std::vector<std::unique_ptr<TdudAggregateItem>> FList;
    TdudReport* FReport;
};

// The three arguments of an aggregate call; Pos starts at the opening
// parenthesis (1-based) and ends after the closing one.
void Get3Params(const std::string& Text, int& Pos, std::string& P1, std::string& P2, std::string& P3);
