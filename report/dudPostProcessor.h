// Deferred values and duplicates: the dictionary in which views store texts
// that are completed later (at the end of a group, a page, the report ...)
// or that merge, hide or clear equal neighbours.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "framework/Classes.h"
#include "framework/Variant.h"
#include "report/dudViews.h"

class TdudReport;
class TdudComponent;
class TdudBand;
class TdudXMLItem;
class TdudPostProcessor;

// The stored values of one named view. An entry is final once computed;
// an unfinished entry reads as empty text.
class TdudMacrosItem {
public:
    explicit TdudMacrosItem(TdudPostProcessor* AParent) : FParent(AParent) {}

    // With SuppressEqual an S equal to the last entry (and no reset
    // pending) adds nothing and answers the last index.
    int AddObject(const std::string& S, bool Final, bool SuppressEqual);
    int Count() const { return static_cast<int>(FItems.size()); }
    // The entry when final or while the dictionary processes; else "".
    std::string Items(int Index) const;
    // Stores the text; while processing the entry becomes final.
    void SetItems(int Index, const std::string& Value);
    bool IsFinal(int Index) const { return FItems.at(static_cast<size_t>(Index)).Final; }

    Variant FSupressedValue = Null();
    int FLastIndex = -1;
    TdudComponent* FComponent = nullptr;
    TdudComponent* FBaseComponent = nullptr;
    std::string FBandName;
    bool FNeedReset = false;
    TdudProcessAtMode FProcessAt = paDefault;
    int FGroupLevel = 0;
    int FDataLevel = 0;
    TdudPostProcessor* FParent;

private:
    struct Entry {
        std::string Text;
        bool Final = false;
    };
    std::vector<Entry> FItems;
};

// The dictionary of one prepared report: object name (ignoring case) to its
// stored values, plus the items waiting for their moment. Lives with its
// prepared pages; emptied only by Clear. One thread at a time.
class TdudPostProcessor : public TPersistent {
public:
    TdudPostProcessor();
    ~TdudPostProcessor() override;
    const char* ClassName() const noexcept override { return "TdudPostProcessor"; }

    // Stores Content for Name and answers its entry index.
    int Add(const std::string& BandName, const std::string& Name, const std::string& Content,
            TdudProcessAtMode ProcessAt, TdudComponent* Component, bool SuppressEqual, bool MarkEmpty);
    // Completes the waiting values of that moment.
    void ProcessExpressions(TdudReport* Report, TdudBand* Band, TdudProcessAtMode Mode);
    // Completes the first waiting value of Component now.
    void ProcessObject(TdudReport* Report, TdudComponent* Component);
    // Fills a stored view from its item. True when the view was a duplicate
    // to hide or merge away: it has then been freed.
    bool LoadValue(TdudComponent* Component);
    void ResetDuplicates(const std::string& BandName = std::string());
    void ResetSuppressed();
    void EnterData();
    void LeaveData();
    void EnterGroup();
    void LeaveGroup();
    int DataLevel() const { return FDataLevel; }
    int GroupLevel() const { return FGroupLevel; }
    bool Processing() const { return FProcessing; }
    TdudMacrosItem* GetMacroList(const std::string& MacroName) const;
    std::string GetValue(int MacroIndex, int MacroLine) const;
    void Clear();
    int Count() const { return static_cast<int>(FMacroses.size()); }
    int ProcessListCount() const { return static_cast<int>(FProcessList.size()); }
    // The objects whose values still wait for their moment, in order of
    // arrival (each once).
    std::vector<std::string> PendingNames() const;
    // Forgets the template views (they go when the template is reloaded).
    void DetachTemplates();
    // One child per item, named after the object, with one "i" child per
    // entry carrying its text as attribute cnt; loading marks entries final
    // and empties the element.
    void SaveToXML(TdudXMLItem* Item) const;
    void LoadFromXML(TdudXMLItem* Item);

private:
    TdudMacrosItem* Find(const std::string& Name) const;
    void Complete(TdudMacrosItem* Item, TdudReport* Report);
    // Key (upper case) to the item and the name as given.
    std::map<std::string, std::pair<std::string, std::unique_ptr<TdudMacrosItem>>> FMacroses;
    std::vector<TdudMacrosItem*> FProcessList;
    int FGroupLevel = 0;
    int FDataLevel = 0;
    bool FProcessing = false;
};
