// The paging and search bar (see Paginacao.h).
#include "app/Paginacao.h"

#include <cmath>

#include "app/PngFunctions.h"
#include "data/access/Uni.h"
#include "framework/DBFields.h"
#include "framework/DateTime.h"
#include "framework/FormatSettings.h"
#include "framework/NumberFormat.h"
#include "framework/Text.h"

namespace paginacao {

namespace {

// Reopens a query one page at a time, with everything passing through AbrirLista: the navigation,
// search and page-size handlers set the page or the search text and then call it. Each run starts
// again from SqlOriginal, so conditions and paging from the last run do not pile up. The order
// matters: field names are noted while the query is open, the condition goes in before the count,
// and the count runs before ORDER BY and the paging line are added. PaginaAtual, TotalRegistros
// and FCampos carry state between the steps, and labels and buttons are computed once the page is
// open.
enum class Tipo { Texto, Numero, Data, Booleano, Outro };

// Unknown types are searched as text and variants as numbers. Whatever lands in Outro, such as a
// blob, gets no operators and no search condition.
Tipo TipoDoCampo(TFieldType t) {
    switch (t) {
    case ftUnknown:
    case ftString:
    case ftMemo:
    case ftFmtMemo:
    case ftFixedChar:
    case ftWideString:
    case ftFixedWideChar:
    case ftWideMemo:
        return Tipo::Texto;
    case ftSmallint:
    case ftInteger:
    case ftWord:
    case ftFloat:
    case ftCurrency:
    case ftBCD:
    case ftAutoInc:
    case ftLargeint:
    case ftVariant:
    case ftLongWord:
    case ftShortint:
    case ftExtended:
    case ftSingle:
        return Tipo::Numero;
    case ftDate:
    case ftTime:
    case ftDateTime:
    case ftTimeStamp:
    case ftTimeStampOffset:
        return Tipo::Data;
    case ftBoolean:
        return Tipo::Booleano;
    default:
        return Tipo::Outro;
    }
}

// Makes an SQL text literal by doubling inner quotes: D'Avila becomes 'D''Avila'. Every text or
// date term must pass through here, since terms are written into the statement and not bound as
// parameters.
std::string Aspas(const std::string& s) {
    std::string r = "'";
    for (char c : s) {
        if (c == '\'') r += '\'';
        r += c;
    }
    return r + "'";
}

// A term that matches itself only in a LIKE pattern: its wildcards and the
// pattern's escape character (the backslash) escaped.
std::string Literal(const std::string& s) {
    std::string r;
    for (char c : s) {
        if (c == '\\' || c == '%' || c == '_') r += '\\';
        r += c;
    }
    return r;
}

// Labels may carry a sort arrow, so they are compared and listed without it; otherwise a sorted
// column would no longer match its entry in the field combo.
std::string SemSetas(std::string s) {
    for (const std::string seta : {" ↓", " ↑"})
        for (size_t p; (p = s.find(seta)) != std::string::npos;)
            s.erase(p, seta.size());
    return s;
}

// Upper case of the letters a to z only; other characters stay.
std::string MaiusculasAsc(const std::string& s) {
    std::string r = s;
    for (char& c : r)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return r;
}

// The pointers belong to the query and go away when it closes, so use the result at once and do
// not keep it.
std::vector<TField*> CamposVisiveis(TUniQuery& q) {
    std::vector<TField*> r;
    for (int i = 0; i < q.FieldCount(); ++i)
        if (q.Fields()[i]->Visible()) r.push_back(q.Fields()[i]);
    return r;
}

} // namespace

// The order counts: ChangeCbCampoPesquisa preselects the first entry. The parameter has the enum's
// name, but Tipo:: still finds the enum because lookup before :: skips variables.
std::vector<std::string> OperadoresDoCampo(TFieldType Tipo) {
    switch (TipoDoCampo(Tipo)) {
    case Tipo::Texto:
        return {"Contém", "Igual"};
    case Tipo::Numero:
    case Tipo::Data:
        return {"Igual", "Maior", "Maior ou Igual", "Menor", "Menor ou Igual", "Entre"};
    default:
        return {};
    }
}

// With a comma as the regional mark, "-1,5" and "007" pass, while "1,2,3", "+" and "0,0" fail.
bool TextoeNumero(const std::string& Termo) {
    // The term goes into the statement as it is typed (its decimal mark
    // made a point), so only what the server reads as a number may pass: an
    // optional sign, decimal digits and at most one regional decimal mark.
    // The number readers of the framework take more ("$1F" and "0x1F" as
    // hexadecimal, exponents), which the server refuses.
    const char marca = FormatSettings().DecimalSeparator;
    size_t i = 0;
    if (i < Termo.size() && (Termo[i] == '+' || Termo[i] == '-')) ++i;
    bool digitos = false, naoZero = false, temMarca = false;
    for (; i < Termo.size(); ++i) {
        const char c = Termo[i];
        if (c >= '0' && c <= '9') {
            digitos = true;
            naoZero = naoZero || c != '0';
        } else if (c == marca && !temMarca) {
            temMarca = true;
        } else {
            return false;
        }
    }
    // A zero counts only written as "0", as the search always took it.
    return digitos && (naoZero || Termo == "0");
}

// The term is read with the regional settings, first as a date alone and then as a date with a
// time. The parsed value is dropped, because the condition uses the term as typed.
bool TextoeData(const std::string& Termo) {
    TDateTime d;
    return TryStrToDate(Termo, d, FormatSettings()) || TryStrToDateTime(Termo, d, FormatSettings());
}

bool TextoeBoolean(const std::string& Termo) {
    std::string u = MaiusculasAsc(Termo);
    // The middle spelling is needed because only a to z are raised: "não" turns into "NãO", with
    // its accented letter unchanged.
    return u == "SIM" || u == "NÃO" || u == "NãO" || u == "NAO" || u == "TRUE" || u == "FALSE";
}

// Any word other than SIM or TRUE gives "false", so test the term with TextoeBoolean first.
std::string TextoToBooleanStr(const std::string& Termo) {
    std::string u = MaiusculasAsc(Termo);
    return (u == "SIM" || u == "TRUE") ? "true" : "false";
}

// For example, "|ana maria| rio" gives "ana maria" and "rio". A bar may open in the middle of a
// term, and one left unclosed quotes up to the end of the text.
std::vector<std::string> DivideTermos(const std::string& Texto) {
    std::vector<std::string> termos;
    std::string atual;
    // tem records that a term has begun, even one without characters: "||" yields an empty term,
    // while a run of blanks yields none.
    bool aspas = false, tem = false;
    for (char c : Texto) {
        if (c == '|') {
            aspas = !aspas;
            tem = true;
            continue;
        }
        if (!aspas && (c == '*' || c == ' ' || c == '\t')) {
            if (tem) termos.push_back(atual);
            atual.clear();
            tem = false;
            continue;
        }
        atual += c;
        tem = true;
    }
    if (tem) termos.push_back(atual);
    return termos;
}

} // namespace paginacao

using namespace paginacao;

TPaginacao::TPaginacao(TComponent* AOwner) : TComponent(AOwner) {}

void TPaginacao::SetEdtPesquisa(TEdit* Value) {
    EdtPesquisa = Value;
    if (Value && !Trim(FundoEdtPesquisa).empty()) SetCueBanner(Value, FundoEdtPesquisa);
}

// A different page size moves the page boundaries, so the list starts again at page 1.
void TPaginacao::SetCbLimit(TComboBox* Value) {
    CbLimit = Value;
    PaginaAtual = 1;
    if (Value) Value->OnChange = [this](TObject*) { ChangeCbLimit(); };
}

void TPaginacao::SetCbCampoPesquisa(TComboBox* Value) {
    CbCampoPesquisa = Value;
    if (!Value) return;
    Value->OnChange = [this](TObject*) { ChangeCbCampoPesquisa(); };
    Value->SetItemIndex(0);
}

void TPaginacao::SetCbOperadorPesquisa(TComboBox* Value) {
    CbOperadorPesquisa = Value;
    if (!Value) return;
    Value->OnChange = [this](TObject*) { ChangeCBOperador(); };
    Value->ClearItems();
    Value->SetText("");
    // MontaPesquisa ignores the operator while this combo is disabled. It stays so until
    // ChangeCbCampoPesquisa finds a field that has operators.
    Value->SetEnabled(false);
}

void TPaginacao::SetBtnPg(int I, TPngSpeedButton* Value) {
    if (I < 1 || I > 5) return;
    Botoes[I - 1] = Value;
    // The handler holds the button and not a page number; ClickBotao reads the page from the Tag
    // that CalculaBotoesPagina last wrote.
    if (Value) Value->OnClick = [this, Value](TObject*) { ClickBotao(Value); };
}

// A combo text that is not an integer falls back to the default, and a default below 1 becomes 25.
// An integer from the combo is returned unchecked; its range is enforced when AbrirLista sets
// FetchRows.
int TPaginacao::GetItensPorPagina() const {
    int padrao = ItensPorPaginaDefault < 1 ? 25 : ItensPorPaginaDefault;
    if (!CbLimit) return padrao;
    int n = 0;
    return TryStrToInt(CbLimit->Text(), n) ? n : padrao;
}

bool TPaginacao::SetCueBanner(TEdit* Edit, const std::string& Texto) {
    if (!Edit) return false;
    Edit->SetTextHint(Texto);
    return Edit->TextHint() == Texto;
}

// Puts the text back without reopening the query.
void TPaginacao::RestoreSqlQuery() {
    if (Query && !SqlOriginal.empty()) Query->SQL().SetText(SqlOriginal);
}

// Query must be set before this call. An exception from the count or the open leaves the later
// steps undone, so labels and buttons keep their earlier state.
void TPaginacao::AbrirLista() {
    if (PaginaAtual == 0) PaginaAtual = 1;
    // Must come before Close, as it looks up labels in the open fields, and before the fallback
    // below, so that a default order wins over the first visible column.
    SetPesquisaPadrao();
    TUniQuery& q = *Query;
    if (CampoOrdenacao.empty()) {
        auto campos = CamposVisiveis(q);
        if (q.Active() && !campos.empty()) {
            CampoOrdenacao = campos.front()->FieldName();
            TextoCampoOrdenado = campos.front()->DisplayName();
        }
    }
    // A closed query leaves the earlier capture in place. On a first opening from a closed query
    // FCampos is empty, so a search text adds no condition yet.
    if (q.Active()) {
        FCampos.clear();
        for (TField* f : CamposVisiveis(q))
            FCampos.push_back({f->FieldName(), f->DisplayName(), f->DataType()});
    }
    const int itens = GetItensPorPagina();
    q.Close();
    q.SetFetchRows(itens);
    // The first run records the plain statement and later runs restore it. To give the list
    // another statement, SqlOriginal must change too, or the old text comes back here.
    if (!Trim(SqlOriginal).empty())
        q.SQL().SetText(SqlOriginal);
    else
        SqlOriginal = q.SQL().Text();
    // Runs after the text is set and before the count, which copies the parameter values.
    if (PreencherParametros) PreencherParametros();
    MontaPesquisa();
    ContaRegistros();
    // Sorting is added after the count, which does not need it, and before the paging line,
    // because ORDER BY must precede LIMIT.
    if (!CampoOrdenacao.empty()) q.SetOrderBy(CampoOrdenacao);
    // The paging line is the last of the statement; its two parameters are
    // set after the text so that the earlier ones keep their values.
    std::vector<std::pair<std::string, Variant>> valores;
    for (int i = 0; i < q.Params().Count(); ++i)
        valores.emplace_back(q.Params()[i]->Name(), q.Params()[i]->Value());
    q.SQL().SetText(q.SQL().Text() + "\n" + kLinhaPaginacao);
    for (auto& [nome, valor] : valores)
        if (TDAParam* p = q.Params().FindParam(nome)) p->SetValue(valor);
    // Pages count from 1: page 3 with 25 items gives OFFSET (3 - 1) * 25, skipping 50 rows.
    q.ParamByName("pagina")->SetAsInteger(PaginaAtual);
    q.ParamByName("itenspagina")->SetAsInteger(itens);
    q.Open();
    CalculaValoresPagina();
    ExibeContadores();
    CalculaBotoesPagina();
    // The combo is filled from the fields, which exist again only after Open.
    CarregaCamposPesquisa();
    if (DepoisAbrirLista) DepoisAbrirLista();
}

// The search box is read here and not in AbrirLista, so text typed but not yet submitted does not
// affect page changes.
void TPaginacao::AdicionaPesquisa() {
    TextoPesquisar = EdtPesquisa ? EdtPesquisa->Text() : std::string();
    PaginaAtual = 1;
    AbrirLista();
}

void TPaginacao::Ir_Primeira() {
    PaginaAtual = 1;
    AbrirLista();
}

void TPaginacao::Ir_Anterior() {
    PaginaAtual = std::max(1, PaginaAtual - 1);
    AbrirLista();
}

void TPaginacao::Ir_Proxima() {
    // With no rows PaginaTotal is 0 and so is the result; AbrirLista turns that into page 1.
    // Ir_Ultima relies on the same step.
    PaginaAtual = PaginaAtual < PaginaTotal ? PaginaAtual + 1 : PaginaTotal;
    AbrirLista();
}

void TPaginacao::Ir_Ultima() {
    PaginaAtual = PaginaTotal;
    AbrirLista();
}

void TPaginacao::ClickBotao(TPngSpeedButton* Botao) {
    PaginaAtual = static_cast<int>(Botao->Tag());
    AbrirLista();
}

void TPaginacao::ChangeCbLimit() {
    PaginaAtual = 1;
    AbrirLista();
}

// Each term becomes a group of alternatives over the searched fields, and the groups are joined by
// "and". With a text field nome and a numeric field id, "ana 10" gives ( nome ilike '%ana%' ) and
// ( nome ilike '%10%' or id = 10 ), so every usable term must match somewhere in the row.
void TPaginacao::MontaPesquisa() {
    if (Trim(TextoPesquisar).empty()) return;
    TUniQuery& q = *Query;
    if (CbCampoPesquisa) CampoPesquisar = CbCampoPesquisa->Text();
    // An empty operator means "contains" for text fields and equality for numbers and dates.
    OperadorPesquisa = CbOperadorPesquisa && CbOperadorPesquisa->Enabled() ? CbOperadorPesquisa->Text() : "";
    const bool entre = OperadorPesquisa == "Entre";
    // Counts the comparisons built over the whole search and is not reset per term. That is how
    // "Entre" tells its bounds apart: "10 20" on id gives id >= 10 and id <= 20.
    int contador = 1;
    std::vector<std::string> grupos;
    for (const std::string& termo : DivideTermos(Trim(TextoPesquisar))) {
        std::vector<std::string> condicoes;
        for (const Campo& f : FCampos) {
            if (CampoPesquisar != kTodos && SemSetas(f.Rotulo) != CampoPesquisar) continue;
            std::string c = GetWhereField(f, termo, contador);
            if (!Trim(c).empty()) condicoes.push_back(c);
        }
        // A term that suits none of the searched fields is dropped and does not restrict the list.
        if (condicoes.empty()) continue;
        std::string juntas;
        for (size_t i = 0; i < condicoes.size(); ++i)
            juntas += (i ? (entre ? " and " : " or ") : "") + condicoes[i];
        grupos.push_back(entre ? juntas : "( " + juntas + " )");
    }
    std::string condicao;
    for (size_t i = 0; i < grupos.size(); ++i)
        condicao += (i ? " and " : "") + grupos[i];
    if (Trim(condicao).empty()) return;
    // The statement's own clause editing places the condition: a WHERE of
    // a sub-select or inside a text is not the statement's WHERE.
    std::vector<std::pair<std::string, Variant>> valores;
    // Values are noted by name before the text changes and written back afterwards, so the count
    // still sees what PreencherParametros supplied.
    for (int i = 0; i < q.Params().Count(); ++i)
        valores.emplace_back(q.Params()[i]->Name(), q.Params()[i]->Value());
    q.AddWhere(condicao);
    for (auto& [nome, valor] : valores)
        if (TDAParam* p = q.Params().FindParam(nome)) p->SetValue(valor);
}

// Returns an empty string when the field cannot be compared with the term, and the caller then
// skips the field. This keeps a word like "abc" from reaching a numeric column, where the server
// would reject the statement.
std::string TPaginacao::GetWhereField(const Campo& Campo, const std::string& Termo, int& Contador) const {
    const std::string& coluna = Campo.Nome;
    switch (TipoDoCampo(Campo.Tipo)) {
    case Tipo::Texto:
        // The match ignores case and finds the term anywhere: 50% is sent as '%50\%%', where the
        // escaped sign is an ordinary character.
        if (OperadorPesquisa == "Contém" || Trim(OperadorPesquisa).empty())
            return " " + coluna + " ilike " + Aspas("%" + Literal(Termo) + "%") + " ";
        if (OperadorPesquisa == "Igual") return " " + coluna + " = " + Aspas(Termo) + " ";
        return "";
    case Tipo::Numero: {
        if (!TextoeNumero(Termo)) return "";
        std::string valor = Termo;
        // SQL takes a point as decimal mark whatever the regional setting, so "1,5" is sent as
        // 1.5.
        if (size_t p = valor.find(','); p != std::string::npos) valor[p] = '.';
        std::string r = GetWhereComparacao(coluna, valor, Contador);
        // Contador advances only for a condition actually built, so a rejected term does not use
        // up a bound of "Entre".
        if (!r.empty()) ++Contador;
        return r;
    }
    case Tipo::Booleano:
        if (!TextoeBoolean(Termo)) return "";
        // "is" yields true or false even for a null column, so rows with null match neither
        // search.
        return " " + coluna + " is " + TextoToBooleanStr(Termo) + " ";
    case Tipo::Data: {
        if (!TextoeData(Termo)) return "";
        std::string r = GetWhereComparacao(coluna, Aspas(Termo), Contador);
        if (!r.empty()) ++Contador;
        return r;
    }
    default:
        return "";
    }
}

std::string TPaginacao::GetWhereComparacao(const std::string& Coluna, const std::string& Valor,
                                           int Contador) const {
    const std::string& op = OperadorPesquisa;
    std::string sinal;
    // Numbers and dates have no "contains" test, so that operator and the empty one both mean
    // equality.
    if (op == "Contém" || op == "Igual" || Trim(op).empty())
        sinal = " = ";
    else if (op == "Maior")
        sinal = " > ";
    else if (op == "Maior ou Igual")
        sinal = " >= ";
    else if (op == "Menor")
        sinal = " < ";
    else if (op == "Menor ou Igual")
        sinal = " <= ";
    else if (op == "Entre" && Contador == 1)
        sinal = " >= ";
    else if (op == "Entre" && Contador == 2)
        sinal = " <= ";
    else
        return "";
    return " " + Coluna + sinal + Valor + " ";
}

// Without a connection the previous TotalRegistros stays. A separate query does the counting,
// leaving the list's own statement as it is.
void TPaginacao::ContaRegistros() {
    TUniQuery& q = *Query;
    if (!q.Connection()) return;
    TUniQuery conta(nullptr);
    conta.SetConnection(q.Connection());
    // Wrapping the whole statement counts its result rows even when it groups or joins. The paging
    // line must not be there yet, or the count would stop at one page.
    conta.SQL().SetText("select count(*) as totalregistros from ( " + q.SQL().Text() + " ) as q1");
    // The list's parameters count the same rows only with their values.
    for (int i = 0; i < q.Params().Count(); ++i)
        if (TDAParam* p = conta.Params().FindParam(q.Params()[i]->Name())) p->AssignParam(q.Params()[i]);
    conta.Open();
    TotalRegistros = conta.FieldByName("totalregistros")->AsInteger();
}

// For 120 rows at 25 per page, 4.8 rounds up to 5 pages; page 2 shows 26 to 50 and page 5 shows
// 101 to 120. The conversion to double keeps the fraction that integer division would lose.
void TPaginacao::CalculaValoresPagina() {
    const int itens = GetItensPorPagina();
    PaginaTotal = static_cast<int>(std::ceil(static_cast<double>(TotalRegistros) / itens));
    RegistroInicial = PaginaAtual <= 1 ? 1 : itens * (PaginaAtual - 1) + 1;
    RegistroFinal = PaginaAtual == PaginaTotal ? TotalRegistros : itens + RegistroInicial - 1;
}

void TPaginacao::ExibeContadores() {
    TextoTotalRegistros = "Mostrando de " + std::to_string(RegistroInicial) + " até " +
                          std::to_string(RegistroFinal) + " de " + std::to_string(TotalRegistros) +
                          " registros";
    TextoTotalPagina = "Pagina " + std::to_string(PaginaAtual) + " / " + std::to_string(PaginaTotal);
    if (LbRegistros) LbRegistros->SetCaption(TextoTotalRegistros);
    if (LbPagina) LbPagina->SetCaption(TextoTotalPagina);
}

// Slides a window of five pages along the list. With 10 pages, page 2 shows 1 to 5, page 6 shows 4
// to 8 and page 9 shows 6 to 10.
void TPaginacao::CalculaBotoesPagina() {
    for (int i = 5; i >= 1; --i) {
        TPngSpeedButton* b = Botoes[i - 1];
        if (!b) continue;
        int pagina;
        // Tested first, so a short list fills from the right: with 3 pages the buttons get -1, 0,
        // 1, 2 and 3, and the first two are hidden below.
        if (PaginaAtual > PaginaTotal - 3)
            pagina = i + PaginaTotal - 5;
        else if (PaginaAtual < 4)
            pagina = i;
        else
            pagina = PaginaAtual + i - 3;
        b->SetTag(pagina);
        if (pagina <= 0) {
            b->SetCaption("");
            b->SetVisible(false);
        } else {
            b->SetCaption(std::to_string(pagina));
            b->SetVisible(true);
        }
        TFontStyles st = b->Font().Style();
        // Only the bold bit changes; other styles set on the button remain.
        b->Font().SetStyle(pagina == PaginaAtual ? TFontStyles(st | FontStyle(fsBold))
                                                 : TFontStyles(st & ~FontStyle(fsBold)));
    }
    // On page 1 the visible buttons line up in order at the right edge.
    if (PaginaAtual == 1)
        for (TPngSpeedButton* b : Botoes)
            if (b) {
                // Going through alLeft makes the move to alRight a real change even for a button
                // already at the right.
                b->SetAlign(alLeft);
                b->SetAlign(alRight);
            }
}

// The selection is kept by its text, since positions shift when the visible fields change. A name
// no longer in the list falls back to the first entry, kTodos.
void TPaginacao::CarregaCamposPesquisa() {
    if (!CbCampoPesquisa || !Query) return;
    std::string guardado = CbCampoPesquisa->Text();
    if (guardado == kTodos || Trim(guardado).empty()) guardado.clear();
    std::vector<std::string> itens{kTodos};
    for (TField* f : CamposVisiveis(*Query))
        itens.push_back(SemSetas(f->DisplayName()));
    CbCampoPesquisa->SetItems(itens);
    int i = guardado.empty() ? -1 : CbCampoPesquisa->IndexOf(guardado);
    CbCampoPesquisa->SetItemIndex(i >= 0 ? i : 0);
}

void TPaginacao::ChangeCbCampoPesquisa() {
    if (EdtPesquisa) EdtPesquisa->SetText("");
    CampoPesquisar.clear();
    // A blank hint replaces any earlier "De: ... Até: ..." prompt; SetEdtPesquisa trims it and so
    // treats it as no hint.
    FundoEdtPesquisa = "  ";
    if (EdtPesquisa) SetCueBanner(EdtPesquisa, FundoEdtPesquisa);
    if (!CbOperadorPesquisa) return;
    CbOperadorPesquisa->ClearItems();
    CbOperadorPesquisa->SetText("");
    CbOperadorPesquisa->SetEnabled(false);
    // A search over all fields mixes types, so no operator is offered and the combo stays
    // disabled.
    if (!CbCampoPesquisa || CbCampoPesquisa->Text() == kTodos || !Query) return;
    for (TField* f : CamposVisiveis(*Query))
        if (SemSetas(f->DisplayName()) == CbCampoPesquisa->Text()) {
            auto ops = OperadoresDoCampo(f->DataType());
            // A Boolean field ends here with the combo still empty and disabled.
            if (ops.empty()) break;
            CbOperadorPesquisa->SetItems(ops);
            CbOperadorPesquisa->SetEnabled(true);
            CbOperadorPesquisa->SetItemIndex(0);
            break;
        }
}

void TPaginacao::ChangeCBOperador() {
    if (EdtPesquisa) EdtPesquisa->SetText("");
    CampoPesquisar.clear();
    const std::string campo = CbCampoPesquisa ? CbCampoPesquisa->Text() : std::string();
    // "Entre" takes two terms, lower bound first. For a field labelled Valor the hint reads "De:
    // Valor Até: Valor".
    FundoEdtPesquisa = CbOperadorPesquisa && CbOperadorPesquisa->Text() == "Entre"
                           ? "De: " + campo + " Até: " + campo
                           : "  ";
    if (EdtPesquisa) SetCueBanner(EdtPesquisa, FundoEdtPesquisa);
}

// Each default is applied once and then cleared, so later openings keep what the user has chosen
// since.
void TPaginacao::SetPesquisaPadrao() {
    if (!Trim(CampoPesquisaPadrao).empty() && CbCampoPesquisa) {
        if (CbCampoPesquisa->ItemCount() <= 1) CarregaCamposPesquisa();
        int i = CbCampoPesquisa->IndexOf(CampoPesquisaPadrao);
        CbCampoPesquisa->SetItemIndex(i >= 0 ? i : 0);
        // Fills the operator combo for the chosen field, so it must run before the default
        // operator is looked up below.
        ChangeCbCampoPesquisa();
        CampoPesquisaPadrao.clear();
    }
    if (!Trim(OperadorPadrao).empty()) {
        if (CbOperadorPesquisa && CbOperadorPesquisa->ItemCount() > 0) {
            int i = CbOperadorPesquisa->IndexOf(OperadorPadrao);
            CbOperadorPesquisa->SetItemIndex(i >= 0 ? i : 0);
            ChangeCBOperador();
        }
        // Cleared even when the combo had no entries, so a default operator that could not be
        // applied is not tried again.
        OperadorPadrao.clear();
    }
    if (!Trim(OrdenacaoPadrao).empty()) {
        CampoOrdenacao = OrdenacaoPadrao;
        // CampoOrdenacao keeps the direction for ORDER BY, while the label lookup needs the bare
        // name: "nome DESC" is reduced to "nome". Only upper-case directions after a blank are
        // removed.
        std::string semOrdem = OrdenacaoPadrao;
        for (const std::string s : {" ASC", " DESC"})
            for (size_t p; (p = semOrdem.find(s)) != std::string::npos;)
                semOrdem.erase(p, s.size());
        if (Query)
            for (int i = 0; i < Query->FieldCount(); ++i)
                if (Query->Fields()[i]->FieldName() == Trim(semOrdem))
                    TextoCampoOrdenado = Query->Fields()[i]->DisplayName();
        OrdenacaoPadrao.clear();
    }
}
