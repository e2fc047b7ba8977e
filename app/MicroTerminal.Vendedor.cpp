// Attendants looked up by user name or salesperson code.
#include "app/MicroTerminal.Vendedor.h"

#include "app/detail/Campos.h"
#include "app/uDMComanda.h"
#include "data/access/Uni.h"

// Both lookups end in the QVendedor query, whose current row is copied into a new object; a lookup
// by code first finds the user name, then searches by it.
TVendedorRef TVendedor::LocalizaVendedor(const std::string& vUsuario) {
    TUniQuery& q = *DMComanda->QVendedor;
    q.Close();
    q.ParamByName("usuario")->SetAsString(vUsuario);
    q.Open();
    if (q.RecordCount() == 0) return nullptr;
    return Create();
}

TVendedorRef TVendedor::LocalizaVendedorPorCodigo(int vCodvendedor) {
    TUniQuery& q = *DMComanda->QLocalizaUsuarioVendedor;
    q.Close();
    q.ParamByName("codvendedor")->SetAsInteger(vCodvendedor);
    q.Open();
    if (q.RecordCount() == 0) return nullptr;
    // Only the user name is taken from this row, so a code whose user name QVendedor does not find
    // also gives null.
    return LocalizaVendedor(q.FieldByName("usuario")->AsString());
}

// Reads QVendedor as it stands, without opening it or checking for a row, so call it only after
// that query has found one.
TVendedorRef TVendedor::Create() {
    TUniQuery& q = *DMComanda->QVendedor;
    auto v = std::make_shared<TVendedor>();
    v->FCodVendedor = q.FieldByName("codvendedor")->AsInteger();
    v->FSenha = q.FieldByName("senha")->AsString();
    v->FUsuario = q.FieldByName("usuario")->AsString();
    v->FNome = q.FieldByName("nome")->AsString();
    v->FCodFuncionario = q.FieldByName("codfuncionario")->AsInteger();
    v->FAdministrador = app_detail::CampoBool(q, "administrador");
    return v;
}
