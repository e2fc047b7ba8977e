// The point-of-sale screens' data grid: sorting by a click on a column
// title (through an attached paging bar, or in memory), the sort column
// marked with an arrow and a bold title, alternate row colours, and Boolean
// columns drawn as check images that toggle on a click.
#pragma once

#include <string>

#include "gui/DBCtrls.h"

class TPaginacao;
class TDBLookupComboBoxC;

namespace dbgridc {
// The arrows appended to the sort column's title.
inline constexpr const char* kSetaAsc = " ↓";
inline constexpr const char* kSetaDesc = " ↑";
// Odd record numbers paint on this light grey.
inline constexpr TColor kCinzaClaro = 0xE9E9E9;
} // namespace dbgridc

// Handles the grid's title clicks, cell drawing and mouse-up itself first,
// then calls the user's events of the same purpose (the underscored
// members). Main thread only; database failures while sorting or applying
// reach the application's exception handling.
class TDBGridC : public TDBGrid {
public:
    explicit TDBGridC(TComponent* AOwner);
    const char* ClassName() const noexcept override { return "TDBGridC"; }

    // ---- properties
    bool _01OrdenaPorTitulo = false;
    TDrawColumnCellEvent _OnDrawColumnCell;
    TColumnNotifyEvent _03AntesdeOrdenarLista;
    TColumnNotifyEvent _04DepoisdeOrdenarLista;
    TDBLookupComboBoxC* _09DBLookupOrdenacao = nullptr;
    bool _10UsaCampoMarcador = false;
    // Comma-separated field names drawn as check images.
    std::string _11CampoMarcador;
    TMouseEvent _OnMouseUP;
    TImage* _12ImgTrue = nullptr;
    TImage* _13ImgFalse = nullptr;
    std::function<void()> _OnDepoisExecutarMarcador;
    bool _11ApplyAposMarcador = false;
    TPaginacao* _Paginacao = nullptr;

    // ---- operations
    // Sorts by the first column whose field name equals FieldName ignoring
    // case; nothing when there is none.
    void Ordenar(const std::string& FieldName);
    void Ordenar(TColumn* Column);
    // Every title back to normal style without arrows.
    void LimparTitulos();
    // The title click: sorts by the column when _01OrdenaPorTitulo is set.
    void OrdenarTitulo(TColumn* Column);
    // Cell drawing: alternate rows, the selection, check images.
    void DestacaLinha(TObject* Sender, const TRect& Rect, int DataCol, TColumn* Column, TGridDrawState State);
    // Mouse up: toggles a check field of the selected column.
    void MarcaCampoMarcador(TObject* Sender, TMouseButton Button, TShiftState Shift, int X, int Y);
};
