// Attendants: employees who are also salespeople, identified on the
// terminals by their user name.
#pragma once

#include <memory>
#include <string>

class TVendedor;
// Attendants are shared by the dialog, the table, the order and its lines.
using TVendedorRef = std::shared_ptr<TVendedor>;

// An attendant built from the current row of the attendant query. Built only
// by the lookups; database failures of the lookups reach the caller.
class TVendedor {
public:
    // The attendant with that user name, or none. Only the user name
    // identifies him: no password is asked for here.
    static TVendedorRef LocalizaVendedor(const std::string& vUsuario);
    // The attendant with that salesperson code, or none.
    static TVendedorRef LocalizaVendedorPorCodigo(int vCodvendedor);
    // From the current row of the attendant query.
    static TVendedorRef Create();

    int CodVendedor() const { return FCodVendedor; }
    void SetCodVendedor(int Value) { FCodVendedor = Value; }
    const std::string& Senha() const { return FSenha; }
    void SetSenha(const std::string& Value) { FSenha = Value; }
    const std::string& Usuario() const { return FUsuario; }
    void SetUsuario(const std::string& Value) { FUsuario = Value; }
    const std::string& Nome() const { return FNome; }
    void SetNome(const std::string& Value) { FNome = Value; }
    int CodFuncionario() const { return FCodFuncionario; }
    void SetCodFuncionario(int Value) { FCodFuncionario = Value; }
    bool Administrador() const { return FAdministrador; }
    void SetAdministrador(bool Value) { FAdministrador = Value; }

private:
    int FCodVendedor = 0;
    std::string FSenha;
    std::string FUsuario;
    std::string FNome;
    int FCodFuncionario = 0;
    bool FAdministrador = false;
};
