// Data-aware controls: the grid that shows a live TDataSet through a data
// source and follows its cursor (TDBGrid with its TColumn list), and the
// controls that edit one field of the current record (TDBCheckBox,
// TDBEdit, TDBComboBox) or choose a key from a list (TDBLookupComboBox).
//
// How the grid sees the dataset: it reads every row into its view when the
// dataset opens, closes, is refreshed, sorted or changes a record, walking
// it once with controls disabled and coming back to the current record
// (AfterScroll handlers therefore see that walk); a scroll only moves the
// selection. While the dataset edits or inserts, only the current row is
// read again, so an unposted record is never posted by the walk. Choosing a
// row moves the dataset to it.
//
// Threads: main thread only. Failures of event handlers go to the
// application's exception handling (gui/Application.h).
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "framework/DB.h"
#include "framework/Variant.h"
#include "gui/Controls.h"

class TDBGrid;

// A column of a grid: the field it shows, its title and its width.
class TColumn : public TObject {
public:
    const char* ClassName() const noexcept override { return "TColumn"; }
    TDBGrid* Grid() const { return FGrid; }
    int Index() const { return FIndex; }
    const std::string& FieldName() const { return FFieldName; }
    // The column's field in the grid's dataset (nullptr when closed).
    TField* Field() const;
    std::string TitleCaption() const { return FTitleCaption; }
    void SetTitleCaption(const std::string& Value);
    // Title font; style changes show at once.
    TFont& TitleFont() { return FTitleFont; }
    int Width() const;
    void SetWidth(int Value);

private:
    friend class TDBGrid;
    TDBGrid* FGrid = nullptr;
    int FIndex = 0;
    std::string FFieldName;
    std::string FTitleCaption;
    TFont FTitleFont;
};

// A set of TGridDrawState bits.
using TGridDrawState = unsigned;
inline constexpr TGridDrawState gdSelected = 1u << 0;
inline constexpr TGridDrawState gdFocused = 1u << 1;
inline constexpr TGridDrawState gdFixed = 1u << 2;

using TDrawColumnCellEvent = std::function<void(TObject* Sender, const TRect& Rect, int DataCol,
                                                TColumn* Column, TGridDrawState State)>;
using TColumnNotifyEvent = std::function<void(TColumn* Column)>;

class TDBGrid : public TWinControl {
public:
    explicit TDBGrid(TComponent* AOwner);
    ~TDBGrid() override;
    const char* ClassName() const noexcept override { return "TDBGrid"; }

    TDataSource* DataSource() const;
    void SetDataSource(TDataSource* Value);
    TDataSet* DataSet() const;
    bool ReadOnly() const { return FReadOnly; }
    void SetReadOnly(bool Value) { FReadOnly = Value; }
    TFont& TitleFont() { return FTitleFont; }

    // ---- columns: one per visible field, made when the dataset opens
    int ColumnCount() const { return static_cast<int>(FColumns.size()); }
    TColumn* Columns(int Index) const { return FColumns.at(Index).get(); }
    TColumn* ColumnByFieldName(const std::string& FieldName) const;
    // Columns kept across reopening: set the captions and widths once.
    void SetColumnTitle(const std::string& FieldName, const std::string& Caption);
    void SetColumnWidth(const std::string& FieldName, int Width);
    // The column of the current cell and its field.
    int SelectedIndex() const;
    void SetSelectedIndex(int Value);
    TField* SelectedField() const;

    // ---- what is shown (for the grid's users and tests)
    int RowCount() const;
    std::string CellText(int Row, int Col) const;
    // The dataset's record number of a shown row.
    int RecNoOfRow(int Row) const;
    // The value of a shown cell as read from its field (Null for none).
    Variant CellValue(int Row, int Col) const;
    // While a cell is drawn: its shown row (-1 otherwise).
    int DrawRow() const { return FDrawRow; }
    // The shown row of the dataset's current record, -1 for none.
    int CurrentRow() const;
    // Reads the rows again (done by itself on the dataset's events).
    void Reload();

    // ---- drawing: OnDrawColumnCell paints on Canvas() (valid only inside
    // it) in the grid's coordinates; DefaultDrawColumnCell fills the
    // rectangle with the brush and writes the cell's text in the font.
    TCanvas& Canvas();
    void DefaultDrawColumnCell(const TRect& Rect, int DataCol, TColumn* Column, TGridDrawState State);
    TDrawColumnCellEvent OnDrawColumnCell;
    TColumnNotifyEvent OnTitleClick;
    // A click on a column title, as the user's.
    void TitleClick(int Col);
    // Paints one cell into an image of the cell's size (tests): runs the
    // same drawing as the screen.
    void PaintCell(int Row, int Col, TCanvas& Target);

private:
    friend class TColumn;
    friend struct GridModel;
    friend struct GridDelegate;
    struct Impl;
    std::unique_ptr<Impl> FImpl;
    std::vector<std::unique_ptr<TColumn>> FColumns;
    TFont FTitleFont;
    bool FReadOnly = false;
    TCanvas* FCanvas = nullptr;
    int FDrawRow = -1;
    void DrawCell(TCanvas& Canvas, int Row, int Col, const TRect& Rect, TGridDrawState State);
    void BuildColumns();
    void HeaderChanged();
};

// The link of a data-aware control to one field of a data source.
class TFieldLink;

// What every control bound to one field has in common: the link, the data
// source and field name that steer it, and the flag that keeps the control
// from taking its own write to the field for a change from outside. Built
// for the three bases below only (explicit instantiations in the .cpp).
template <class Base> class TDBFieldControl : public Base {
public:
    explicit TDBFieldControl(TComponent* AOwner);
    ~TDBFieldControl() override;
    // Each shows the field's current value at once.
    void SetDataSource(TDataSource* Value);
    void SetDataField(const std::string& Value);
    TField* Field() const;

protected:
    std::unique_ptr<TFieldLink> FLink;
    bool FUpdating = false;
};
extern template class TDBFieldControl<TCheckBox>;
extern template class TDBFieldControl<TEdit>;
extern template class TDBFieldControl<TComboBox>;

// A check box for a Boolean field.
class TDBCheckBox : public TDBFieldControl<TCheckBox> {
public:
    explicit TDBCheckBox(TComponent* AOwner);
    const char* ClassName() const noexcept override { return "TDBCheckBox"; }
};

// An edit box for a field's text; an emptied box clears the field.
class TDBEdit : public TDBFieldControl<TEdit> {
public:
    explicit TDBEdit(TComponent* AOwner);
    const char* ClassName() const noexcept override { return "TDBEdit"; }
};

// A combo box whose text is a field's text (free text or an item).
class TDBComboBox : public TDBFieldControl<TComboBox> {
public:
    explicit TDBComboBox(TComponent* AOwner);
    const char* ClassName() const noexcept override { return "TDBComboBox"; }
};

// A drop-down list of the ListField texts of ListSource's rows whose choice
// is the KeyField value of the chosen row; bound to DataField when a data
// source is set.
class TDBLookupComboBox : public TComboBox {
public:
    explicit TDBLookupComboBox(TComponent* AOwner);
    ~TDBLookupComboBox() override;
    const char* ClassName() const noexcept override { return "TDBLookupComboBox"; }
    void SetListSource(TDataSource* Value);
    void SetKeyField(const std::string& Value);
    void SetListField(const std::string& Value);
    void SetDataSource(TDataSource* Value);
    TDataSource* DataSource() const;
    void SetDataField(const std::string& Value);
    TField* Field() const;
    // The chosen key; a value no row has shows nothing chosen.
    Variant KeyValue() const { return FKeyValue; }
    void SetKeyValue(const Variant& Value);
    // Reads the list again from ListSource.
    void ReloadList();
    // The right-click menu (nullptr for none).
    void SetPopupMenu(TPopupMenu* Value);
    TPopupMenu* PopupMenu() const { return FPopupMenu; }

protected:
    // Runs after the key value changed (by the user or by SetKeyValue).
    virtual void KeyValueChanged();

private:
    std::unique_ptr<TFieldLink> FLink;
    std::unique_ptr<TFieldLink> FListLink;
    std::string FKeyField, FListField;
    std::vector<Variant> FKeys;
    Variant FKeyValue;
    TPopupMenu* FPopupMenu = nullptr;
    bool FUpdating = false;
    bool FLoadingList = false;
    void ShowKey();
};
