// The point-of-sale data grid (see DBGridC.h).
#include "app/DBGridC.h"

#include "app/DBLookupComboBoxC.h"
#include "app/Paginacao.h"
#include "data/access/DADataSet.h"
#include "data/storage/MemDS.h"
#include "framework/DBFields.h"
#include "framework/Text.h"
#include "gui/Controls.h"

namespace {

// Sorts, paints and toggles the grid's columns. The constructor routes the grid's title click,
// cell drawing and mouse-up to methods that do the built-in work and then call the user's
// underscored events. Sorting goes through the paging bar if one is attached, otherwise through
// the in-memory dataset's index, and the current order string decides the next direction. The
// arrow is part of the title text, so it is stripped from the titles before a new one is added.
// Drawing and clicking share one comma-separated list of marker fields.
std::string SemSetas(std::string s) {
    for (const char* seta : {dbgridc::kSetaAsc, dbgridc::kSetaDesc}) {
        std::string a = seta;
        for (size_t p; (p = s.find(a)) != std::string::npos;)
            s.erase(p, a.size());
    }
    return s;
}

// Splits without trimming or dropping empty parts: "A,B" gives "A" and "B", "A, B" gives "A" and "
// B", and an empty string gives one empty part. The callers compare names exactly, so a space
// after a comma or a difference in case keeps a field from matching.
std::vector<std::string> Divide(const std::string& lista) {
    std::vector<std::string> r;
    size_t start = 0;
    for (;;) {
        size_t p = lista.find(',', start);
        r.push_back(lista.substr(start, p == std::string::npos ? std::string::npos : p - start));
        if (p == std::string::npos) break;
        start = p + 1;
    }
    return r;
}

// Changes only the bold bit, so other styles such as underline survive.
void SetBold(TFont& f, bool bold) {
    f.SetStyle(bold ? TFontStyles(f.Style() | FontStyle(fsBold))
                    : TFontStyles(f.Style() & ~FontStyle(fsBold)));
}

} // namespace

TDBGridC::TDBGridC(TComponent* AOwner) : TDBGrid(AOwner) {
    OnTitleClick = [this](TColumn* c) { OrdenarTitulo(c); };
    OnDrawColumnCell = [this](TObject* s, const TRect& r, int dc, TColumn* c, TGridDrawState st) {
        DestacaLinha(s, r, dc, c, st);
    };
    OnMouseUp = [this](TObject* s, TMouseButton b, TShiftState sh, int x, int y) {
        MarcaCampoMarcador(s, b, sh, x, y);
    };
}

void TDBGridC::Ordenar(const std::string& FieldName) {
    for (int i = 0; i < ColumnCount(); ++i)
        if (SameText(Columns(i)->FieldName(), FieldName)) {
            // Resolves to the TColumn overload, which does the sorting.
            Ordenar(Columns(i));
            return;
        }
}

void TDBGridC::LimparTitulos() {
    for (int i = 0; i < ColumnCount(); ++i) {
        TColumn* c = Columns(i);
        SetBold(c->TitleFont(), false);
        c->SetTitleCaption(SemSetas(c->TitleCaption()));
    }
}

void TDBGridC::OrdenarTitulo(TColumn* Column) {
    if (_01OrdenaPorTitulo && Column) Ordenar(Column);
}

void TDBGridC::Ordenar(TColumn* Column) {
    if (_03AntesdeOrdenarLista) _03AntesdeOrdenarLista(Column);
    // Must run before the title is read: otherwise titulo would still carry the old arrow and a
    // second one would be appended.
    LimparTitulos();
    std::string titulo = Column->TitleCaption();
    std::string novoTitulo;
    // The field's origin is its column in the statement: the field name.
    const std::string campo = Column->FieldName();
    if (_Paginacao) {
        std::string ordem;
        // Only an exact ascending match turns to descending. For a field NOME the clicks give
        // "NOME ASC", "NOME DESC", then "NOME ASC" again, and a click on another column starts at
        // ascending.
        if (_Paginacao->CampoOrdenacao != campo + " ASC") {
            ordem = campo + " ASC";
            novoTitulo = titulo + dbgridc::kSetaAsc;
        } else {
            ordem = campo + " DESC";
            novoTitulo = titulo + dbgridc::kSetaDesc;
        }
        Column->SetTitleCaption(novoTitulo);
        _Paginacao->TextoCampoOrdenado = novoTitulo;
        _Paginacao->CampoOrdenacao = ordem;
        // The order and the page are both set before AbrirLista, so the list opens at the start of
        // the new order instead of at a page number that belonged to the old one.
        _Paginacao->PaginaAtual = 1;
        _Paginacao->AbrirLista();
    } else if (auto* q = dynamic_cast<TMemDataSet*>(DataSet())) {
        std::string ordem;
        // The same toggle as in the paging branch, with the dataset's own index string as the
        // memory of the last direction.
        if (q->IndexFieldNames() != campo + " ASC") {
            ordem = campo + " ASC";
            novoTitulo = titulo + dbgridc::kSetaAsc;
        } else {
            ordem = campo + " DESC";
            novoTitulo = titulo + dbgridc::kSetaDesc;
        }
        Column->SetTitleCaption(novoTitulo);
        SetBold(Column->TitleFont(), true);
        q->SetIndexFieldNames(ordem);
    }
    // The column may have been made again by the reopening: find it by title.
    for (int i = 0; i < ColumnCount(); ++i)
        if (Columns(i)->TitleCaption() == novoTitulo) {
            SetBold(Columns(i)->TitleFont(), true);
            break;
        }
    if (_09DBLookupOrdenacao) _09DBLookupOrdenacao->SetKeyValue(Variant(0));
    if (_04DepoisdeOrdenarLista) _04DepoisdeOrdenarLista(Column);
}

void TDBGridC::DestacaLinha(TObject* Sender, const TRect& Rect, int DataCol, TColumn* Column,
                            TGridDrawState State) {
    TCanvas& c = Canvas();
    if (State & gdSelected) {
        c.Font().SetColor(clWhite);
        c.Brush().SetColor(clMenuHighlight);
        // The colours have to be set before the fill and before the default drawing below, which
        // work on this same canvas.
        c.FillRect(Rect);
    } else if (RecNoOfRow(DrawRow()) % 2 == 1) {
        c.Font().SetColor(clBlack);
        c.Brush().SetColor(dbgridc::kCinzaClaro);
    } else {
        c.Font().SetColor(clBlack);
        c.Brush().SetColor(clWhite);
    }
    DefaultDrawColumnCell(Rect, DataCol, Column, State);
    if (_10UsaCampoMarcador && !_11CampoMarcador.empty() && _12ImgTrue && _13ImgFalse && Column) {
        for (const std::string& nome : Divide(_11CampoMarcador)) {
            if (nome != Column->FieldName()) continue;
            // Wipes what the default drawing left in the cell, so that the image does not lie over
            // the field's text.
            c.FillRect(Rect);
            Variant v = CellValue(DrawRow(), Column->Index());
            // A null value is shown as unchecked.
            bool verdade = !VarIsNull(v) && v.AsBoolean();
            TPicture& img = verdade ? _12ImgTrue->Picture() : _13ImgFalse->Picture();
            // Centres by the width of the true image for both states, so they share one left edge:
            // a cell 100 wide with an image 16 wide gives 42. An image wider than the cell starts
            // at its left edge.
            int left = (Rect.Width() - _12ImgTrue->Picture().Width()) / 2;
            if (left < 0) left = 0;
            if (img.Graphic()) c.Draw(Rect.Left + left, Rect.Top, *img.Graphic());
        }
    }
    if (_OnDrawColumnCell) _OnDrawColumnCell(Sender, Rect, DataCol, Column, State);
}

void TDBGridC::MarcaCampoMarcador(TObject* Sender, TMouseButton Button, TShiftState Shift, int X, int Y) {
    TDataSet* ds = DataSet();
    if (Button == mbLeft && _10UsaCampoMarcador && !_11CampoMarcador.empty() && ds && ds->Active()) {
        TField* selecionado = SelectedField();
        for (const std::string& nome : Divide(_11CampoMarcador)) {
            if (!selecionado || nome != selecionado->FieldName()) continue;
            // A field can be written only while its dataset is editing or inserting; calling Edit
            // in either state is avoided so that an insert in progress goes on.
            if (ds->State() != dsEdit && ds->State() != dsInsert) ds->Edit();
            TField* f = ds->FieldByName(nome);
            // Null counts as false, so the first click on an empty field sets it to true.
            f->SetAsBoolean(!(f->IsNull() ? false : f->AsBoolean()));
        }
        if (_11ApplyAposMarcador)
            if (auto* q = dynamic_cast<TCustomDADataSet*>(ds)) q->ApplyUpdates();
        if (_OnDepoisExecutarMarcador) _OnDepoisExecutarMarcador();
    }
    // Runs for every button, also when the marker handling above was skipped.
    if (_OnMouseUP) _OnMouseUP(Sender, Button, Shift, X, Y);
}
