// The card and payment networks of the electronic-funds-transfer service:
// code, names in its two interfaces, fiscal (SAT-CFe) code and registration
// number, read from "RedesPayGo.txt" beside the executable or from the copy
// the program carries.
#pragma once

#include "platform/Exception.h"

#include <memory>
#include <string>
#include <vector>

MT_DECLARE_EXCEPTION(EArgumentOutOfRangeException, EArgumentException);

// One network.
class TRUDuTEFPayGoRede {
public:
    int Codigo = 0;
    std::string NomeTrad;  // name in the IP interface, trimmed
    std::string NomePGWeb; // name in the Web interface, trimmed; may be empty
    int CodSATCFe = 0;     // 999 when the table gives none
    std::string CNPJ;      // as written
    void Clear();
};

// The table: an owning list in file order, loaded on the first lookup.
// Not thread-safe: one thread at a time.
class TRUDuTEFPayGoTabelaRedes {
public:
    // Empty names take the defaults: ApplicationPath + "RedesPayGo.txt" and
    // the embedded "RedesPayGo".
    explicit TRUDuTEFPayGoTabelaRedes(const std::string& FileName = {}, const std::string& ResourceName = {});

    // Empties the list and reads the file when it exists, else the embedded copy.
    void Load();
    bool LoadFromFile();
    // Raises EResNotFound for a name the program does not carry.
    bool LoadFromResource();
    void LoadFromStringList(const std::vector<std::string>& Lines);

    // Loads first when needed; nullptr when no network matches.
    TRUDuTEFPayGoRede* Find(int Codigo);
    TRUDuTEFPayGoRede* FindPGWeb(const std::string& Nome);

    const std::string& FileName() const { return FFileName; }
    // A non-empty name of a missing file raises "Arquivo: %s não encontrado"
    // and changes nothing; otherwise the next lookup reloads.
    void SetFileName(const std::string& Value);
    const std::string& ResourceName() const { return FResourceName; }
    void SetResourceName(const std::string& Value) { FResourceName = Value; }
    bool Loaded() const { return FLoaded; }

    int Add(std::unique_ptr<TRUDuTEFPayGoRede> Rede);
    int Count() const { return static_cast<int>(FItems.size()); }
    // Raise EArgumentOutOfRangeException for an index outside the list.
    TRUDuTEFPayGoRede& Objects(int Index) const;
    void SetObjects(int Index, std::unique_ptr<TRUDuTEFPayGoRede> Rede);

private:
    void CheckIndex(int Index) const;
    std::vector<std::unique_ptr<TRUDuTEFPayGoRede>> FItems;
    std::string FFileName;
    std::string FResourceName;
    bool FLoaded = false;
};

// The shared table, created on first use.
TRUDuTEFPayGoTabelaRedes& TabelaRedes();

namespace terminal_detail {
extern const char* const RedesPayGoResource;
}
