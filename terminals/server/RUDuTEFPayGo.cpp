// Payment-network table: loading from the file or the embedded copy, lookups.
#include "terminals/server/RUDuTEFPayGo.h"

#include "framework/NumberFormat.h"
#include "framework/Streams.h"
#include "framework/Text.h"
#include "terminals/components/RUDuUtil.FilesIO.h"
#include "terminals/components/RUDuUtil.Strings.h"

namespace {

// Turns pipe-separated text into a list of payment networks and searches it by code or by Web
// name. The first lookup triggers the load, which prefers the file and falls back to the embedded
// text; both sources go through the same line splitter and field parser. A loaded flag decides
// whether a lookup reads again, and changing the file name resets it. The list owns its entries,
// and lookups hand out plain pointers into it.
constexpr const char* SArquivoNaoEncontrado = "Arquivo: %s não encontrado";
constexpr const char* SArgumentOutOfRange = "Argument out of range";
constexpr const char* SDefaultFile = "RedesPayGo.txt";
constexpr const char* SDefaultResource = "RedesPayGo";

// Lines of a text with CR LF or LF ends.
std::vector<std::string> Lines(const std::string& Text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    // For "A\r\nB" the first pass cuts "A\r", drops the CR and restarts at 3; the second takes "B"
    // and sets start past the end. A final line break therefore adds no empty line.
    while (start < Text.size()) {
        std::size_t end = Text.find('\n', start);
        if (end == std::string::npos) end = Text.size();
        std::string line = Text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        out.push_back(std::move(line));
        start = end + 1;
    }
    return out;
}

} // namespace

void TRUDuTEFPayGoRede::Clear() {
    Codigo = 0;
    CodSATCFe = 0;
    NomeTrad.clear();
    NomePGWeb.clear();
    CNPJ.clear();
}

// Only stores the names; no file is touched until a load.
TRUDuTEFPayGoTabelaRedes::TRUDuTEFPayGoTabelaRedes(const std::string& FileName,
                                                   const std::string& ResourceName)
    : FFileName(FileName.empty() ? ApplicationPath() + SDefaultFile : FileName),
      FResourceName(ResourceName.empty() ? SDefaultResource : ResourceName) {}

void TRUDuTEFPayGoTabelaRedes::Load() {
    // Destroys the old entries, so pointers from earlier lookups end here.
    FItems.clear();
    if (!LoadFromFile()) LoadFromResource();
    // Set last: if loading throws, the flag is not raised by this call.
    FLoaded = true;
}

bool TRUDuTEFPayGoTabelaRedes::LoadFromFile() {
    if (FFileName.empty() || !FileExists(FFileName)) return false;
    LoadFromStringList(Lines(framework::ReadFileBytes(FFileName)));
    return true;
}

bool TRUDuTEFPayGoTabelaRedes::LoadFromResource() {
    if (FResourceName != SDefaultResource) throw EResNotFound("Resource " + FResourceName + " not found");
    LoadFromStringList(Lines(terminal_detail::RedesPayGoResource));
    return true;
}

void TRUDuTEFPayGoTabelaRedes::LoadFromStringList(const std::vector<std::string>& Lines) {
    for (const std::string& line : Lines) {
        if (!line.empty() && line[0] == '#') continue;
        const std::vector<std::string> f = Split('|', line);
        // Also drops blank lines; the fifth field is optional.
        if (f.size() < 4) continue;
        auto rede = std::make_unique<TRUDuTEFPayGoRede>();
        if (!TryStrToInt(f[0], rede->Codigo)) continue; // a line with a bad code is dropped
        rede->NomeTrad = Trim(f[1]);
        rede->NomePGWeb = Trim(f[2]);
        // "7|Rede A|REDEA|x" is kept, with code 7 and 999 here.
        rede->CodSATCFe = StrToIntDef(f[3], 999);
        if (f.size() > 4) rede->CNPJ = f[4];
        FItems.push_back(std::move(rede));
    }
}

TRUDuTEFPayGoRede* TRUDuTEFPayGoTabelaRedes::Find(int Codigo) {
    if (!FLoaded) Load();
    for (auto& r : FItems)
        if (r->Codigo == Codigo) return r.get();
    return nullptr;
}

TRUDuTEFPayGoRede* TRUDuTEFPayGoTabelaRedes::FindPGWeb(const std::string& Nome) {
    if (!FLoaded) Load();
    // Stored names were trimmed by the parser, so only the argument needs it; case is ignored on
    // both sides.
    const std::string wanted = UpperCase(Trim(Nome));
    for (auto& r : FItems)
        if (UpperCase(r->NomePGWeb) == wanted) return r.get();
    return nullptr;
}

void TRUDuTEFPayGoTabelaRedes::SetFileName(const std::string& Value) {
    if (Value == FFileName) return;
    // An empty name passes, and the next load then uses the embedded copy.
    if (!Value.empty() && !FileExists(Value)) {
        const std::string pattern = SArquivoNaoEncontrado;
        const std::size_t at = pattern.find("%s");
        throw Exception(pattern.substr(0, at) + Value + pattern.substr(at + 2));
    }
    FFileName = Value;
    FLoaded = false;
}

int TRUDuTEFPayGoTabelaRedes::Add(std::unique_ptr<TRUDuTEFPayGoRede> Rede) {
    FItems.push_back(std::move(Rede));
    return Count() - 1;
}

void TRUDuTEFPayGoTabelaRedes::CheckIndex(int Index) const {
    if (Index < 0 || Index >= Count()) throw EArgumentOutOfRangeException(SArgumentOutOfRange);
}

TRUDuTEFPayGoRede& TRUDuTEFPayGoTabelaRedes::Objects(int Index) const {
    CheckIndex(Index);
    return *FItems[static_cast<std::size_t>(Index)];
}

void TRUDuTEFPayGoTabelaRedes::SetObjects(int Index, std::unique_ptr<TRUDuTEFPayGoRede> Rede) {
    CheckIndex(Index);
    // Frees the replaced entry; references to it become invalid.
    FItems[static_cast<std::size_t>(Index)] = std::move(Rede);
}

TRUDuTEFPayGoTabelaRedes& TabelaRedes() {
    static TRUDuTEFPayGoTabelaRedes table;
    return table;
}
