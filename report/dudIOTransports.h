// I/O transports: where reports are read from and reports and exports are
// written to. A transport hands out named streams and keeps them in a tree
// of folders and files; the file transport maps the tree onto the file
// system, the file-dialog transport asks the user for the name first, and
// the registry lists the transports offered in file dialogs.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "framework/Classes.h"
#include "framework/Strings.h"
#include "report/dudReport.h"

class TStream;
class TdudCustomExportFilter;

// ---- Tree of a transport --------------------------------------------------------------

using TdudNodeEvent = std::function<void(const std::string& Name, bool Flag, TObject* Obj)>;

// One entry: a folder, or a file with its open stream as object data.
// Children are kept sorted by name without regard to case; a node owns its
// children and, with OwnObject, its object data.
class TdudNode {
public:
    explicit TdudNode(TdudNode* AParent = nullptr) : FParent(AParent) {}
    ~TdudNode();
    TdudNode(const TdudNode&) = delete;
    TdudNode& operator=(const TdudNode&) = delete;

    TdudNode* Add(const std::string& AName, TObject* AObject = nullptr);
    void Clear();
    int Count() const { return static_cast<int>(FChildren.size()); }
    TdudNode* GetNode(int Index) const { return FChildren.at(static_cast<size_t>(Index)).get(); }
    TdudNode* Find(const TObject* AObject, bool SearchInChildren = true);
    TdudNode* Find(const std::string& AName, bool SearchInChildren = false);
    TdudNode* GetRoot();
    // Drops (and frees) a child.
    void RemoveNode(TdudNode* Node);
    void SetName(const std::string& AName);
    void SetObjectData(TObject* AObject);
    void SetOriginalName(const std::string& AName);

    const std::string& Name() const { return FName; }
    TdudNode* Parent() const { return FParent; }
    TObject* ObjectData() const { return FObjectData; }
    const std::string& OriginalName() const { return FOriginalName; }
    int FilesCount() const { return FFilesCount; }
    bool OwnObject = true;
    TdudFileAccess FilterAccess = faWrite;
    // Held by the root: told when an entry is added or removed.
    TdudNodeEvent OnAddItem, OnRemoveItem;

private:
    void AddFile();
    void FreeObject();
    std::string FName;
    TdudNode* FParent;
    std::vector<std::unique_ptr<TdudNode>> FChildren;
    TObject* FObjectData = nullptr;
    std::string FOriginalName;
    int FFilesCount = 0;
};

// ---- Transports -------------------------------------------------------------------------

enum TdudFilterVisibleState {
    fvDesigner,
    fvPreview,
    fvExport,
    fvDesignerFileFilter,
    fvPreviewFileFilter,
    fvExportFileFilter,
    fvOther
};
using TdudFilterVisibility = TdudSet;
enum TdudTransportStream { tsIORead, tsIOWrite };

class TdudCustomIOTransport;
using TdudIOTransportClass = std::function<TdudCustomIOTransport*(TComponent* Owner, bool Register)>;

// The base of every transport: its tree, the streams it handed out and the
// settings a load or save runs with.
//
// Life cycle: joins the registry unless made unregistered; OpenFilter
// starts a load or save, GetStream and FreeStream hand streams out and
// back, CloseFilter frees them all and empties the tree. Errors: a name
// that does not resolve raises Exception("Unable to parse path : ..."),
// file errors are the platform's. One thread at a time.
class TdudCustomIOTransport : public TComponent {
public:
    explicit TdudCustomIOTransport(TComponent* AOwner, bool Register = true);
    ~TdudCustomIOTransport() override;
    const char* ClassName() const noexcept override { return "TdudCustomIOTransport"; }

    // A new unregistered transport of the same class with this one's filter
    // settings, made for a creation context.
    TdudCustomIOTransport* CreateFilterClone(TdudFilterVisibleState CreatedFrom);
    virtual std::string GetFilterString() { return FFilterString; }
    void SetFilterString(const std::string& Value) { FFilterString = Value; }
    virtual TdudFilterVisibility GetVisibility() const { return FVisibility; }
    virtual void SetVisibility(TdudFilterVisibility Value) { FVisibility = Value; }
    virtual bool AddContainer(TdudNode* Item);
    virtual bool RemoveContainer(TdudNode* Item);
    virtual TStream* DoCreateStream(const std::string& FullFilePath, const std::string& FileName);
    virtual void CreateTempContainer() {}
    virtual void FreeTempContainer() {}
    virtual TStream* GetStream(const std::string& AFileName = std::string());
    virtual void FreeStream(TStream* Stream, const std::string& AFileName = std::string());
    virtual bool DoFilterProcessStream(TStream* Stream, TObject* ProcessObject);
    virtual bool AllInOneContainer() { return false; }
    virtual bool OpenFilter() { return true; }
    virtual void CloseFilter();
    virtual void AssignFilter(TdudCustomIOTransport* Source);
    virtual void AssignSharedProperties(TdudCustomIOTransport* Source) { (void)Source; }
    virtual std::string GetDescription() { return std::string(); }

    // ---- Streams and folders
    void CloseAllStreams();
    // Every entry with a stored full name, with its stream.
    void CopyStreamsNames(TStrings& List, bool OpenedOnly = false);
    void LoadStreamsList(TStrings& List);
    void LoadClosedStreams();
    void CreateContainer(const std::string& ContainerName, bool bSetCurrent = false);
    void DeleteContainer(const std::string& ContainerName);
    std::string GetCurrentContainer() const;
    void SetCurrentContainer(const std::string& ContainerName);
    // The first entry with a stored full name, or nullptr.
    TdudNode* GetFileNode();
    // Takes its settings from an export and switches to writing.
    void InitFromExport(TdudCustomExportFilter* ExportFilter);
    TdudNode* Root() const { return FRootNode.get(); }

    // ---- Settings
    TdudReport* Report = nullptr;
    bool ShowDialog = false;
    bool OverwritePrompt = false;
    std::string DefaultPath;
    std::string BasePath;
    std::string FileName;
    std::string DefaultExt;
    std::string ExtDescription;
    TdudFileAccess FilterAccess = faRead;
    TdudFilterVisibleState CreatedFrom = fvOther;
    TdudSet SupportedStreams = dudBit(tsIORead) | dudBit(tsIOWrite);
    bool FreeStreams = true;
    bool NoRegister() const { return FNoRegister; }
    TdudCustomIOTransport* ClonedFrom() const { return FClonedFrom; }

protected:
    // Makes a new object of this transport's class (for clones).
    virtual TdudCustomIOTransport* NewOfSameClass() = 0;
    // The node of a path; with Create missing ones are added.
    TdudNode* GetNodeFromPath(const std::string& APath, bool bCreate, bool bIsFile);
    TdudFilterVisibility FVisibility = dudBit(fvDesigner) | dudBit(fvPreview) | dudBit(fvExport);
    std::string FFilterString;
    std::unique_ptr<TdudNode> FRootNode;
    TdudNode* FCurNode = nullptr;
    bool FNoRegister = false;
    TdudCustomIOTransport* FClonedFrom = nullptr;
};

// The file system: folders are folders, files are files under BasePath.
class TdudIOTransportFile : public TdudCustomIOTransport {
public:
    using TdudCustomIOTransport::TdudCustomIOTransport;
    const char* ClassName() const noexcept override { return "TdudIOTransportFile"; }
    // Never offered in dialogs.
    void SetVisibility(TdudFilterVisibility Value) override;
    TdudFilterVisibility GetVisibility() const override { return 0; }
    bool AddContainer(TdudNode* Item) override;
    TStream* DoCreateStream(const std::string& FullFilePath, const std::string& FileName) override;
    void CreateTempContainer() override;
    void FreeTempContainer() override;
    std::string GetDescription() override;

protected:
    TdudCustomIOTransport* NewOfSameClass() override { return new TdudIOTransportFile(nullptr, false); }

private:
    std::string FTempFolder;
};

// What the user answered in a file dialog.
struct TdudFileDialogRequest {
    bool Save = false;
    bool OverwritePrompt = false;
    std::string Filter;     // "description|pattern|description|pattern ..."
    std::string InitialDir; // folder the dialog opens in
    std::string FileName;   // proposed name, without extension
    std::string DefaultExt;
};
struct TdudFileDialogAnswer {
    bool Accepted = false;
    std::string FileName;
    int FilterIndex = 1; // 1-based, as the dialog's file types are listed
};
using TdudFileDialogRunner = std::function<TdudFileDialogAnswer(const TdudFileDialogRequest&)>;
// The dialog the file-dialog transport shows: the platform's (Qt) dialog
// unless a host or a test sets another. Returns the old one.
TdudFileDialogRunner dudSetFileDialogRunner(TdudFileDialogRunner Runner);

// A file transport that asks for the file name first and lets the user
// pick another registered transport through the dialog's file types; the
// work then goes to a clone of that transport.
class TdudIOTransportFileDialog : public TdudIOTransportFile {
public:
    using TdudIOTransportFile::TdudIOTransportFile;
    ~TdudIOTransportFileDialog() override;
    const char* ClassName() const noexcept override { return "TdudIOTransportFileDialog"; }
    TdudFilterVisibility GetVisibility() const override { return FVisibility; }
    void SetVisibility(TdudFilterVisibility Value) override { FVisibility = Value; }
    bool OpenFilter() override;
    void CloseFilter() override;
    TStream* GetStream(const std::string& AFileName = std::string()) override;
    void FreeStream(TStream* Stream, const std::string& AFileName = std::string()) override;
    bool DoFilterProcessStream(TStream* Stream, TObject* ProcessObject) override;
    std::string GetDescription() override;
    // The transport the user chose (nullptr: this one).
    TdudCustomIOTransport* ChosenFilter() const { return FFilter.get(); }

protected:
    TdudCustomIOTransport* NewOfSameClass() override { return new TdudIOTransportFileDialog(nullptr, false); }

private:
    std::unique_ptr<TdudCustomIOTransport> FFilter;
};

// ---- Registry ------------------------------------------------------------------------------

// The transports offered in file dialogs, in registration order. Holds the
// one file-dialog transport made at start-up (owned); others register and
// leave as they are made and destroyed.
class TdudIOTransportsCollection {
public:
    void Register(TdudCustomIOTransport* Transport);
    void Unregister(TdudCustomIOTransport* Transport);
    int Count() const { return static_cast<int>(FItems.size()); }
    TdudCustomIOTransport* GetIOTransportItem(int Index) const {
        return FItems.at(static_cast<size_t>(Index));
    }
    // Description and transport of each registered transport offered in
    // that context.
    void FillItemsList(TStrings& List, TdudFilterVisibleState Visibility);

private:
    std::vector<TdudCustomIOTransport*> FItems;
};
TdudIOTransportsCollection& dudIOTransports();
TdudFilterVisibleState GetFilterDialogVisibility(TdudFilterVisibleState Visibility);
// The class made for plain loading, saving and export output, and the one
// made when a dialog is wanted.
TdudCustomIOTransport* dudNewDefaultIOTransport(TComponent* Owner);
TdudCustomIOTransport* dudNewDefaultIODialogTransport(TComponent* Owner);
