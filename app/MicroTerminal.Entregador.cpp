// Couriers looked up by code or user number.
#include "app/MicroTerminal.Entregador.h"

#include "app/detail/Campos.h"
#include "app/uDMComanda.h"
#include "data/access/Uni.h"

// Both lookups pass through here: the shared courier query is reopened with their one condition,
// and its first row becomes the courier, or null when no row matches.
TEntregadorRef TEntregador::Localiza(const std::string& aCondicao) {
    TUniQuery& q = *DMPedidoVenda->QEntregador;
    q.Close();
    // The query keeps its conditions between lookups; without this, code 7 followed by user 12
    // would demand both.
    q.DeleteWhere();
    q.AddWhere(aCondicao);
    q.Open();
    if (q.RecordCount() == 0) return nullptr;
    return Create();
}

TEntregadorRef TEntregador::Localiza_Codigo(int vCodEntregador) {
    return Localiza("codentregador = " + std::to_string(vCodEntregador));
}

TEntregadorRef TEntregador::Localiza_Usuario(int vUsuario) {
    return Localiza("usuario =" + std::to_string(vUsuario));
}

// Needs the query open on a row, as Localiza leaves it; the courier holds copies, so later lookups
// don't change it.
TEntregadorRef TEntregador::Create() {
    TUniQuery& q = *DMPedidoVenda->QEntregador;
    auto e = std::make_shared<TEntregador>();
    const auto inteiro = [&q](const char* campo) { return app_detail::CampoInteiro(q, campo); };
    e->FCodEntregador = inteiro("codentregador");
    e->FSenha = inteiro("senha");
    e->FUsuario = inteiro("usuario");
    e->FNome = q.FieldByName("nome")->AsString();
    return e;
}
