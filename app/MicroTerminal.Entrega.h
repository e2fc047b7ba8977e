// Open deliveries and counter orders of the point-of-sale system, found by
// their number and marked as sent out, released, viewed or alerted.
#pragma once

#include <memory>
#include <string>

#include "framework/DateTime.h"

class TEntrega;
class TUniQuery;
using TEntregaRef = std::shared_ptr<TEntrega>;

// A delivery built from the current row of the delivery query. Database
// failures reach the caller.
class TEntrega {
public:
    // The open delivery the typed number names (its code, or its daily
    // number when the settings unify the sequences), or none. The courier's
    // employee code is kept for AlteraStatusEntrega (0: none).
    static TEntregaRef LocalizaEntrega(const std::string& vCodentrega, int vCodfuncionario);
    // From the current row of the delivery query; the time it was found is
    // the time it leaves.
    explicit TEntrega(int vCodfuncionario);

    // Dispatches the delivery with this employee, unless it is no longer
    // open (dispatched from another terminal meanwhile): false then.
    bool AlteraStatusEntrega();
    void Libera();
    void Recupera();
    void Alerta();
    void Alerta_Remover();
    void Ver();
    void Desver();

    TDateTime Horasaida() const { return FHorasaida; }
    void SetHorasaida(TDateTime Value) { FHorasaida = Value; }
    int Codentrega() const { return FCodentrega; }
    void SetCodentrega(int Value) { FCodentrega = Value; }
    int Sequencia() const { return FSequencia; }
    void SetSequencia(int Value) { FSequencia = Value; }
    int Codfuncionarioentrega() const { return FCodfuncionarioentrega; }
    void SetCodfuncionarioentrega(int Value) { FCodfuncionarioentrega = Value; }
    const std::string& Status() const { return FStatus; }
    void SetStatus(const std::string& Value) { FStatus = Value; }
    bool Liberada() const { return FLiberada; }
    void SetLiberada(bool Value) { FLiberada = Value; }
    // The `ver` column: the delivery is the one being viewed.
    bool Vista() const { return FVer; }
    void SetVer(bool Value) { FVer = Value; }
    bool Alertar() const { return FAlertar; }
    void SetAlertar(bool Value) { FAlertar = Value; }
    const std::string& Tipo() const { return FTipo; }
    void SetTipo(const std::string& Value) { FTipo = Value; }

private:
    // Runs one of the delivery's change statements with its code.
    void Executa(TUniQuery& aQuery);

    TDateTime FHorasaida = 0;
    int FCodentrega = 0;
    int FSequencia = 0;
    int FCodfuncionarioentrega = 0;
    std::string FStatus;
    bool FLiberada = false;
    bool FVer = false;
    bool FAlertar = false;
    std::string FTipo;
};
