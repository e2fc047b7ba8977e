// Spoken numbers.
#include "terminals/server/RUDuFala.h"

#include <filesystem>
#include <iostream>
#include <sstream>
#include <vector>

#include "framework/Strings.h"
#include "framework/Text.h"
#include "platform/Exception.h"
#include "platform/Process.h"
#include "terminals/components/RUDuConsts.h"
#include "terminals/components/RUDuUtil.Strings.h"
#include "terminals/server/RUDuExtenso.h"

// Turns a number or a text into words and plays one sound file per word. A number goes through a
// temporary TRUDuExtenso into SetStrFalar; Falar later splits the stored text at the separators
// and hands each word to ProcessaSom. The folder listing is shared state: the first lookup fills
// it, later words reuse it, and changing the folder, extension or sound location empties it.
TRUDuFala::TRUDuFala(TComponent* AOwner)
    : TRUDuComponent(AOwner), FListaArquivos(std::make_unique<TStringList>()) {}

TRUDuFala::~TRUDuFala() = default;

void TRUDuFala::SetStrFalar(const std::string& Value) {
    FValorFalar = 0;
    FStrFalar = Trim(Value);
    if (FRemoveAvencos) FStrFalar = TiraAcentos(FStrFalar);
}

void TRUDuFala::SetValorFalar(double Value) {
    FValorFalar = 0;
    // Owned by this component while it lives; freed on every path.
    std::unique_ptr<TRUDuExtenso> extenso(new TRUDuExtenso(this));
    if (FValorDinheiro) {
        // Language and zero flag come before SetValor, since changing either sets the value back
        // to 0 and leaves the text to be recomputed.
        extenso->SetIdioma(idiPortuguesBr);
        extenso->SetZeroAEsquerda(false);
    }
    extenso->SetValor(Value);
    SetStrFalar(extenso->Texto());
    // Stored last because SetStrFalar zeroes it; if SetValor throws, it stays 0 and the old text
    // remains.
    FValorFalar = Value;
}

void TRUDuFala::SetOrigemArquivos(const std::string& Value) {
    if (Value == FOrigemArquivos) return;
    FOrigemArquivos = Trim(Value);
    FListaArquivos->Clear();
}

void TRUDuFala::SetExtensaoSons(const std::string& Value) {
    if (Value == FExtensaoSons) return;
    FExtensaoSons = Trim(Value);
    FListaArquivos->Clear();
}

void TRUDuFala::SetLocalSons(TLocalSons Value) {
    if (Value == FLocalSons) return;
    FLocalSons = Value;
    FListaArquivos->Clear();
}

void TRUDuFala::Falar() {
    if (FStrFalar.empty()) return;
    const size_t n = Utf8Length(FStrFalar);
    std::string word;
    // Steps by UTF-8 character, not byte, so an accented letter is never cut. With the default
    // separators "dois,  tres" gives "dois" and "tres": the empty pieces between separators are
    // dropped.
    for (size_t i = 0; i < n; ++i) {
        const std::string ch = Utf8Copy(FStrFalar, i, 1);
        if (FCharsSeparadores.find(ch) != std::string::npos) {
            if (!word.empty()) ProcessaSom(word);
            word.clear();
        } else {
            word += ch;
        }
    }
    if (!word.empty()) ProcessaSom(word);
}

void TRUDuFala::CarregaArquivosSons() {
    FListaArquivos->Clear();
    if (FLocalSons != lsDiretorio) return;
    // Matched like the wildcard "*<ext>" of the file systems the sounds come
    // from: the extension without regard to case.
    std::error_code ec;
    const std::string folder = FOrigemArquivos.empty() ? std::string("/") : FOrigemArquivos;
    // An unreadable folder ends the loop through ec instead of throwing, so it ends in the same
    // exception as a folder without matches.
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = Trim(it->path().filename().string());
        // The length test keeps the substr start below from wrapping around on names shorter than
        // the extension.
        if (name == "." || name == ".." || name.size() < FExtensaoSons.size()) continue;
        if (SameText(name.substr(name.size() - FExtensaoSons.size()), FExtensaoSons))
            FListaArquivos->Add(name);
    }
    if (FListaArquivos->Count() == 0)
        throw Exception(
            RUDuStr("Nenhum arquivo *" + FExtensaoSons + CRLF + " encontrado na pasta: " + FOrigemArquivos));
}

void TRUDuFala::ProcessaSom(const std::string& Palavra) {
    std::string word = Trim(Palavra);
    if (FIgnorarCaixa) word = AnsiLowerCase(word);
    if (FLocalSons != lsDiretorio) return; // no sounds are built in
    word += FExtensaoSons;
    if (FListaArquivos->Count() == 0) CarregaArquivosSons();
    FListaArquivos->SetCaseSensitive(!FIgnorarCaixa);
    const int index = FListaArquivos->IndexOf(word);
    if (index < 0) return;
    // Uses the name as listed, not the lowercased word, so "Dois.WAV" still opens on a
    // case-sensitive file system.
    PlayFile(FOrigemArquivos + "/" + FListaArquivos->Get(index));
}

void TRUDuFala::PlayFile(const std::string& FileName) {
    std::vector<std::string> argv;
    std::istringstream words(FLinuxComando);
    for (std::string w; words >> w;)
        argv.push_back(w);
    if (argv.empty()) {
        std::clog << "TRUDuFala: no sound player set, " << FileName << " not played\n";
        return;
    }
    // Added after the split at blanks, so a path containing blanks stays one argument.
    argv.push_back(FileName);
    std::string error, output;
    const int rc = platform::RunProgram(argv, &error, &output);
    if (rc == 0) return;
    std::clog << "TRUDuFala: " << FLinuxComando << " could not play " << FileName << ": "
              << (rc < 0 ? error : "exit code " + std::to_string(rc))
              << (output.empty() ? "" : ": " + Trim(output)) << '\n';
}
