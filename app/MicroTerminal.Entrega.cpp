// Deliveries and counter orders: lookup by number and the status, release,
// alert and view marks.
#include "app/MicroTerminal.Entrega.h"

#include "app/MicroTerminal.Utils.h"
#include "app/detail/Campos.h"
#include "app/uDMComanda.h"
#include "data/access/Uni.h"

TEntregaRef TEntrega::LocalizaEntrega(const std::string& vCodentrega, int vCodfuncionario) {
    int codigo = app_detail::InteiroOuZero(vCodentrega);
    if (DMComanda->Configuracao("sequenciaunificada")) {
        // A daily number of a counter order or delivery. Text that is no
        // number names none (the columns are integers: the server would
        // refuse to compare them with it).
        codigo = 0;
        const int diario = app_detail::InteiroOuZero(vCodentrega);
        if (diario != 0) {
            TUniQuery& balcao = *DMComanda->QLocalizaEntregaBalcao;
            balcao.Close();
            balcao.ParamByName("CODENTREGA")->SetAsInteger(diario);
            balcao.Open();
            if (balcao.RecordCount() > 0) codigo = balcao.FieldByName("codentrega")->AsInteger();
        }
    }
    TUniQuery& q = *DMComanda->QEntrega;
    q.Close();
    q.ParamByName("codentrega")->SetAsInteger(codigo);
    q.Open();
    if (q.RecordCount() == 0) return nullptr;
    return std::make_shared<TEntrega>(vCodfuncionario);
}

TEntrega::TEntrega(int vCodfuncionario) {
    TUniQuery& q = *DMComanda->QEntrega;
    FHorasaida = Now();
    FCodentrega = q.FieldByName("codentrega")->AsInteger();
    FSequencia = app_detail::CampoInteiro(q, "sequencia");
    FCodfuncionarioentrega = vCodfuncionario;
    FStatus = q.FieldByName("status")->AsString();
    FLiberada = app_detail::CampoBool(q, "liberada");
    FVer = app_detail::CampoBool(q, "ver");
    FAlertar = app_detail::CampoBool(q, "alerta");
    FTipo = q.FieldByName("tipo")->AsString();
}

void TEntrega::Executa(TUniQuery& aQuery) {
    aQuery.ParamByName("codentrega")->SetAsInteger(FCodentrega);
    aQuery.ExecSQL();
}

bool TEntrega::AlteraStatusEntrega() {
    TUniQuery& q = *DMComanda->QAtualizaStatusEntrega;
    q.ParamByName("horasaida")->SetAsDateTime(FHorasaida);
    q.ParamByName("codfuncionarioentrega")->SetAsInteger(FCodfuncionarioentrega);
    q.ParamByName("codentrega")->SetAsInteger(FCodentrega);
    q.ExecSQL();
    // Another terminal dispatched it since it was read: its courier stays.
    if (q.RowsAffected() == 0) return false;
    FStatus = "Encaminhado";
    return true;
}

void TEntrega::Libera() {
    Executa(*DMComanda->QLiberaEntrega);
    FLiberada = true;
}

void TEntrega::Recupera() {
    Executa(*DMComanda->QRecuperaEntrega);
    FLiberada = false;
}

void TEntrega::Alerta() {
    Executa(*DMComanda->QAlertaEntrega);
    FAlertar = true;
}

void TEntrega::Alerta_Remover() {
    Executa(*DMComanda->QRemoveAlertaEntrega);
    FAlertar = false;
}

void TEntrega::Ver() {
    DMComanda->QDesverEntrega->ExecSQL();
    Executa(*DMComanda->QVerEntrega);
    FVer = true;
}

void TEntrega::Desver() {
    DMComanda->QDesverEntrega->ExecSQL();
    FVer = false;
}
