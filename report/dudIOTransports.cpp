// I/O transports: the tree of names and streams, the file transport, the
// file-dialog transport and the registry.
#include "report/dudIOTransports.h"

#include <algorithm>
#include <filesystem>

#include "framework/Streams.h"
#include "framework/Text.h"
#include "gui/FileDialogs.h"
#include "report/dudPlugins.h"
#include "report/dudRes.h"
#include "report/dudStorage.h"
#include "report/dudUtils.h"

namespace {

// Folders in names are separated by the platform's separator.
constexpr char kSep = '/';

// The description of file transports: string 163 of the table, which the
// built-in English table does not carry.
std::string FileDescription() {
    // Get answering with the key itself is taken to mean that the table has no such entry.
    const std::string s = dudResources().Get("163");
    return s == "163" ? std::string("File") : s;
}

// Keeps the trailing separator: "/out/a.htm" gives "/out/", and a bare "a.htm" gives an empty
// string.
std::string FolderOf(const std::string& Path) {
    const size_t p = Path.rfind(kSep);
    return p == std::string::npos ? std::string() : Path.substr(0, p + 1);
}

std::string WithoutFolder(const std::string& Path) {
    const size_t p = Path.rfind(kSep);
    return p == std::string::npos ? Path : Path.substr(p + 1);
}

} // namespace

// ---- Nodes --------------------------------------------------------------------------------------

TdudNode::~TdudNode() {
    Clear();
}

TdudNode* TdudNode::GetRoot() {
    TdudNode* n = this;
    while (n->FParent)
        n = n->FParent;
    return n;
}

// Raises the count on this node and all its ancestors, so the root's count covers the whole tree.
void TdudNode::AddFile() {
    for (TdudNode* n = this; n; n = n->FParent)
        ++n->FFilesCount;
}

// The parent owns the new node; AObject is deleted by the node only when OwnObject is set. Names
// are not checked for duplicates, so a caller that wants one node per name has to call Find first,
// as GetNodeFromPath does.
TdudNode* TdudNode::Add(const std::string& AName, TObject* AObject) {
    auto node = std::make_unique<TdudNode>(this);
    node->FName = AName;
    node->FObjectData = AObject;
    TdudNode* made = node.get();
    // Keeps the children in CompareText order; a name that compares equal goes in front of the
    // existing one.
    auto at = std::lower_bound(FChildren.begin(), FChildren.end(), AName,
                               [](const std::unique_ptr<TdudNode>& N, const std::string& Name) {
                                   return CompareText(N->FName, Name) < 0;
                               });
    FChildren.insert(at, std::move(node));
    if (AObject) made->AddFile();
    // Handlers are looked up on the root, so one pair of events serves the whole tree.
    TdudNode* root = GetRoot();
    if (root->OnAddItem) root->OnAddItem(AName, false, AObject);
    return made;
}

// The pointer is cleared whether or not the object was owned, so a second call does nothing.
void TdudNode::FreeObject() {
    if (OwnObject) delete FObjectData;
    FObjectData = nullptr;
}

void TdudNode::Clear() {
    FChildren.clear();
    FreeObject();
    FName.clear();
}

// Searches depth first and never tests the node it is called on. A null AObject matches the first
// node met that holds no object.
TdudNode* TdudNode::Find(const TObject* AObject, bool SearchInChildren) {
    for (auto& c : FChildren) {
        if (c->FObjectData == AObject) return c.get();
        if (SearchInChildren)
            if (TdudNode* n = c->Find(AObject, true)) return n;
    }
    return nullptr;
}

// Goes through all direct children before descending, so a nearer match wins. The comparison is
// exact, unlike the CompareText order of the children.
TdudNode* TdudNode::Find(const std::string& AName, bool SearchInChildren) {
    for (auto& c : FChildren)
        if (c->FName == AName) return c.get();
    if (SearchInChildren)
        for (auto& c : FChildren)
            if (TdudNode* n = c->Find(AName, true)) return n;
    return nullptr;
}

void TdudNode::RemoveNode(TdudNode* Node) {
    for (auto it = FChildren.begin(); it != FChildren.end(); ++it)
        if (it->get() == Node) {
            // Erasing destroys the node with its whole subtree, so pointers to any node in it
            // become invalid.
            FChildren.erase(it);
            return;
        }
}

// A rename is reported as a removal and an addition, and only when both handlers are set. FName
// changes after the calls, so handlers still see the old name on the node.
void TdudNode::SetName(const std::string& AName) {
    TdudNode* root = GetRoot();
    if (root->OnAddItem && root->OnRemoveItem) {
        root->OnRemoveItem(FName, false, FObjectData);
        root->OnAddItem(AName, false, FObjectData);
    }
    FName = AName;
}

// Replaces the pointer without deleting the old object; callers that own it must free it
// themselves. Clearing reports a removal, setting an object reports an addition.
void TdudNode::SetObjectData(TObject* AObject) {
    TdudNode* root = GetRoot();
    const bool first = !FObjectData && AObject;
    if (!AObject && FObjectData && root->OnRemoveItem) root->OnRemoveItem(FName, false, FObjectData);
    if (AObject && root->OnAddItem) root->OnAddItem(FName, false, AObject);
    if (first && root->OnAddItem && root->OnRemoveItem) AddFile();
    FObjectData = AObject;
}

// An original name is what marks a node as a file for GetFileNode, CopyStreamsNames and
// LoadClosedStreams. The file is counted once, when the name first becomes non-empty.
void TdudNode::SetOriginalName(const std::string& AName) {
    if (FOriginalName.empty() && !AName.empty()) AddFile();
    FOriginalName = AName;
}

// ---- Transport base -------------------------------------------------------------------------------

TdudCustomIOTransport::TdudCustomIOTransport(TComponent* AOwner, bool Register)
    : TComponent(AOwner), FRootNode(std::make_unique<TdudNode>()), FNoRegister(!Register) {
    // This is a plain pointer into the tree, so it must be set again whenever the root is
    // replaced, as CloseFilter does.
    FCurNode = FRootNode.get();
    if (Register) dudIOTransports().Register(this);
}

TdudCustomIOTransport::~TdudCustomIOTransport() {
    // Unregister ignores a transport that is not in the list, so this serves both registered and
    // unregistered ones.
    dudIOTransports().Unregister(this);
    CloseAllStreams();
}

// The caller takes ownership of the clone. FClonedFrom is a plain pointer back to this transport.
TdudCustomIOTransport* TdudCustomIOTransport::CreateFilterClone(TdudFilterVisibleState ACreatedFrom) {
    TdudCustomIOTransport* clone = NewOfSameClass();
    clone->CreatedFrom = ACreatedFrom;
    clone->AssignFilter(this);
    clone->FClonedFrom = this;
    clone->AssignSharedProperties(this);
    return clone;
}

// Leaves out FilterAccess, BasePath and the node tree, so a clone starts without files; OpenFilter
// of the dialog transport sets the first two itself.
void TdudCustomIOTransport::AssignFilter(TdudCustomIOTransport* Source) {
    if (!Source) return;
    Report = Source->Report;
    ShowDialog = Source->ShowDialog;
    OverwritePrompt = Source->OverwritePrompt;
    DefaultPath = Source->DefaultPath;
    FileName = Source->FileName;
    DefaultExt = Source->DefaultExt;
    ExtDescription = Source->ExtDescription;
}

// True lets CreateContainer keep the node; an override answering false has it removed again.
bool TdudCustomIOTransport::AddContainer(TdudNode* Item) {
    (void)Item;
    return true;
}

bool TdudCustomIOTransport::RemoveContainer(TdudNode* Item) {
    (void)Item;
    return true;
}

TStream* TdudCustomIOTransport::DoCreateStream(const std::string& FullFilePath,
                                               const std::string& AFileName) {
    (void)FullFilePath, (void)AFileName;
    return nullptr;
}

bool TdudCustomIOTransport::DoFilterProcessStream(TStream* Stream, TObject* ProcessObject) {
    (void)Stream, (void)ProcessObject;
    return false;
}

// Walks the tree one folder at a time from the root. With BasePath "/out/", the path
// "/out/img/a.png" becomes the parts img and a.png; when creating for a file, img also goes
// through AddContainer, while a.png gets just a node. Without bCreate a missing part gives
// nullptr.
TdudNode* TdudCustomIOTransport::GetNodeFromPath(const std::string& APath, bool bCreate, bool bIsFile) {
    if (APath.empty()) return FRootNode.get();
    std::string path = APath;
    if (!BasePath.empty() && path.rfind(BasePath, 0) == 0) path.erase(0, BasePath.size());
    std::vector<std::string> parts;
    std::string part;
    // The added separator flushes the last part. Empty parts are skipped, so doubled or leading
    // separators do no harm.
    for (char c : path + kSep) {
        if (c != kSep) {
            part += c;
        } else if (!part.empty()) {
            parts.push_back(part);
            part.clear();
        }
    }
    TdudNode* node = FRootNode.get();
    for (size_t k = 0; k < parts.size(); ++k) {
        TdudNode* next = node->Find(parts[k], false);
        if (!next) {
            if (!bCreate) return nullptr;
            // The node is linked in before AddContainer sees it, because the file transport builds
            // the folder path from the parent links.
            next = node->Add(parts[k]);
            // Folders on the way are made; the file itself is the stream's.
            if (!(bIsFile && k + 1 == parts.size())) AddContainer(next);
        }
        node = next;
    }
    return node;
}

// Finds or makes the node for the name, hands out the stream it already holds if that fits, and
// otherwise opens a new one and records it there. An empty name stands for FileName.
TStream* TdudCustomIOTransport::GetStream(const std::string& AFileName) {
    const std::string name = AFileName.empty() ? FileName : AFileName;
    TdudNode* node = GetNodeFromPath(name, true, true);
    if (!node) throw Exception("Unable to parse path : \"" + name + "\" to Nodes");
    // An open stream is shared when the access mode is the same. With FreeStreams off it is shared
    // in any mode, since it is not this transport's to close.
    if (node->ObjectData() && (node->FilterAccess == FilterAccess || !FreeStreams))
        return dynamic_cast<TStream*>(node->ObjectData());
    // A stream opened for the other mode is closed before the same name is opened again. The
    // pointer is saved first, because SetObjectData clears it.
    if (TObject* old = node->ObjectData()) {
        node->SetObjectData(nullptr);
        if (node->OwnObject) delete old;
    }
    // Only a relative name gets the base path: "/out" and "a.htm" give "/out/a.htm". A name that
    // starts with a separator or with BasePath stays as it is.
    std::string full = name;
    if (!full.empty() && full[0] != kSep && !BasePath.empty() && name.rfind(BasePath, 0) != 0)
        full = BasePath + (BasePath.back() == kSep ? "" : std::string(1, kSep)) + name;
    // Holds the stream until the node has it, so a handler that throws on the way does not leak
    // it.
    std::unique_ptr<TStream> stream(DoCreateStream(full, name));
    if (!stream) return nullptr;
    // The root is reached when the name has no parts left. It cannot hold the stream, because
    // FreeStream searches below the root only.
    if (node == FRootNode.get()) node = node->Add(full);
    node->SetOriginalName(full);
    // Ownership is fixed per node here, so changing FreeStreams later does not affect streams
    // already opened.
    node->OwnObject = FreeStreams;
    node->SetObjectData(stream.get());
    node->FilterAccess = FilterAccess;
    return stream.release();
}

// Finds the node by the stream pointer, not by name; a stream that is not in the tree is left
// alone. The node and its original name remain, so LoadClosedStreams can open the file again.
void TdudCustomIOTransport::FreeStream(TStream* Stream, const std::string& AFileName) {
    (void)AFileName;
    if (!Stream) return;
    TdudNode* node = FRootNode->Find(Stream, true);
    if (!node) return;
    // The node frees its stream when it owns it.
    if (node->OwnObject) delete node->ObjectData();
    node->OwnObject = FreeStreams;
    node->SetObjectData(nullptr);
}

// With FreeStreams off the streams belong to someone else and nothing is touched. Otherwise the
// nodes stay and only their streams go.
void TdudCustomIOTransport::CloseAllStreams() {
    if (!FreeStreams || !FRootNode) return;
    std::function<void(TdudNode*)> walk = [&](TdudNode* n) {
        if (n->ObjectData()) {
            if (n->OwnObject) delete n->ObjectData();
            n->SetObjectData(nullptr);
        }
        for (int i = 0; i < n->Count(); ++i)
            walk(n->GetNode(i));
    };
    walk(FRootNode.get());
}

// Unlike CloseAllStreams this also forgets the tree, so the names of the files are gone
// afterwards.
void TdudCustomIOTransport::CloseFilter() {
    CloseAllStreams();
    FRootNode = std::make_unique<TdudNode>();
    FCurNode = FRootNode.get();
}

// Lists files in tree order, parents before children, with the stream as the object of each line.
// Folders have no original name and are left out.
void TdudCustomIOTransport::CopyStreamsNames(TStrings& List, bool OpenedOnly) {
    (void)OpenedOnly;
    std::function<void(TdudNode*)> walk = [&](TdudNode* n) {
        if (!n->OriginalName().empty()) List.AddObject(n->OriginalName(), n->ObjectData());
        for (int i = 0; i < n->Count(); ++i)
            walk(n->GetNode(i));
    };
    walk(FRootNode.get());
}

// Replaces the object of each line by its stream; an empty line gets the stream of FileName.
void TdudCustomIOTransport::LoadStreamsList(TStrings& List) {
    for (int i = 0; i < List.Count(); ++i)
        List.PutObject(i, GetStream(List[i]));
}

// Opens each file that has a name but no stream, in the current FilterAccess. Set that to reading
// first if the contents matter: under faWrite the file transport creates the files anew.
void TdudCustomIOTransport::LoadClosedStreams() {
    std::function<void(TdudNode*)> walk = [&](TdudNode* n) {
        if (!n->OriginalName().empty() && !n->ObjectData())
            n->SetObjectData(DoCreateStream(n->OriginalName(), n->Name()));
        for (int i = 0; i < n->Count(); ++i)
            walk(n->GetNode(i));
    };
    walk(FRootNode.get());
}

// For "a/b" the folder a must already exist, or nothing happens. An empty name stands for the
// root, which makes the file transport create BasePath itself.
void TdudCustomIOTransport::CreateContainer(const std::string& ContainerName, bool bSetCurrent) {
    const size_t p = ContainerName.rfind(kSep);
    const std::string folder = p == std::string::npos ? std::string() : ContainerName.substr(0, p);
    const std::string last = p == std::string::npos ? ContainerName : ContainerName.substr(p + 1);
    TdudNode* parent = GetNodeFromPath(folder, false, false);
    if (!parent) return;
    TdudNode* node = last.empty() ? parent : parent->Add(last);
    if (!AddContainer(node)) {
        // A refused container is taken out again, but never the parent, which existed before.
        if (node != parent) parent->RemoveNode(node);
        return;
    }
    if (bSetCurrent) FCurNode = node;
}

// Looks only at direct children of the current folder, and drops the node only after
// RemoveContainer has agreed.
void TdudCustomIOTransport::DeleteContainer(const std::string& ContainerName) {
    TdudNode* node = FCurNode->Find(ContainerName, false);
    if (node && RemoveContainer(node)) FCurNode->RemoveNode(node);
}

// The name of the current folder alone, not its path.
std::string TdudCustomIOTransport::GetCurrentContainer() const {
    return FCurNode->Name();
}

void TdudCustomIOTransport::SetCurrentContainer(const std::string& ContainerName) {
    // A name with separators is a walk from the current folder.
    if (ContainerName.empty()) {
        FCurNode = FRootNode.get();
        return;
    }
    TdudNode* node = FCurNode;
    std::string part;
    // Runs one step past the end so that the last part is looked up as well. FCurNode is set only
    // after the whole walk has succeeded; an unknown part leaves the current folder as it was.
    for (size_t i = 0; i <= ContainerName.size(); ++i) {
        if (i < ContainerName.size() && ContainerName[i] != kSep) {
            part += ContainerName[i];
            continue;
        }
        if (part.empty()) continue;
        node = node->Find(part, false);
        if (!node) return;
        part.clear();
    }
    FCurNode = node;
}

// Answers the first file in tree order, a parent before its children. The root's count saves the
// walk when no file was ever recorded.
TdudNode* TdudCustomIOTransport::GetFileNode() {
    if (FRootNode->FilesCount() == 0) return nullptr;
    std::function<TdudNode*(TdudNode*)> walk = [&](TdudNode* n) -> TdudNode* {
        if (!n->OriginalName().empty()) return n;
        for (int i = 0; i < n->Count(); ++i)
            if (TdudNode* f = walk(n->GetNode(i))) return f;
        return nullptr;
    };
    return walk(FRootNode.get());
}

// Prepares the transport for writing an export. BasePath follows the file name, "/out/r.htm"
// giving "/out/", and falls back to DefaultPath when the name has no folder.
void TdudCustomIOTransport::InitFromExport(TdudCustomExportFilter* ExportFilter) {
    if (!ExportFilter) return;
    DefaultPath = ExportFilter->DefaultPath;
    DefaultExt = ExportFilter->DefaultExt;
    FileName = ExportFilter->FileName();
    Report = ExportFilter->Report;
    FFilterString = ExportFilter->FilterDesc;
    OverwritePrompt = ExportFilter->OverwritePrompt;
    BasePath = FolderOf(FileName);
    if (BasePath.empty()) BasePath = DefaultPath;
    FilterAccess = faWrite;
}

// ---- File transport -------------------------------------------------------------------------------

void TdudIOTransportFile::SetVisibility(TdudFilterVisibility Value) {
    (void)Value;
    // The requested value is ignored; the set is emptied whatever the caller asks for.
    FVisibility = 0;
}

// Joins the names from Item up to the root, which itself adds nothing: img inside a gives "a/img",
// and BasePath "/out" makes it "/out/a/img". Folders are created for writing only; when reading,
// the node alone is enough.
bool TdudIOTransportFile::AddContainer(TdudNode* Item) {
    std::string path;
    for (TdudNode* n = Item; n && n->Parent(); n = n->Parent())
        path = n->Name() + (path.empty() ? "" : std::string(1, kSep)) + path;
    // For the root the path is empty, so this leaves BasePath with a separator, and the base
    // folder itself is created.
    if (!BasePath.empty() && BasePath.back() != kSep) path.insert(path.begin(), kSep);
    if (FilterAccess == faWrite) {
        const std::string folder = BasePath + path;
        std::error_code ec;
        if (!folder.empty() && !std::filesystem::exists(folder, ec)) {
            // Creates missing parent folders too. The error code keeps the library from throwing,
            // so failures leave here as EOSError.
            std::filesystem::create_directories(folder, ec);
            if (ec) throw EOSError("Unable to create directory " + folder + ": " + ec.message());
        }
    }
    return true;
}

// Writing replaces an existing file; reading keeps others from writing while the stream is open.
TStream* TdudIOTransportFile::DoCreateStream(const std::string& FullFilePath, const std::string& AFileName) {
    (void)AFileName;
    if (FilterAccess == faWrite) return new TFileStream(FullFilePath, fmCreate);
    return new TFileStream(FullFilePath, fmOpenRead | fmShareDenyWrite);
}

// Does nothing while a temporary folder exists. The file at the temporary name is removed so that
// a folder can take its place, and BasePath must be set before CreateContainer, which builds the
// folder from it. The folder is made only under faWrite.
void TdudIOTransportFile::CreateTempContainer() {
    if (!FTempFolder.empty()) return;
    FTempFolder = GetTempFile();
    std::error_code ec;
    std::filesystem::remove(FTempFolder, ec);
    BasePath = FTempFolder;
    CreateContainer(std::string());
}

void TdudIOTransportFile::FreeTempContainer() {
    if (FTempFolder.empty()) return;
    // Streams are closed before their files are deleted.
    CloseAllStreams();
    try {
        DeleteFolder(FTempFolder);
    } catch (const std::exception&) {
        // What one file's removal left is removed with the whole folder
        // just below.
    }
    std::error_code ec;
    std::filesystem::remove_all(FTempFolder, ec);
    // The empty name lets CreateTempContainer make a new folder next time.
    FTempFolder.clear();
}

std::string TdudIOTransportFile::GetDescription() {
    return FileDescription();
}

// ---- File-dialog transport ------------------------------------------------------------------------

namespace {

TdudFileDialogAnswer RunPlatformDialog(const TdudFileDialogRequest& R) {
    gui::FileDialogOptions o;
    o.Save = R.Save;
    o.OverwritePrompt = R.OverwritePrompt;
    o.Filter = R.Filter;
    o.InitialDir = R.InitialDir;
    o.FileName = R.FileName;
    o.DefaultExt = R.DefaultExt;
    TdudFileDialogAnswer a;
    a.Accepted = gui::RunFileDialog(o, a.FileName, a.FilterIndex);
    return a;
}

// Answers a reference, so that dudSetFileDialogRunner can replace the runner in place.
TdudFileDialogRunner& DialogRunner() {
    static TdudFileDialogRunner runner = RunPlatformDialog;
    return runner;
}

} // namespace

// Answers the previous runner so that the caller can put it back. An empty Runner restores the
// platform dialog.
TdudFileDialogRunner dudSetFileDialogRunner(TdudFileDialogRunner Runner) {
    TdudFileDialogRunner old = DialogRunner();
    DialogRunner() = Runner ? std::move(Runner) : RunPlatformDialog;
    return old;
}

TdudIOTransportFileDialog::~TdudIOTransportFileDialog() = default;

// Proposes a name, offers the file types of all suitable transports in one dialog and takes over
// the answer. If the user picks another transport's type, a clone of that transport is kept in
// FFilter and its own OpenFilter decides the result. A cancelled dialog answers false.
bool TdudIOTransportFileDialog::OpenFilter() {
    FFilter.reset();
    TdudFileDialogRequest request;
    request.Save = FilterAccess == faWrite;
    request.OverwritePrompt = OverwritePrompt;
    request.DefaultExt = DefaultExt;
    // With DefaultExt ".htm" a report "C:\rep\sales.x" proposes "sales.htm". The extension is
    // appended as it is, so it has to bring its own dot.
    if (FileName.empty() && Report) {
        std::string name = Report->FileName;
        std::replace(name.begin(), name.end(), '\\', kSep);
        name = WithoutFolder(name);
        const size_t dot = name.rfind('.');
        if (dot != std::string::npos) name.resize(dot);
        if (!name.empty()) FileName = name + DefaultExt;
    }
    {
        // The dialog is given the bare name without folder and extension; those go in InitialDir
        // and DefaultExt.
        const std::string name = WithoutFolder(FileName);
        const size_t dot = name.rfind('.');
        request.FileName = dot == std::string::npos ? name : name.substr(0, dot);
    }
    // The other transports offered here, each as a clone for this context.
    TStringList offered;
    const TdudFilterVisibleState context = GetFilterDialogVisibility(CreatedFrom);
    dudIOTransports().FillItemsList(offered, context);
    std::vector<std::unique_ptr<TdudCustomIOTransport>> clones;
    std::string filter = GetFilterString();
    for (int i = 0; i < offered.Count(); ++i) {
        auto* t = static_cast<TdudCustomIOTransport*>(offered.Objects(i));
        // This transport's own filter string already stands first in the list.
        if (t == this) continue;
        // Clones are kept in the order of their filter strings, because FilterIndex is turned back
        // into an index of this vector.
        clones.emplace_back(t->CreateFilterClone(context));
        if (!filter.empty()) filter += "|";
        filter += clones.back()->GetFilterString();
    }
    request.Filter = filter;
    request.InitialDir = !FolderOf(FileName).empty() ? FolderOf(FileName) : DefaultPath;
    const TdudFileDialogAnswer answer = DialogRunner()(request);
    if (!answer.Accepted) return false;
    FileName = answer.FileName;
    BasePath = FolderOf(FileName);
    // The index counts from 1 and this transport has entry 1, so 2 means clones[0] and 3 means
    // clones[1]. This takes each filter string as a single entry.
    const int chosen = answer.FilterIndex - 2;
    if (chosen < 0 || chosen >= static_cast<int>(clones.size())) return true;
    // Another file type: its clone does the work from here on.
    FFilter = std::move(clones[static_cast<size_t>(chosen)]);
    FFilter->FilterAccess = FilterAccess;
    FFilter->Report = Report;
    FileName = FileName + FFilter->DefaultExt;
    FFilter->BasePath = BasePath;
    FFilter->FileName = FileName;
    return FFilter->OpenFilter();
}

// Closes its own streams as well as the clone's. Once the clone is dropped, calls go to this
// transport again.
void TdudIOTransportFileDialog::CloseFilter() {
    TdudIOTransportFile::CloseFilter();
    if (FFilter) FFilter->CloseFilter();
    FFilter.reset();
}

// While a clone is chosen it keeps the node tree, so opening and freeing must both go to it; this
// transport would not find the clone's streams.
TStream* TdudIOTransportFileDialog::GetStream(const std::string& AFileName) {
    return FFilter ? FFilter->GetStream(AFileName) : TdudIOTransportFile::GetStream(AFileName);
}

void TdudIOTransportFileDialog::FreeStream(TStream* Stream, const std::string& AFileName) {
    if (FFilter)
        FFilter->FreeStream(Stream, AFileName);
    else
        TdudIOTransportFile::FreeStream(Stream, AFileName);
}

bool TdudIOTransportFileDialog::DoFilterProcessStream(TStream* Stream, TObject* ProcessObject) {
    return FFilter ? FFilter->DoFilterProcessStream(Stream, ProcessObject)
                   : TdudIOTransportFile::DoFilterProcessStream(Stream, ProcessObject);
}

std::string TdudIOTransportFileDialog::GetDescription() {
    return FileDescription();
}

// ---- Registry ---------------------------------------------------------------------------------------

TdudIOTransportsCollection& dudIOTransports() {
    static TdudIOTransportsCollection registry;
    // The file-dialog transport made at start-up: unregistered at creation,
    // then put in explicitly; it lives as long as the process.
    static const bool initialised = [] {
        // Registering from the constructor would call this function again while the static is
        // still being initialised, which C++ does not allow.
        static std::unique_ptr<TdudIOTransportFileDialog> dialog =
            std::make_unique<TdudIOTransportFileDialog>(nullptr, false);
        registry.Register(dialog.get());
        return true;
    }();
    (void)initialised;
    return registry;
}

// Null and repeated entries are ignored. The registry does not own the transports; each one takes
// itself out in its destructor.
void TdudIOTransportsCollection::Register(TdudCustomIOTransport* Transport) {
    if (!Transport || std::find(FItems.begin(), FItems.end(), Transport) != FItems.end()) return;
    FItems.push_back(Transport);
}

void TdudIOTransportsCollection::Unregister(TdudCustomIOTransport* Transport) {
    FItems.erase(std::remove(FItems.begin(), FItems.end(), Transport), FItems.end());
}

// The list gets plain pointers in order of registration, valid only while the transports live.
void TdudIOTransportsCollection::FillItemsList(TStrings& List, TdudFilterVisibleState Visibility) {
    List.Clear();
    for (TdudCustomIOTransport* t : FItems)
        if (dudIn(t->GetVisibility(), Visibility)) List.AddObject(t->GetDescription(), t);
}

// Translates the place a transport was created from into the matching file-dialog context, so
// fvExport becomes fvExportFileFilter. Values without a counterpart become fvOther.
TdudFilterVisibleState GetFilterDialogVisibility(TdudFilterVisibleState Visibility) {
    switch (Visibility) {
    case fvDesigner:
        return fvDesignerFileFilter;
    case fvPreview:
        return fvPreviewFileFilter;
    case fvExport:
        return fvExportFileFilter;
    default:
        return fvOther;
    }
}

TdudCustomIOTransport* dudNewDefaultIOTransport(TComponent* Owner) {
    // Created unregistered, so it does not turn up in lists filled from the registry.
    return new TdudIOTransportFile(Owner, false);
}

TdudCustomIOTransport* dudNewDefaultIODialogTransport(TComponent* Owner) {
    return new TdudIOTransportFileDialog(Owner, false);
}
