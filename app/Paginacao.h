// The paging and search bar: turns a query into a paged, searchable list.
// It adds a search condition built from what the user typed, counts the
// matching rows with a second query, sorts through ORDER BY, fetches one
// page with LIMIT and OFFSET, and keeps its labels, combo boxes, search box
// and five page buttons in step.
#pragma once

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "framework/DBTypes.h"
#include "gui/Controls.h"

class TUniQuery;
class TField;
class TPngSpeedButton;

namespace paginacao {
// What the search needs of a visible field of the list.
struct Campo {
    std::string Nome;   // the column (the field's origin)
    std::string Rotulo; // the display label
    TFieldType Tipo;
};
inline constexpr const char* kTodos = "Todos";
inline constexpr const char* kLinhaPaginacao = "   LIMIT :itenspagina OFFSET( :pagina - 1) * :itenspagina   ";
// The search operators a field's type offers (none for Boolean and others).
std::vector<std::string> OperadoresDoCampo(TFieldType Tipo);
// Term tests of the search.
bool TextoeNumero(const std::string& Termo);
bool TextoeData(const std::string& Termo);
bool TextoeBoolean(const std::string& Termo);
std::string TextoToBooleanStr(const std::string& Termo);
// The search text split into terms: blanks and "*" separate, "|" quotes.
std::vector<std::string> DivideTermos(const std::string& Texto);
} // namespace paginacao

// Life cycle: a component with no controls of its own; the controls are
// attached through the Set... methods and stay owned by their form. Query
// failures (count, page) reach the caller; a page size outside 1..65535
// fails with the query's "FetchRows must be 1..65535" and leaves the query
// closed. Main thread only.
class TPaginacao : public TComponent {
public:
    explicit TPaginacao(TComponent* AOwner);
    const char* ClassName() const noexcept override { return "TPaginacao"; }

    // ---- attached objects
    TUniQuery* Query = nullptr;
    void SetLbRegistros(TLabel* Value) { LbRegistros = Value; }
    void SetLbPagina(TLabel* Value) { LbPagina = Value; }
    void SetEdtPesquisa(TEdit* Value);
    void SetCbLimit(TComboBox* Value);
    void SetCbCampoPesquisa(TComboBox* Value);
    void SetCbOperadorPesquisa(TComboBox* Value);
    // Button i (1..5).
    void SetBtnPg(int I, TPngSpeedButton* Value);

    // ---- state and settings
    std::string SqlOriginal;
    int PaginaAtual = 0;
    int TotalRegistros = 0;
    int PaginaTotal = 0;
    int RegistroFinal = 0;
    int RegistroInicial = 0;
    std::string FundoEdtPesquisa;
    std::string TextoPesquisar;
    std::string CampoPesquisar = paginacao::kTodos;
    std::string OperadorPesquisa;
    std::string CampoOrdenacao;
    std::string TextoTotalRegistros;
    std::string TextoTotalPagina;
    std::string TextoCampoOrdenado;
    std::string CampoPesquisaPadrao;
    std::string OperadorPadrao;
    std::string OrdenacaoPadrao;
    int ItensPorPaginaDefault = 0;
    std::function<void()> PreencherParametros;
    std::function<void()> DepoisAbrirLista;

    int GetItensPorPagina() const;

    // ---- operations
    void AbrirLista();
    void AdicionaPesquisa();
    void Ir_Primeira();
    void Ir_Anterior();
    void Ir_Proxima();
    void Ir_Ultima();
    void ClickBotao(TPngSpeedButton* Botao);
    void ChangeCbLimit();
    void ChangeCbCampoPesquisa();
    void ChangeCBOperador();
    void RestoreSqlQuery();
    bool SetCueBanner(TEdit* Edit, const std::string& Texto);

    // ---- the steps of AbrirLista (public for the paging bar's users)
    void MontaPesquisa();
    std::string GetWhereField(const paginacao::Campo& Campo, const std::string& Termo, int& Contador) const;
    std::string GetWhereComparacao(const std::string& Coluna, const std::string& Valor, int Contador) const;
    void ContaRegistros();
    void CalculaValoresPagina();
    void ExibeContadores();
    void CalculaBotoesPagina();
    void CarregaCamposPesquisa();
    void SetPesquisaPadrao();

    TLabel* LbRegistros = nullptr;
    TLabel* LbPagina = nullptr;
    TEdit* EdtPesquisa = nullptr;
    TComboBox* CbLimit = nullptr;
    TComboBox* CbCampoPesquisa = nullptr;
    TComboBox* CbOperadorPesquisa = nullptr;
    std::array<TPngSpeedButton*, 5> Botoes{};

private:
    // The visible fields as the list last showed them: the list is closed
    // (and its fields gone) while the search is built.
    std::vector<paginacao::Campo> FCampos;
};
