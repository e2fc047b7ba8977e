// Data-aware controls over Qt Widgets: the grid's model of a dataset and
// the field-bound edit controls.
#include "gui/DBCtrls.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QImage>
#include <QMenu>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QTableView>

#include <algorithm>

#include "framework/DBFields.h"
#include "gui/Application.h"
#include "gui/detail/QtGraphics.h"

using gui::gui_detail::ToQColor;

namespace {
// Binds Qt widgets to datasets through data links whose callbacks each control fills in. The grid
// reads all records into a snapshot of rows, paints from that, and turns a change of current cell
// into a move of the dataset's cursor. Edit controls show their field's text and write user
// changes back through WriteField, while the lookup combo box keeps list keys beside the shown
// texts. News travels both ways, so flags mark a control's own loading, moving or writing and stop
// the echo. Controls detach their links on destruction, because the callbacks capture the control.
QString Q(const std::string& s) {
    return QString::fromStdString(s);
}

// Qt requires the application object to exist before any widget is constructed, hence the call
// before new.
template <class W> W* NewWidget() {
    gui::EnsureWidgetApplication();
    return new W();
}

// While a control reads every row: its controls are disabled (the dataset
// tells no one of the walk) and its busy flag keeps the events that
// enabling them again raises from starting a second walk.
class Walk {
public:
    Walk(TDataSet& D, bool& Busy) : FDataSet(D), FBusy(Busy) {
        FBusy = true;
        FDataSet.DisableControls();
    }
    ~Walk() {
        // Controls are enabled while the busy flag is still set, so a reload raised by this call
        // returns at once. Clearing the flag first would let the walk start itself again. As a
        // destructor this also runs when reading a row throws.
        FDataSet.EnableControls();
        FBusy = false;
    }
    Walk(const Walk&) = delete;
    Walk& operator=(const Walk&) = delete;

private:
    TDataSet& FDataSet;
    bool& FBusy;
};

// Marks a control as writing its own value, so that the field's echo of
// the write does not come back into the control.
class Busy {
public:
    explicit Busy(bool& Flag) : FFlag(Flag) { FFlag = true; }
    ~Busy() { FFlag = false; }
    Busy(const Busy&) = delete;
    Busy& operator=(const Busy&) = delete;

private:
    bool& FFlag;
};

// Runs code called from Qt signals or painting, where an exception must not pass through Qt's
// event loop. Whatever is thrown goes to the application's handler and the caller carries on after
// the call, which lets it reset its flags.
void Guarded(TObject* Sender, const std::function<void()>& fn) {
    try {
        fn();
    } catch (...) {
        gui::HandleException(Sender, std::current_exception());
    }
}
} // namespace

// ---- field link ---------------------------------------------------------------

// A data link that hands the dataset's news to its control.
class TFieldLink : public TDataLink {
public:
    std::function<void()> OnActive;
    std::function<void()> OnData;         // the record or the whole set changed
    std::function<void(int)> OnScrolled;  // the cursor moved
    std::function<void(TField*)> OnField; // one record (or field) changed
    std::function<void()> OnUpdate;       // the dataset asks for pending edits
    std::string FieldName;

    // Looks the field up afresh at each call and gives null without a dataset, while the dataset
    // is closed or while no name is set, so no caller keeps a pointer from an earlier opening.
    TField* Field() const {
        TDataSet* ds = DataSet();
        return ds && ds->Active() && !FieldName.empty() ? ds->FindField(FieldName) : nullptr;
    }

protected:
    void ActiveChanged() override {
        if (OnActive) OnActive();
    }
    void DataSetChanged() override {
        if (OnData) OnData();
    }
    // A layout change is treated like opening when OnActive is set, since the grid must then
    // rebuild its columns and not only its rows.
    void LayoutChanged() override {
        if (OnActive)
            OnActive();
        else if (OnData)
            OnData();
    }
    // Without OnScrolled a move counts as new data, which is how the edit controls follow the
    // cursor. A control that must not react has to set an empty handler, as the lookup list does.
    void DataSetScrolled(int Distance) override {
        if (OnScrolled)
            OnScrolled(Distance);
        else if (OnData)
            OnData();
    }
    void RecordChanged(TField* F) override {
        if (OnField)
            OnField(F);
        else if (OnData)
            OnData();
    }
    void UpdateData() override {
        if (OnUpdate) OnUpdate();
    }
};

// ---- grid model ------------------------------------------------------------------

struct GridRow {
    // Texts and Values hold one entry per column, in the order the columns had when the row was
    // read.
    std::vector<QString> Texts;
    std::vector<Variant> Values;
    // CurrentRow matches this against the dataset's record number to find the row under the
    // cursor.
    int RecNo = 0;
    // Takes the dataset to this record when the user picks the row.
    TBookmark Bookmark;
};

struct GridModel : QAbstractTableModel {
    TDBGrid* Grid;
    std::vector<GridRow> Rows;
    explicit GridModel(TDBGrid* g) : Grid(g) {}
    int rowCount(const QModelIndex& p) const override {
        // A valid parent means a cell, and cells in a table have no children.
        return p.isValid() ? 0 : static_cast<int>(Rows.size());
    }
    int columnCount(const QModelIndex& p) const override { return p.isValid() ? 0 : Grid->ColumnCount(); }
    QVariant data(const QModelIndex& i, int role) const override {
        // The bounds are tested against the snapshot, because columns can be rebuilt before the
        // rows are read again; a cell with no text yet comes back empty.
        if (role != Qt::DisplayRole || i.row() >= static_cast<int>(Rows.size())) return {};
        const auto& t = Rows[i.row()].Texts;
        return i.column() < static_cast<int>(t.size()) ? QVariant(t[i.column()]) : QVariant();
    }
    QVariant headerData(int s, Qt::Orientation o, int role) const override {
        if (o != Qt::Horizontal || s >= Grid->ColumnCount()) return {};
        TColumn* c = Grid->Columns(s);
        if (role == Qt::DisplayRole) return Q(c->TitleCaption());
        if (role == Qt::FontRole) {
            QFont f(Q(c->TitleFont().Name()));
            // The height may be negative, and Qt accepts only pixel sizes above zero: -11 gives
            // 11, and 0 gives 1.
            f.setPixelSize(std::max(1, std::abs(c->TitleFont().Height())));
            f.setBold(c->TitleFont().Style() & FontStyle(fsBold));
            return f;
        }
        return {};
    }
    void Reset(std::vector<GridRow> rows) {
        beginResetModel();
        Rows = std::move(rows);
        endResetModel();
    }
    // The column count comes straight from the grid, so a change to its column list has to stand
    // between this call and EndReset for the view to stay in step.
    void BeginReset() { beginResetModel(); }
    void EndReset() { endResetModel(); }
    void HeaderChanged() { emit headerDataChanged(Qt::Horizontal, 0, std::max(0, Grid->ColumnCount() - 1)); }
    void RowChanged(int r) { emit dataChanged(index(r, 0), index(r, std::max(0, Grid->ColumnCount() - 1))); }
};

// Paints each cell through the grid's drawing events on a canvas over an
// image of the cell, then puts the image on screen.
struct GridDelegate : QStyledItemDelegate {
    TDBGrid* Grid;
    explicit GridDelegate(TDBGrid* g) : Grid(g) {}
    void paint(QPainter* p, const QStyleOptionViewItem& o, const QModelIndex& i) const override {
        QImage img(o.rect.size(), QImage::Format_ARGB32_Premultiplied);
        img.fill(Qt::white);
        {
            gui::gui_detail::QtCanvas canvas(&img, 96);
            // DrawCell receives view coordinates while the image starts at its own corner. For a
            // cell at (100, 36), drawing at (102, 38) lands on image pixel (2, 2).
            if (QPainter* cp = canvas.Painter()) cp->translate(-o.rect.x(), -o.rect.y());
            TGridDrawState state = 0;
            if (o.state & QStyle::State_Selected) state |= gdSelected;
            if (o.state & QStyle::State_HasFocus) state |= gdFocused;
            // QRect's right and bottom are the last pixels inside, while TRect gets the edges one
            // past them: a cell at x 100, 64 wide, has right() 163 and is passed as 164.
            Grid->DrawCell(canvas, i.row(), i.column(),
                           TRect{o.rect.left(), o.rect.top(), o.rect.right() + 1, o.rect.bottom() + 1},
                           state);
            // Drawing on the image has to be finished before the image itself is painted on the
            // view.
            canvas.End();
        }
        p->drawImage(o.rect.topLeft(), img);
    }
};

struct TDBGrid::Impl {
    QTableView* View = nullptr;
    GridModel* Model = nullptr;
    TFieldLink Link;
    // Set while Reload walks the dataset; a nested Reload and cell or scroll events return while
    // it is true.
    bool Loading = false;
    // Set while the grid itself moves the current cell or the dataset's cursor, so that the one
    // does not answer the other.
    bool Moving = false;
    // Titles and widths are kept by field name, apart from the columns, so they can be set before
    // the dataset opens and survive a rebuild. Entries are only appended, and the last one for a
    // name wins.
    std::vector<std::pair<std::string, std::string>> Titles;
    std::vector<std::pair<std::string, int>> Widths;
};

TDBGrid::TDBGrid(TComponent* AOwner)
    : TWinControl(AOwner, NewWidget<QTableView>()), FImpl(std::make_unique<Impl>()) {
    auto* v = static_cast<QTableView*>(Widget());
    FImpl->View = v;
    // The view owns its model and delegate (it never takes them itself):
    // both go with the widget.
    FImpl->Model = new GridModel(this);
    FImpl->Model->setParent(v);
    v->setModel(FImpl->Model);
    auto* delegate = new GridDelegate(this);
    delegate->setParent(v);
    v->setItemDelegate(delegate);
    v->setSelectionMode(QAbstractItemView::SingleSelection);
    v->setSelectionBehavior(QAbstractItemView::SelectItems);
    v->setEditTriggers(QAbstractItemView::NoEditTriggers);
    v->verticalHeader()->setDefaultSectionSize(18);
    v->verticalHeader()->setFixedWidth(11);
    v->horizontalHeader()->setSectionsClickable(true);
    v->horizontalHeader()->setHighlightSections(false);
    // A change to the grid's title font overwrites the title font of each column, including one
    // set on a single column.
    FTitleFont.OnChange = [this](TObject*) {
        for (auto& c : FColumns)
            c->FTitleFont.Assign(&FTitleFont);
        HeaderChanged();
    };
    QObject::connect(v->horizontalHeader(), &QHeaderView::sectionClicked, v,
                     [this](int s) { TitleClick(s); });
    // Connected after setModel, because setting a model gives the view a new selection model and a
    // connection to the earlier one would hear nothing.
    QObject::connect(v->selectionModel(), &QItemSelectionModel::currentChanged, v,
                     [this](const QModelIndex& cur, const QModelIndex&) {
                         if (!cur.isValid() || FImpl->Loading || FImpl->Moving) return;
                         TDataSet* ds = DataSet();
                         if (!ds || !ds->Active() || cur.row() >= RowCount()) return;
                         // Moving sideways within the current record changes only the column, so
                         // the dataset is left alone.
                         if (cur.row() == CurrentRow()) return;
                         FImpl->Moving = true;
                         // The move comes back through OnScrolled, which returns because Moving is
                         // set. Guarded catches a failed move, so the flag is cleared on the next
                         // line in that case too.
                         Guarded(this, [&] { ds->GotoBookmark(FImpl->Model->Rows[cur.row()].Bookmark); });
                         FImpl->Moving = false;
                     });
    FImpl->Link.OnActive = [this] {
        BuildColumns();
        Reload();
    };
    FImpl->Link.OnData = [this] { Reload(); };
    FImpl->Link.OnScrolled = [this](int) {
        if (FImpl->Loading || FImpl->Moving) return;
        int r = CurrentRow();
        if (r >= 0) {
            FImpl->Moving = true;
            // Scrolling keeps the selected column and changes only the row; -1, meaning no
            // columns, becomes 0.
            int col = std::max(0, SelectedIndex());
            FImpl->View->setCurrentIndex(FImpl->Model->index(r, col));
            FImpl->Moving = false;
        }
    };
    FImpl->Link.OnField = [this](TField*) {
        TDataSet* ds = DataSet();
        if (ds && (ds->State() == dsEdit || ds->State() == dsInsert)) {
            // An unposted record: read only it, never walk away from it.
            int r = CurrentRow();
            if (r < 0) return;
            auto& row = FImpl->Model->Rows[r];
            for (int c = 0; c < ColumnCount(); ++c)
                if (TField* f = Columns(c)->Field()) {
                    row.Texts[c] = Q(f->DisplayText());
                    row.Values[c] = f->Value();
                }
            FImpl->Model->RowChanged(r);
        } else {
            // Outside edit and insert a changed record leads to a full reload, as posting may have
            // altered the number or order of records.
            Reload();
        }
    };
}

TDBGrid::~TDBGrid() {
    // Detached first, while the model and the callbacks' state still exist, so the dataset cannot
    // call into a grid that is being destroyed.
    FImpl->Link.SetDataSource(nullptr);
}

TDataSource* TDBGrid::DataSource() const {
    return FImpl->Link.DataSource();
}

void TDBGrid::SetDataSource(TDataSource* Value) {
    FImpl->Link.SetDataSource(Value);
    // Reload builds the columns too, but in edit or insert state it refreshes just the current row
    // and returns before that, so they are built here first.
    BuildColumns();
    Reload();
}

TDataSet* TDBGrid::DataSet() const {
    return FImpl->Link.DataSet();
}

// Makes one column per visible field of the open dataset, in field order, and none when it is
// closed. Rebuilding destroys the old TColumn objects, so pointers to them must not be kept across
// a change of fields.
void TDBGrid::BuildColumns() {
    TDataSet* ds = DataSet();
    std::vector<std::string> names;
    if (ds && ds->Active())
        for (int i = 0; i < ds->FieldCount(); ++i) {
            TField* f = ds->Fields()[i];
            if (f->Visible()) names.push_back(f->FieldName());
        }
    bool same = names.size() == FColumns.size();
    for (size_t i = 0; same && i < names.size(); ++i)
        same = FColumns[i]->FFieldName == names[i];
    // With the same names in the same order the columns stay, and with them the widths, captions
    // and fonts set since they were built.
    if (same) return;
    FImpl->Model->BeginReset();
    FColumns.clear();
    for (size_t i = 0; i < names.size(); ++i) {
        auto c = std::make_unique<TColumn>();
        c->FGrid = this;
        c->FIndex = static_cast<int>(i);
        c->FFieldName = names[i];
        c->FTitleFont.Assign(&FTitleFont);
        c->FTitleFont.OnChange = [this](TObject*) { HeaderChanged(); };
        TField* f = ds->FindField(names[i]);
        c->FTitleCaption = f ? f->DisplayName() : names[i];
        for (auto& [n, t] : FImpl->Titles)
            if (n == names[i]) c->FTitleCaption = t;
        FColumns.push_back(std::move(c));
    }
    FImpl->Model->EndReset();
    // Widths are applied after the reset ends, when the header has sections for the new columns.
    for (auto& c : FColumns) {
        int w = -1;
        for (auto& [n, width] : FImpl->Widths)
            if (n == c->FFieldName) w = width;
        // Without a stored width the caption decides, with a floor of 64: a caption 40 pixels wide
        // gives 56 and so 64, one of 70 gives 86.
        if (w < 0) w = std::max(64, FImpl->View->fontMetrics().horizontalAdvance(Q(c->FTitleCaption)) + 16);
        FImpl->View->setColumnWidth(c->FIndex, w);
    }
}

// Replaces the snapshot by walking the dataset from first to last record and then returning to the
// record it was on. New rows are gathered apart and handed to the model only once the walk has
// succeeded.
void TDBGrid::Reload() {
    if (FImpl->Loading) return;
    TDataSet* ds = DataSet();
    std::vector<GridRow> rows;
    if (ds && ds->Active()) {
        // Moving off a record that is being edited would disturb the pending edit, so only its row
        // is refreshed. OnField takes its own edit branch in this state and does not call back
        // here.
        if (ds->State() == dsEdit || ds->State() == dsInsert) {
            FImpl->Link.OnField(nullptr);
            return;
        }
        BuildColumns();
        try {
            Walk walk(*ds, FImpl->Loading);
            // Taken before First moves the cursor. If the bookmark is empty or no longer valid
            // after the walk, the first record becomes the current one.
            TBookmark here = ds->GetBookmark();
            ds->First();
            while (!ds->Eof()) {
                GridRow row;
                row.RecNo = ds->RecNo();
                row.Bookmark = ds->GetBookmark();
                for (auto& c : FColumns) {
                    TField* f = ds->FindField(c->FFieldName);
                    row.Texts.push_back(f ? Q(f->DisplayText()) : QString());
                    row.Values.push_back(f ? f->Value() : Null());
                }
                rows.push_back(std::move(row));
                ds->Next();
            }
            if (!here.empty() && ds->BookmarkValid(here))
                ds->GotoBookmark(here);
            else
                ds->First();
        } catch (...) {
            // The walk object is already gone here, so controls are enabled again and Loading is
            // false. The rows read last time stay on show.
            gui::HandleException(this, std::current_exception());
            return;
        }
    } else {
        BuildColumns();
    }
    // Read before the reset, which clears the view's current cell.
    int col = std::max(0, SelectedIndex());
    FImpl->Model->Reset(std::move(rows));
    int r = CurrentRow();
    if (r >= 0) {
        FImpl->Moving = true;
        // The column is limited to those that remain: column 4 in a grid now three wide becomes 2.
        FImpl->View->setCurrentIndex(FImpl->Model->index(r, std::min(col, std::max(0, ColumnCount() - 1))));
        FImpl->Moving = false;
    }
}

TColumn* TDBGrid::ColumnByFieldName(const std::string& FieldName) const {
    for (auto& c : FColumns)
        if (c->FFieldName == FieldName) return c.get();
    return nullptr;
}

void TDBGrid::SetColumnTitle(const std::string& FieldName, const std::string& Caption) {
    // Remembered even when no such column exists yet; BuildColumns applies it later. A caption set
    // directly on a TColumn is not recorded and goes with the column at the next rebuild.
    FImpl->Titles.emplace_back(FieldName, Caption);
    if (TColumn* c = ColumnByFieldName(FieldName)) c->SetTitleCaption(Caption);
}

void TDBGrid::SetColumnWidth(const std::string& FieldName, int Width) {
    FImpl->Widths.emplace_back(FieldName, Width);
    if (TColumn* c = ColumnByFieldName(FieldName)) c->SetWidth(Width);
}

int TDBGrid::SelectedIndex() const {
    QModelIndex i = FImpl->View->currentIndex();
    // Without a current cell the first column counts as selected, or -1 if there are no columns.
    return i.isValid() ? i.column() : (ColumnCount() > 0 ? 0 : -1);
}

void TDBGrid::SetSelectedIndex(int Value) {
    int r = std::max(0, CurrentRow());
    // The current cell changes without the dataset following, which matters when no row matches
    // the cursor and row 0 is used instead.
    FImpl->Moving = true;
    FImpl->View->setCurrentIndex(FImpl->Model->index(r, Value));
    FImpl->Moving = false;
}

TField* TDBGrid::SelectedField() const {
    int i = SelectedIndex();
    return i >= 0 && i < ColumnCount() ? Columns(i)->Field() : nullptr;
}

int TDBGrid::RowCount() const {
    return static_cast<int>(FImpl->Model->Rows.size());
}

std::string TDBGrid::CellText(int Row, int Col) const {
    if (Row < 0 || Row >= RowCount()) return {};
    const auto& t = FImpl->Model->Rows[Row].Texts;
    return Col >= 0 && Col < static_cast<int>(t.size()) ? t[Col].toStdString() : std::string();
}

// Gives 0 for a row outside the snapshot.
int TDBGrid::RecNoOfRow(int Row) const {
    return Row >= 0 && Row < RowCount() ? FImpl->Model->Rows[Row].RecNo : 0;
}

// Searches the snapshot for the dataset's record number, so the cost grows with the rows. The
// result is -1 when the dataset is closed or empty, or when its record is not in the snapshot,
// such as one inserted since the last reload.
int TDBGrid::CurrentRow() const {
    TDataSet* ds = DataSet();
    if (!ds || !ds->Active() || ds->IsEmpty()) return -1;
    int recNo = ds->RecNo();
    for (int r = 0; r < RowCount(); ++r)
        if (FImpl->Model->Rows[r].RecNo == recNo) return r;
    return -1;
}

TCanvas& TDBGrid::Canvas() {
    if (!FCanvas) throw Exception("The grid's canvas exists only while a cell is drawn");
    return *FCanvas;
}

void TDBGrid::DefaultDrawColumnCell(const TRect& Rect, int DataCol, TColumn* Column, TGridDrawState) {
    TCanvas& c = Canvas();
    // Text drawn on an opaque background gets the cell's own colour; the
    // painter takes the mode when the rectangle is filled.
    c.SetBkMode(bkTransparent);
    // The brush colour is read at this point, so a drawing handler may change brush or font first
    // and then call this method to get the text drawn in its own colours.
    c.SetBkColor(c.Brush().Color());
    c.FillRect(Rect);
    (void)DataCol;
    std::string text;
    // The row being drawn is the one whose record the canvas belongs to.
    if (Column && FImpl->Model) text = CellText(FDrawRow, Column->Index());
    c.TextRect(Rect, Rect.Left + 2, Rect.Top + 2, text);
}

// Answers from the snapshot and not from the dataset, so asking for another row never moves the
// cursor. Outside the rows or columns the value is Null.
Variant TDBGrid::CellValue(int Row, int Col) const {
    if (Row < 0 || Row >= RowCount()) return Null();
    const auto& v = FImpl->Model->Rows[Row].Values;
    return Col >= 0 && Col < static_cast<int>(v.size()) ? v[Col] : Null();
}

// Opens the time in which Canvas() may be used and sets default font and colours before the
// handler runs, so the handler need only change what differs. The row is kept in FDrawRow because
// the event itself does not pass it.
void TDBGrid::DrawCell(TCanvas& C, int Row, int Col, const TRect& Rect, TGridDrawState State) {
    FCanvas = &C;
    FDrawRow = Row;
    C.Font().Assign(&Font());
    bool selected = State & gdSelected;
    C.Brush().SetColor(selected ? clHighlight : clWindow);
    C.Font().SetColor(selected ? clHighlightText : clWindowText);
    TColumn* column = Col >= 0 && Col < ColumnCount() ? Columns(Col) : nullptr;
    Guarded(this, [&] {
        if (OnDrawColumnCell)
            OnDrawColumnCell(this, Rect, Col, column, State);
        else
            DefaultDrawColumnCell(Rect, Col, column, State);
    });
    // Reached even if the handler throws, as Guarded takes the exception; afterwards Canvas()
    // refuses again.
    FCanvas = nullptr;
    FDrawRow = -1;
}

void TDBGrid::PaintCell(int Row, int Col, TCanvas& Target) {
    int w = FImpl->View->columnWidth(Col);
    int h = FImpl->View->rowHeight(Row);
    TGridDrawState state = 0;
    QModelIndex cur = FImpl->View->currentIndex();
    if (cur.isValid() && cur.row() == Row && cur.column() == Col) state |= gdSelected | gdFocused;
    // Draws at the target's origin, not at the cell's place in the view. A cell with no width or
    // height, such as a hidden one, is drawn 64 by 18.
    DrawCell(Target, Row, Col, TRect{0, 0, w > 0 ? w : 64, h > 0 ? h : 18}, state);
}

void TDBGrid::TitleClick(int Col) {
    if (Col < 0 || Col >= ColumnCount()) return;
    Guarded(this, [&] {
        if (OnTitleClick) OnTitleClick(Columns(Col));
    });
}

void TDBGrid::HeaderChanged() {
    FImpl->Model->HeaderChanged();
}

// Resolved by name at each call, so a column stays usable when the dataset is closed and opened
// again; while it is closed the result is null.
TField* TColumn::Field() const {
    TDataSet* ds = FGrid ? FGrid->DataSet() : nullptr;
    return ds && ds->Active() ? ds->FindField(FFieldName) : nullptr;
}

void TColumn::SetTitleCaption(const std::string& Value) {
    FTitleCaption = Value;
    if (FGrid) FGrid->HeaderChanged();
}

int TColumn::Width() const {
    return FGrid ? FGrid->FImpl->View->columnWidth(FIndex) : 0;
}

void TColumn::SetWidth(int Value) {
    if (FGrid) FGrid->FImpl->View->setColumnWidth(FIndex, Value);
}

// ---- field-bound controls ----------------------------------------------------------

namespace {

// Writes a control's value into its field, putting the dataset in edit
// state first when its data source allows.
void WriteField(TFieldLink& Link, const std::function<void(TField*)>& Write) {
    // Without a field the change is dropped. Otherwise the dataset must already be editing or
    // inserting, or the link must agree to start an edit, before the write runs.
    TField* f = Link.Field();
    if (!f) return;
    TDataSet* ds = Link.DataSet();
    if (ds->State() != dsEdit && ds->State() != dsInsert && !Link.Edit()) return;
    Write(f);
}

} // namespace

template <class Base>
TDBFieldControl<Base>::TDBFieldControl(TComponent* AOwner)
    : Base(AOwner), FLink(std::make_unique<TFieldLink>()) {}

template <class Base> TDBFieldControl<Base>::~TDBFieldControl() {
    FLink->SetDataSource(nullptr);
}

template <class Base> void TDBFieldControl<Base>::SetDataSource(TDataSource* Value) {
    FLink->SetDataSource(Value);
    // Called directly, so the derived constructor must have set OnData; an empty std::function
    // would throw here.
    FLink->OnData();
}

template <class Base> void TDBFieldControl<Base>::SetDataField(const std::string& Value) {
    FLink->FieldName = Value;
    FLink->OnData();
}

template <class Base> TField* TDBFieldControl<Base>::Field() const {
    return FLink->Field();
}

// The template's members are defined in this source file, so each base control needs its own
// instantiation here or its users will not link.
template class TDBFieldControl<TCheckBox>;
template class TDBFieldControl<TEdit>;
template class TDBFieldControl<TComboBox>;

namespace {

// Shows the field's text in an edit or combo box and writes what is typed
// back through `write`. The field echoing the control's own write leaves the
// text as typed.
template <class Control>
void BindText(Control& c, TFieldLink& link, bool& updating,
              std::function<void(TField*, const std::string&)> write) {
    // The lambdas hold references to the control, its link and its flag, so all three must live as
    // long as the callbacks do.
    auto show = [&c, &link, &updating] {
        if (updating) return;
        Busy busy(updating);
        TField* f = link.Field();
        c.SetText(f ? f->DisplayText() : std::string());
    };
    link.OnActive = show;
    link.OnData = show;
    link.OnField = [show, &link](TField* f) {
        // A null field means the whole record changed; news of another field is ignored.
        if (!f || f == link.Field()) show();
    };
    c.OnChange = [&c, &link, &updating, write = std::move(write)](TObject*) {
        if (updating) return;
        const std::string t = c.Text();
        // Starting an edit and writing both raise field news. With the flag set, show returns, so
        // half-typed text is not replaced by its formatted form, and the flag falls even if the
        // write throws.
        Busy busy(updating);
        WriteField(link, [&](TField* f) { write(f, t); });
    };
}

} // namespace

TDBCheckBox::TDBCheckBox(TComponent* AOwner) : TDBFieldControl(AOwner) {
    auto show = [this] {
        if (FUpdating) return;
        Busy busy(FUpdating);
        TField* f = FLink->Field();
        // A null or absent field shows as unchecked.
        SetChecked(f && !f->IsNull() && f->AsBoolean());
        SetEnabled(FLink->Active());
    };
    FLink->OnActive = show;
    FLink->OnData = show;
    FLink->OnField = [show](TField*) { show(); };
    OnChange = [this](TObject*) {
        if (FUpdating) return;
        bool v = Checked();
        Busy busy(FUpdating);
        WriteField(*FLink, [v](TField* f) { f->SetAsBoolean(v); });
    };
}

TDBEdit::TDBEdit(TComponent* AOwner) : TDBFieldControl(AOwner) {
    BindText(*this, *FLink, FUpdating, [](TField* f, const std::string& t) {
        // An emptied edit box makes the field null instead of storing an empty string; the combo
        // box below passes empty text on as a string.
        if (t.empty())
            f->Clear();
        else
            f->SetAsString(t);
    });
}

TDBComboBox::TDBComboBox(TComponent* AOwner) : TDBFieldControl(AOwner) {
    BindText(*this, *FLink, FUpdating, [](TField* f, const std::string& t) { f->SetAsString(t); });
}

// ---- lookup combo box -------------------------------------------------------------------

namespace {
struct ContextMenuFilter : QObject {
    // A function rather than a pointer, so a menu assigned after the filter was installed is found
    // at the next event.
    std::function<TPopupMenu*()> Menu;
    TComponent* Owner;
    ContextMenuFilter(QObject* parent, TComponent* o, std::function<TPopupMenu*()> m)
        : QObject(parent), Menu(std::move(m)), Owner(o) {}
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() != QEvent::ContextMenu) return false;
        TPopupMenu* m = Menu();
        // Returning false leaves the event to the widget's own handling; true, further down,
        // consumes it once the menu has been shown.
        if (!m || !m->AutoPopup()) return false;
        m->SetPopupComponent(Owner);
        QPoint p = static_cast<QContextMenuEvent*>(e)->globalPos();
        m->Popup(p.x(), p.y());
        return true;
    }
};
} // namespace

TDBLookupComboBox::TDBLookupComboBox(TComponent* AOwner)
    : TComboBox(AOwner, csDropDownList), FLink(std::make_unique<TFieldLink>()),
      FListLink(std::make_unique<TFieldLink>()) {
    FKeyValue = Null();
    FListLink->OnActive = [this] { ReloadList(); };
    FListLink->OnData = [this] { ReloadList(); };
    // Deliberately empty: unset, the link would treat each move of the list's cursor as new data
    // and read the whole list again.
    FListLink->OnScrolled = [](int) {};
    FListLink->OnField = [this](TField*) { ReloadList(); };
    auto show = [this] {
        TField* f = FLink->Field();
        // Without a bound field the key stays as it is, so the control also works alone through
        // SetKeyValue.
        if (!f) return;
        Variant v = f->Value();
        // Nulls are settled first so that VarCompare sees two real values. Null against null is no
        // change, null against 5 is one, and 5 against 5 is none.
        if (VarIsNull(v) ? !VarIsNull(FKeyValue) : (VarIsNull(FKeyValue) || VarCompare(v, FKeyValue) != 0)) {
            FKeyValue = v;
            ShowKey();
            KeyValueChanged();
        }
    };
    FLink->OnActive = show;
    FLink->OnData = show;
    FLink->OnField = [show](TField*) { show(); };
    OnChange = [this](TObject*) {
        if (FUpdating) return;
        int i = ItemIndex();
        // No selection gives index -1 and so a Null key.
        Variant v = i >= 0 && i < static_cast<int>(FKeys.size()) ? FKeys[i] : Null();
        // Stored before the field is written, so an echo carrying the same value finds no
        // difference in show and does not announce the change again.
        FKeyValue = v;
        WriteField(*FLink, [&v](TField* f) { f->SetValue(v); });
        KeyValueChanged();
    };
    Widget()->installEventFilter(new ContextMenuFilter(Widget(), this, [this] { return FPopupMenu; }));
}

TDBLookupComboBox::~TDBLookupComboBox() {
    FLink->SetDataSource(nullptr);
    FListLink->SetDataSource(nullptr);
}

void TDBLookupComboBox::SetListSource(TDataSource* Value) {
    FListLink->SetDataSource(Value);
    ReloadList();
}

void TDBLookupComboBox::SetKeyField(const std::string& Value) {
    FKeyField = Value;
    ReloadList();
}

void TDBLookupComboBox::SetListField(const std::string& Value) {
    FListField = Value;
    ReloadList();
}

void TDBLookupComboBox::SetDataSource(TDataSource* Value) {
    FLink->SetDataSource(Value);
}

TDataSource* TDBLookupComboBox::DataSource() const {
    return FLink->DataSource();
}

void TDBLookupComboBox::SetDataField(const std::string& Value) {
    FLink->FieldName = Value;
}

TField* TDBLookupComboBox::Field() const {
    return FLink->Field();
}

// Sets the key without writing it to the field, and announces it even when the value is the same
// as before.
void TDBLookupComboBox::SetKeyValue(const Variant& Value) {
    FKeyValue = Value;
    ShowKey();
    KeyValueChanged();
}

void TDBLookupComboBox::SetPopupMenu(TPopupMenu* Value) {
    FPopupMenu = Value;
}

void TDBLookupComboBox::KeyValueChanged() {}

// Rebuilds FKeys and the shown texts side by side, so entry i of the one belongs to entry i of the
// other. With no open dataset, key field or matching fields, or outside browse state, both end up
// empty.
void TDBLookupComboBox::ReloadList() {
    // Walking the list raises the list's own change events again.
    if (FLoadingList) return;
    TDataSet* ds = FListLink->DataSet();
    std::vector<std::string> texts;
    FKeys.clear();
    if (ds && ds->Active() && !FKeyField.empty()) {
        TField* key = ds->FindField(FKeyField);
        // Without a list field the key itself is shown.
        TField* text = ds->FindField(FListField.empty() ? FKeyField : FListField);
        if (key && text && ds->State() == dsBrowse) {
            Walk walk(*ds, FLoadingList);
            TBookmark here = ds->GetBookmark();
            ds->First();
            while (!ds->Eof()) {
                FKeys.push_back(key->Value());
                texts.push_back(text->DisplayText());
                ds->Next();
            }
            if (!here.empty() && ds->BookmarkValid(here)) ds->GotoBookmark(here);
        }
    }
    // Replacing the items can raise OnChange, which would take it for a choice by the user and
    // write to the field.
    FUpdating = true;
    SetItems(texts);
    FUpdating = false;
    // The items are new, so the stored key is looked up again; it survives a time when the list
    // lacks it.
    ShowKey();
}

// Selects the first entry whose key equals FKeyValue: keys 10, 20, 30 with value 20 give index 1.
// A null or unlisted key gives -1, and null keys in the list never match.
void TDBLookupComboBox::ShowKey() {
    int found = -1;
    if (!VarIsNull(FKeyValue))
        for (size_t i = 0; i < FKeys.size(); ++i)
            if (!VarIsNull(FKeys[i]) && VarCompare(FKeys[i], FKeyValue) == 0) {
                found = static_cast<int>(i);
                break;
            }
    FUpdating = true;
    SetItemIndex(found);
    FUpdating = false;
}
