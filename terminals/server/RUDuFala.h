// Spoken numbers: turns a number into the words to speak and speaks a text
// by playing one recorded sound file per word.
#pragma once

#include <memory>
#include <string>

#include "terminals/components/RUDuComponent.h"

class TStringList;

enum TLocalSons { lsDiretorio = 0, lsRecurso = 1 };

// Speech component. ValorFalar turns a number into StrFalar (Portuguese
// words, accents removed); Falar plays StrFalar word by word.
//
// Playback: each word's file (OrigemArquivos + "/" + word + ExtensaoSons,
// looked up in the folder's listing) is played through the external player
// named by LinuxComando ("play" from the sox package by default; blanks
// separate extra arguments), and the call waits for it to end. A player
// that is missing or fails (no sound device) is reported on the standard
// error output and otherwise passed over. No sounds are built into this
// program, so lsRecurso plays nothing.
//
// Runs on the caller's thread; used by one thread at a time.
class TRUDuFala : public TRUDuComponent {
public:
    explicit TRUDuFala(TComponent* AOwner);
    ~TRUDuFala() override;
    const char* ClassName() const noexcept override { return "TRUDuFala"; }

    // ---- Words
    const std::string& StrFalar() const { return FStrFalar; }
    // Sets ValorFalar to 0 and stores the trimmed text, accents removed when
    // RemoveAcentos is set.
    void SetStrFalar(const std::string& Value);
    double ValorFalar() const { return FValorFalar; }
    // The number's words (money with ValorDinheiro, otherwise bare Portuguese
    // numbers) become StrFalar; a value above 999999999999.99 raises
    // Exception "Valor acima do permitido" and leaves ValorFalar at 0.
    void SetValorFalar(double Value);
    bool ValorDinheiro() const { return FValorDinheiro; }
    void SetValorDinheiro(bool Value) { FValorDinheiro = Value; }
    bool RemoveAcentos() const { return FRemoveAvencos; }
    void SetRemoveAcentos(bool Value) { FRemoveAvencos = Value; }

    // ---- Sounds
    const std::string& OrigemArquivos() const { return FOrigemArquivos; }
    void SetOrigemArquivos(const std::string& Value);
    TLocalSons LocalSons() const { return FLocalSons; }
    void SetLocalSons(TLocalSons Value);
    const std::string& ExtensaoSons() const { return FExtensaoSons; }
    void SetExtensaoSons(const std::string& Value);
    const std::string& CharsSeparadores() const { return FCharsSeparadores; }
    void SetCharsSeparadores(const std::string& Value) { FCharsSeparadores = Value; }
    bool IgnorarCaixa() const { return FIgnorarCaixa; }
    void SetIgnorarCaixa(bool Value) { FIgnorarCaixa = Value; }
    const std::string& LinuxComando() const { return FLinuxComando; }
    void SetLinuxComando(const std::string& Value) { FLinuxComando = Value; }

    // Plays StrFalar word by word; nothing when it is empty. Raises the
    // message of CarregaArquivosSons when the folder holds no sound file.
    void Falar();
    // Lists the folder's sound files (names only). Raises Exception
    // "Nenhum arquivo *<ext>" CR LF " encontrado na pasta: <folder>" when
    // there is none.
    void CarregaArquivosSons();
    // Plays the sound of one word; a word without a sound is skipped.
    void ProcessaSom(const std::string& Palavra);

protected:
    // Plays one file and waits for the end; failures are only reported.
    virtual void PlayFile(const std::string& FileName);

private:
    std::string FOrigemArquivos;
    TLocalSons FLocalSons = lsDiretorio;
    std::string FExtensaoSons = ".wav";
    std::string FStrFalar;
    double FValorFalar = 0;
    std::string FCharsSeparadores = " ,;|";
    bool FRemoveAvencos = true;
    bool FIgnorarCaixa = true;
    std::string FLinuxComando = "play";
    bool FValorDinheiro = true;
    std::unique_ptr<TStringList> FListaArquivos;
};
