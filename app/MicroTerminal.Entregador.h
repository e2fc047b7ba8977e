// Couriers of delivery orders, with a numeric user number and password.
#pragma once

#include <memory>
#include <string>

class TEntregador;
using TEntregadorRef = std::shared_ptr<TEntregador>;

// A courier built from the current row of the courier query. Database
// failures reach the caller.
class TEntregador {
public:
    static TEntregadorRef Localiza_Codigo(int vCodEntregador);
    static TEntregadorRef Localiza_Usuario(int vUsuario);
    // From the current row of the courier query.
    static TEntregadorRef Create();

    int CodEntregador() const { return FCodEntregador; }
    void SetCodEntregador(int Value) { FCodEntregador = Value; }
    int Senha() const { return FSenha; }
    void SetSenha(int Value) { FSenha = Value; }
    int Usuario() const { return FUsuario; }
    void SetUsuario(int Value) { FUsuario = Value; }
    const std::string& Nome() const { return FNome; }
    void SetNome(const std::string& Value) { FNome = Value; }

private:
    static TEntregadorRef Localiza(const std::string& aCondicao);

    int FCodEntregador = 0;
    int FSenha = 0;
    int FUsuario = 0;
    std::string FNome;
};
