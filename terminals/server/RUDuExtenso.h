// Amount in words: a number written out as on cheques and receipts, with a
// currency or weight unit, in Brazilian Portuguese, Spanish, English or a
// custom wording.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "terminals/components/RUDuComponent.h"

enum TRUDuExtensoIdioma { idiCustom = 0, idiPortuguesBr = 1, idiEspanhol = 2, idiIngles = 3 };
enum TRUDuExtensoFormato { extPadrao = 0, extDolar = 1, extQuilo = 2 };

// The wording of one language: word tables, unit words and the algorithm
// that puts them together. Subclasses fill the tables; the Portuguese one
// also says "Hum Mil" for amounts from 1000 to 1999.
class TRUDuExtensoIdiomaClass : public TObject {
public:
    const char* ClassName() const noexcept override { return "TRUDuExtensoIdiomaClass"; }

    // Fill the word tables of the language (and the unit words of the
    // current format).
    virtual void AtribuirValoresDefault() = 0;
    // Unit words of each format.
    virtual void AtribuirReal() = 0;
    virtual void AtribuirDolar() = 0;
    virtual void AtribuirQuilo() = 0;
    // Format extPadrao, every word emptied, zero flag set.
    virtual void Clear();
    // The words of a value. A value above 999999999999.99 raises Exception
    // "Valor acima do permitido"; a negative value gives the zero word (or
    // nothing without the zero flag).
    virtual std::string TraduzValor(double Valor);

    void SetFormato(TRUDuExtensoFormato Value);
    std::string TraduzInteiros(int64_t Valor, bool TemDecimais) const;
    std::string TraduzDecimais(int64_t Valor) const;
    std::string StringTresDigitos(const std::string& Digitos) const;

    // ---- Words (fields of the language)
    std::string fsZero;
    std::string fsInteiro, fsInteiros;
    std::string fsDecimal, fsDecimais;
    std::string fsConjuncao;
    std::string fsPreposicao;
    bool fsZeroAEsquerda = true;
    TRUDuExtensoFormato fsFormato = extPadrao;
    std::string fsUnidade[9];
    std::string fsDez[10];
    std::string fsDezenas[8];
    std::string fsCentenas[10];
    std::string fsMilharSin[3];
    std::string fsMilharPlu[3];

protected:
    // Clear, then AtribuirValoresDefault: what every language's constructor runs.
    void Initialize();
    void SetPortugueseTables();
    // The amount the words say: cents (grams for kilos), rounded.
    double Arredondado(double Valor) const;
};

class TRUDuExtensoIdiomaPTBr : public TRUDuExtensoIdiomaClass {
public:
    TRUDuExtensoIdiomaPTBr() { Initialize(); }
    const char* ClassName() const noexcept override { return "TRUDuExtensoIdiomaPTBr"; }
    void AtribuirValoresDefault() override;
    void AtribuirReal() override;
    void AtribuirDolar() override;
    void AtribuirQuilo() override;
    std::string TraduzValor(double Valor) override;
};

class TRUDuExtensoIdiomaES : public TRUDuExtensoIdiomaClass {
public:
    TRUDuExtensoIdiomaES() { Initialize(); }
    const char* ClassName() const noexcept override { return "TRUDuExtensoIdiomaES"; }
    void AtribuirValoresDefault() override;
    void AtribuirReal() override;
    void AtribuirDolar() override;
    void AtribuirQuilo() override;
};

class TRUDuExtensoIdiomaEN : public TRUDuExtensoIdiomaClass {
public:
    TRUDuExtensoIdiomaEN() { Initialize(); }
    const char* ClassName() const noexcept override { return "TRUDuExtensoIdiomaEN"; }
    void AtribuirValoresDefault() override;
    void AtribuirReal() override;
    void AtribuirDolar() override;
    void AtribuirQuilo() override;
};

// Portuguese words without unit words; the application sets its own.
class TRUDuExtensoIdiomaCustom : public TRUDuExtensoIdiomaClass {
public:
    TRUDuExtensoIdiomaCustom() { Initialize(); }
    const char* ClassName() const noexcept override { return "TRUDuExtensoIdiomaCustom"; }
    void AtribuirValoresDefault() override;
    void AtribuirReal() override {}
    void AtribuirDolar() override {}
    void AtribuirQuilo() override {}
};

// The component: assign Valor, read Texto.
//
// Every assignment of Formato or ZeroAEsquerda, and every change of Idioma
// or of a unit word, sets Valor back to 0 and marks Texto for recomputation:
// the next assignment of Valor computes it whatever the value. A new
// component (custom language) is in that state. Used by one thread at a time.
class TRUDuExtenso : public TRUDuComponent {
public:
    explicit TRUDuExtenso(TComponent* AOwner);
    ~TRUDuExtenso() override;
    const char* ClassName() const noexcept override { return "TRUDuExtenso"; }

    const std::string& Texto() const { return fsTexto; }
    double Valor() const { return fsValor; }
    // Computes Texto when the value changed or a recomputation is pending.
    // When the words cannot be made (value too large) the exception reaches
    // the caller; Valor keeps the new value and Texto its previous words.
    void SetValor(double Value);
    // Sets Formato, then Valor, and returns Texto.
    std::string ValorToTexto(double Value, TRUDuExtensoFormato Formato = extPadrao);

    TRUDuExtensoIdioma Idioma() const { return fsIdioma; }
    void SetIdioma(TRUDuExtensoIdioma Value);
    TRUDuExtensoFormato Formato() const { return fsIdiomaObj->fsFormato; }
    void SetFormato(TRUDuExtensoFormato Value);
    bool ZeroAEsquerda() const { return fsIdiomaObj->fsZeroAEsquerda; }
    void SetZeroAEsquerda(bool Value);

    // Unit words. Setting one that differs from the language's switches a
    // non-custom component to a fresh custom language first.
    std::string StrMoeda() const;
    std::string StrMoedas() const;
    std::string StrCentavo() const;
    std::string StrCentavos() const;
    void SetStrMoeda(const std::string& Value);
    void SetStrMoedas(const std::string& Value);
    void SetStrCentavo(const std::string& Value);
    void SetStrCentavos(const std::string& Value);

private:
    void MarkForRecomputation();
    void SetUnitWord(std::string TRUDuExtensoIdiomaClass::*Field, std::string& Own, const std::string& Value,
                     bool AlwaysChangedWhenCustom);

    double fsValor = 0;
    std::string fsTexto;
    std::string fsInteiro, fsInteiros, fsDecimal, fsDecimais;
    TRUDuExtensoIdioma fsIdioma = idiCustom;
    std::unique_ptr<TRUDuExtensoIdiomaClass> fsIdiomaObj;
    bool FRecompute = true;
};
