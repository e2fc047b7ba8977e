// The main window's terminal list (see ListaTerminais.h).
#include "app/detail/ListaTerminais.h"

#include <memory>

#include "data/access/Uni.h"
#include "data/storage/MemDS.h"
#include "data/storage/MemData.h"
#include "framework/DBFields.h"
#include "platform/ScopeExit.h"

namespace app_detail {

namespace {

// Describes a store the way LeLista describes a query, so that MostraLista can compare the two; a
// renamed, moved or resized column makes them differ.
std::vector<ListaLida::Coluna> ColunasDe(const TData& aDados) {
    std::vector<ListaLida::Coluna> colunas;
    for (const auto& d : aDados.Fields())
        colunas.push_back({d->Name(), d->DataType(), d->Length(), d->Scale()});
    return colunas;
}

// Makes the list again over an empty store of aColunas (closed before).
void RefazLista(const std::vector<ListaLida::Coluna>& aColunas, TMemDataSet& aLista) {
    aLista.Close();
    auto dados = std::make_unique<TMemData>();
    dados->SetAutoInitFields(false);
    for (const ListaLida::Coluna& c : aColunas)
        dados->AddField(c.nome, c.tipo, c.tamanho).SetScale(static_cast<std::uint16_t>(c.escala));
    dados->InitFields();
    aLista.SetIRecordSet(std::move(dados));
    // The fields follow the new columns, not the ones made last time.
    aLista.FieldDefs().SetUpdated(false);
    aLista.Open();
}

} // namespace

// Moves the query's cursor to its end. Cells are stored in column order, so cell i of a row
// belongs to colunas[i].
ListaLida LeLista(TUniQuery& aConsulta) {
    ListaLida lida;
    for (int i = 0; i < aConsulta.FieldCount(); ++i) {
        TField* campo = aConsulta.Fields()[i];
        const TFieldDesc* d = aConsulta.GetFieldDesc(campo);
        if (!d) throw std::runtime_error("lista de terminais: coluna sem descrição: " + campo->FieldName());
        lida.colunas.push_back({d->Name(), d->DataType(), d->Length(), d->Scale()});
    }
    for (aConsulta.First(); !aConsulta.Eof(); aConsulta.Next()) {
        std::vector<Variant>& linha = lida.linhas.emplace_back();
        for (int i = 0; i < aConsulta.FieldCount(); ++i)
            linha.push_back(aConsulta.Fields()[i]->AsVariant());
    }
    return lida;
}

void MostraLista(const ListaLida& aLida, TMemDataSet& aLista) {
    // ColunasDe dereferences Data(), so a closed list or one without a store has to be caught
    // first.
    if (!aLista.Active() || !aLista.Data() || ColunasDe(*aLista.Data()) != aLida.colunas)
        RefazLista(aLida.colunas, aLista);
    // Looked up after RefazLista, which makes the fields anew. A list just rebuilt is empty, so
    // atual stays null and no row is sought.
    TField* chave = aLista.FindField("codmicroterminal");
    const Variant atual = chave && !aLista.IsEmpty() ? chave->AsVariant() : Variant();
    aLista.DisableControls();
    // Also runs when an Append or Post throws, so the controls do not stay disabled.
    platform::ScopeExit controles([&aLista] { aLista.EnableControls(); });
    aLista.First();
    while (!aLista.IsEmpty())
        aLista.Delete();
    const int colunas = aLista.FieldCount();
    for (const std::vector<Variant>& linha : aLida.linhas) {
        aLista.Append();
        // Values go in by position, which holds because the columns were compared above.
        for (int i = 0; i < colunas && i < static_cast<int>(linha.size()); ++i)
            aLista.Fields()[i]->SetAsVariant(linha[static_cast<size_t>(i)]);
        aLista.Post();
    }
    aLista.First();
    // With 7 current before and rows 3, 7 and 9 read, the cursor moves from 3 back to 7; without a
    // 7 it stays on 3.
    if (chave && !atual.IsNull()) aLista.Locate("codmicroterminal", atual, TLocateOptions{});
}

} // namespace app_detail
