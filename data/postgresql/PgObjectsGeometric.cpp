// Geometric values: points, point lists (segments, boxes, paths,
// polygons), circles and lines, with the server's text forms.
#include "data/postgresql/PgObjectsUni.h"

#include "data/postgresql/PgTypes.h"
#include "data/postgresql/detail/PgValueTexts.h"
#include "framework/FormatSettings.h"
#include "framework/NumberFormat.h"
#include "framework/Text.h"
#include "platform/Exception.h"

#include <charconv>
#include <cmath>
#include <string>

namespace txt = postgresql_detail::pgvaluetext;

namespace {

TFormatSettings PointSettings() {
    TFormatSettings settings = FormatSettings();
    settings.DecimalSeparator = '.';
    settings.ThousandSeparator = ',';
    return settings;
}

// The general form of 15 significant digits, as the server's older texts;
// a coordinate that needs more digits to come back as the same double is
// written in full (shortest exact form), so an edit never moves a point.
std::string CoordinateText(double Value) {
    if (Value == 0 && std::signbit(Value)) return "-0"; // as the server keeps it
    const std::string general = FloatToStr(Value, PointSettings());
    double back = 0;
    if (TryStrToFloat(general, back, PointSettings()) && back == Value) return general;
    char buf[40];
    const auto result = std::to_chars(buf, buf + sizeof buf, Value);
    return std::string(buf, result.ptr);
}

double Coordinate(const std::string& Text) {
    return StrToFloat(Trim(Text), PointSettings());
}

} // namespace

// ---- point -------------------------------------------------------------------------------------

void TPgPoint::SetX(double Value) {
    FX = Value;
    FIsNull = false;
}

void TPgPoint::SetY(double Value) {
    FY = Value;
    FIsNull = false;
}

std::string TPgPoint::GetAsString() const {
    return "(" + CoordinateText(FX) + "," + CoordinateText(FY) + ")";
}

void TPgPoint::SetAsString(const std::string& Value) {
    TPgSharedObject::SetAsString(Value);
    std::string text = Trim(Value);
    if (text.empty()) throw EConvertError(txt::InvalidPoint);
    if (text.front() == '(') {
        if (text.back() != ')') throw EConvertError(txt::InvalidPoint);
        text = text.substr(1, text.size() - 2);
    }
    const size_t comma = text.find(',');
    if (comma == std::string::npos) throw EConvertError(txt::InvalidPoint);
    FX = Coordinate(text.substr(0, comma));
    FY = Coordinate(text.substr(comma + 1));
}

void TPgPoint::Assign(const TPgSharedObject& Source) {
    const auto* point = dynamic_cast<const TPgPoint*>(&Source);
    if (!point) return;
    FIsNull = point->FIsNull;
    FX = point->FX;
    FY = point->FY;
}

// ---- point lists -------------------------------------------------------------------------------

TPgPointsArray::~TPgPointsArray() {
    for (TPgPoint* p : FPoints)
        p->Free();
}

bool TPgPointsArray::GetIsNull() const {
    for (const TPgPoint* p : FPoints)
        if (!p->IsNull()) return false;
    return true;
}

TPgPoint* TPgPointsArray::GetPoint(int Index) const {
    if (Index < 0 || Index >= GetCount())
        throw EListError("List index out of bounds (" + std::to_string(Index) + ")");
    return FPoints[size_t(Index)];
}

void TPgPointsArray::SetCount(int Value) {
    // A segment or a box with another number of points would leave its
    // accessors a point to read that is not there.
    if (FixedCount() > 0 && Value != FixedCount())
        throw EConvertError(Format(txt::FixedPointCount, {ClassName(), FixedCount(), Value}));
    if (Value < 0) Value = 0;
    while (static_cast<int>(FPoints.size()) > Value) {
        FPoints.back()->Free();
        FPoints.pop_back();
    }
    while (static_cast<int>(FPoints.size()) < Value)
        FPoints.push_back(new TPgPoint());
}

std::string TPgPointsArray::GetAsString() const {
    std::string text = GetIsClosed() ? "(" : "[";
    for (size_t i = 0; i < FPoints.size(); ++i) {
        if (i > 0) text += ',';
        text += FPoints[i]->GetAsString();
    }
    return text + (GetIsClosed() ? ")" : "]");
}

void TPgPointsArray::SetAsString(const std::string& Value) {
    std::string text = Trim(Value);
    bool closed = true;
    if (!text.empty() && text.front() == '[') {
        if (text.back() != ']') throw EConvertError(txt::InvalidGeometric);
        text = text.substr(1, text.size() - 2);
        closed = false;
    }
    int commas = 0;
    for (char c : text)
        if (c == ',') ++commas;
    const int count = (commas + 1) / 2;
    // A segment or a box is two points: a text with another number of them
    // would leave a point to be read that is not there.
    if (FixedCount() > 0 && count != FixedCount()) throw EConvertError(txt::InvalidGeometric);
    // One pass: "(" starts a coordinate, "," or ")" ends one that is not
    // empty; X and Y fill the points in turn. The coordinates are read
    // first, so that a text that fails leaves the value as it was.
    std::vector<double> coordinates;
    size_t start = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '(') {
            start = i + 1;
        } else if (c == ',' || c == ')') {
            const std::string part = Trim(text.substr(start, i - start));
            if (part.empty() || coordinates.size() >= size_t(2 * count)) continue;
            coordinates.push_back(Coordinate(part));
            start = i + 1;
        }
    }
    TPgSharedObject::SetAsString(Value);
    SetIsClosed(closed);
    SetCount(count);
    for (TPgPoint* p : FPoints)
        p->SetIsNull(true);
    for (size_t k = 0; k < coordinates.size(); ++k) {
        TPgPoint* p = FPoints[k / 2];
        if (k % 2 == 0)
            p->SetX(coordinates[k]);
        else
            p->SetY(coordinates[k]);
    }
}

void TPgPointsArray::Assign(const TPgSharedObject& Source) {
    const auto* list = dynamic_cast<const TPgPointsArray*>(&Source);
    if (!list) return;
    // A segment or a box keeps its two points: a list of another length
    // would leave one to be read that is not there.
    if (FixedCount() > 0 && list->GetCount() != FixedCount())
        throw EConvertError(Format(txt::FixedPointCount, {ClassName(), FixedCount(), list->GetCount()}));
    SetCount(list->GetCount());
    for (int i = 0; i < GetCount(); ++i)
        GetPoint(i)->Assign(*list->GetPoint(i));
    SetIsClosed(list->GetIsClosed());
    FIsNull = list->FIsNull;
}

// ---- circle ------------------------------------------------------------------------------------

TPgCircle::TPgCircle() : FCenter(new TPgPoint()) {}

TPgCircle::~TPgCircle() {
    FCenter->Free();
}

bool TPgCircle::GetIsNull() const {
    return FIsNull || FCenter->IsNull();
}

void TPgCircle::SetRadius(double Value) {
    FRadius = Value;
    FIsNull = false;
}

std::string TPgCircle::GetAsString() const {
    return "<" + FCenter->GetAsString() + "," + CoordinateText(FRadius) + ">";
}

void TPgCircle::SetAsString(const std::string& Value) {
    TPgSharedObject::SetAsString(Value);
    bool started = false;
    size_t start = 0;
    int closings = 0;
    for (size_t i = 0; i < Value.size(); ++i) {
        const char c = Value[i];
        if (c == '(' || c == '<') {
            started = true;
            start = i + 1;
        } else if (c == ',') {
            if (started) FCenter->SetX(Coordinate(Value.substr(start, i - start)));
            started = true;
            start = i + 1;
        } else if (c == '>' || c == ')') {
            if (started) {
                const double v = Coordinate(Value.substr(start, i - start));
                if (closings++ == 0)
                    FCenter->SetY(v);
                else
                    FRadius = v;
            }
            started = false;
        }
    }
}

void TPgCircle::Assign(const TPgSharedObject& Source) {
    const auto* circle = dynamic_cast<const TPgCircle*>(&Source);
    if (!circle) return;
    FCenter->Assign(*circle->FCenter);
    FRadius = circle->FRadius;
    FIsNull = circle->FIsNull;
}

// ---- line --------------------------------------------------------------------------------------

void TPgLine::SetA(double Value) {
    FA = Value;
    FIsNull = false;
}

void TPgLine::SetB(double Value) {
    FB = Value;
    FIsNull = false;
}

void TPgLine::SetC(double Value) {
    FC = Value;
    FIsNull = false;
}

std::string TPgLine::GetAsString() const {
    return "{" + CoordinateText(FA) + "," + CoordinateText(FB) + "," + CoordinateText(FC) + "}";
}

void TPgLine::SetAsString(const std::string& Value) {
    TPgSharedObject::SetAsString(Value);
    bool started = false;
    size_t start = 0;
    int ends = 0;
    for (size_t i = 0; i < Value.size(); ++i) {
        const char c = Value[i];
        if (c == '{') {
            started = true;
            start = i + 1;
        } else if (c == ',' || c == '}') {
            if (started) {
                const double v = Coordinate(Value.substr(start, i - start));
                if (ends == 0)
                    FA = v;
                else if (ends == 1)
                    FB = v;
                else if (ends == 2)
                    FC = v;
            }
            ++ends;
            started = true;
            start = i + 1;
        }
    }
}

void TPgLine::Assign(const TPgSharedObject& Source) {
    const auto* line = dynamic_cast<const TPgLine*>(&Source);
    if (!line) return;
    FA = line->FA;
    FB = line->FB;
    FC = line->FC;
    FIsNull = line->FIsNull;
}

TPgGeometric* NewPgGeometric(int DataType) {
    switch (DataType) {
    case dtPgPoint:
        return new TPgPoint();
    case dtPgLSeg:
        return new TPgLSeg();
    case dtPgBox:
        return new TPgBox();
    case dtPgPath:
        return new TPgPath();
    case dtPgPolygon:
        return new TPgPolygon();
    case dtPgCircle:
        return new TPgCircle();
    case dtPgLine:
        return new TPgLine();
    default:
        return nullptr;
    }
}
