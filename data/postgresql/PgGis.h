// PostGIS geometry values: coordinates, SRIDs, points of two to four
// dimensions, the collections built of them, their extended well-known text
// (EWKT) and hexadecimal extended well-known binary (EWKB) forms, and the
// value object a geometry column, parameter or row attribute holds.
//
// Every geometry object is created null and empty and owns everything it
// holds; containers keep private copies of the items given to them. Failures
// raise Exception (EConvertError for unreadable numbers) with the texts of
// detail/PgGisTexts.h; a reader that fails part-way keeps what it stored.
// Objects are not thread-safe: one thread uses a value at a time.
#pragma once

#include "data/postgresql/PgObjectsUni.h"
#include "data/postgresql/PgTypes.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// Dimension flags: bit 0 Z, bit 1 M, bit 2 an SRID follows a binary header
// (set only while a header is read).
constexpr std::uint16_t flPgGisXY = 0;
constexpr std::uint16_t flPgGisXYZ = 1;
constexpr std::uint16_t flPgGisXYM = 2;
constexpr std::uint16_t flPgGisXYZM = 3;
constexpr std::uint16_t flPgGisSXY = 4;
constexpr std::uint16_t flPgGisSXYZ = 5;
constexpr std::uint16_t flPgGisSXYM = 6;
constexpr std::uint16_t flPgGisSXYZM = 7;

// Field widths of the binary form, in hexadecimal digits.
constexpr int sizePgGisStartBinary = 2;
constexpr int sizePgGisTypeBinary = 4;
constexpr int sizePgGisFlagBinary = 4;
constexpr int sizePgGisSRIDBinary = 8;
constexpr int sizePgGisCountBinary = 8;
constexpr int sizePgGisCoordinateBinary = 16;
constexpr int sizePgGisEmptyBinary = 18;

// One ordinate of one vertex. NaN marks an empty ordinate.
class TPgGisCoordinate {
public:
    TPgGisCoordinate() = default;
    explicit TPgGisCoordinate(double Value) : FCoordinate(Value), FIsNull(false), FIsEmpty(false) {}

    bool IsNull() const { return FIsNull; }
    bool IsEmpty() const;
    double AsDouble() const;
    void SetAsDouble(double Value);
    // 15 significant digits, '.' as separator, whatever the locale.
    std::string AsString() const;
    void SetAsString(const std::string& Value);
    // The double's 16 hexadecimal digits, high byte first (WKB) or low
    // byte first (EWKB, the byte order of the binary form).
    std::string AsWKB() const;
    void SetAsWKB(const std::string& Value);
    std::string AsEWKB() const;
    void SetAsEWKB(const std::string& Value);
    void SetIsNull(bool Value);

private:
    void SetBits(const std::string& Value, bool LowFirst);
    double FCoordinate = 0;
    bool FIsNull = true;
    bool FIsEmpty = true;
};

// The spatial reference id; 0 means none, and no writer emits it.
class TPgGisSRID {
public:
    TPgGisSRID() = default;
    explicit TPgGisSRID(std::uint32_t Value) : FSRID(Value) {}

    std::uint32_t AsCardinal() const { return FSRID; }
    void SetAsCardinal(std::uint32_t Value) { FSRID = Value; }
    std::string AsString() const;
    void SetAsString(const std::string& Value);
    std::string AsWKB() const;
    void SetAsWKB(const std::string& Value);
    std::string AsEWKB() const;
    void SetAsEWKB(const std::string& Value);

private:
    std::uint32_t FSRID = 0;
};

// ---------------------------------------------------------------------------
// The abstract geometry; instantiated only as the generic value (kind 200).
// ---------------------------------------------------------------------------
class TPgGisBaseGeom {
public:
    TPgGisBaseGeom();
    virtual ~TPgGisBaseGeom();
    TPgGisBaseGeom(const TPgGisBaseGeom&) = delete;
    TPgGisBaseGeom& operator=(const TPgGisBaseGeom&) = delete;

    std::uint16_t Types() const { return FTypes; }
    std::uint16_t Flag() const { return FFlag; }
    const std::string& Command() const { return FCommand; }
    const TPgGisSRID& SRID() const { return FSRID; }
    void SetSRID(const TPgGisSRID& Value);
    bool IsNull() const { return GetIsNull(); }
    bool IsEmpty() const { return GetIsEmpty(); }
    std::string AsString() const { return GetAsString(); }
    std::string AsBinary() const { return GetAsBinary(); }

    // --- the extended text form
    virtual void SetAsString(const std::string& Value);
    virtual std::string GetAsString() const;
    virtual std::string CheckStringFormat(const std::string& Value);
    virtual void CheckStringData(const std::string& Value);
    virtual std::string GetDataAsString() const;
    // --- the hexadecimal binary form
    virtual void SetAsBinary(const std::string& Value);
    virtual std::string GetAsBinary() const;
    // Reads a whole form; returns the number of digits left unread.
    virtual int CheckBinary(std::string_view Value, bool RefuseLeftovers, bool WithCount);
    virtual void CheckBinaryType(std::string_view Value);
    virtual void CheckBinaryFlag(std::string_view Value);
    virtual void CheckBinaryCount(std::string_view Value);
    virtual int CheckBinaryData(std::string_view Value, bool RefuseLeftovers);
    virtual std::string GetBinaryType() const;
    virtual std::string GetBinaryCount() const;
    virtual std::string GetBinaryData() const;
    // --- null and empty state
    virtual void CheckIsNull() const;
    virtual void SetIsNull(bool Value);
    virtual bool GetIsNull() const;
    virtual void SetIsEmpty();
    virtual void SetIsEmpty(bool Value);
    virtual bool GetIsEmpty() const;
    // Copies keyword, kind, null and empty flags, dimension and SRID.
    virtual void Assign(const TPgGisBaseGeom& Source);

    // The text with a leading "SRID=n;" removed (trimmed).
    static std::string DeleteStringSRID(const std::string& Value);

protected:
    // Reads and stores the SRID prefix (0 without one); returns the rest.
    std::string CheckStringSRID(const std::string& Value);
    void CheckStringCommand(const std::string& Value);
    void CheckStringFlag(const std::string& Value);
    void CheckBinaryStart(std::string_view Value);
    void CheckBinarySRID(std::string_view Value);
    void CheckBinaryCommand();
    std::string GetBinaryStart() const { return "01"; }
    std::string GetBinaryFlag() const;
    std::string GetBinarySRID() const;
    // The class's own type check of the binary type field.
    void CheckOwnBinaryType(std::string_view Value, const char* Own, bool TypeError);
    virtual bool IsCollection() const { return false; }
    static void SetFlagOf(TPgGisBaseGeom& Geom, std::uint16_t Flag) { Geom.FFlag = Flag; }

    TPgGisSRID FSRID;
    bool FIsNull = true;
    bool FIsEmpty = true;
    std::string FCommand;
    std::uint16_t FTypes = dtPgGis;
    std::uint16_t FFlag = flPgGisXY;
};

// ---------------------------------------------------------------------------
// Points. Ordinates in the order X, Y, third, fourth; which of Z and M the
// third one is depends on the class.
// ---------------------------------------------------------------------------
class TPgGisBasePoint : public TPgGisBaseGeom {
public:
    TPgGisBasePoint();
    TPgGisBasePoint(double X, double Y, const std::string& Command);
    TPgGisBasePoint(const TPgGisCoordinate& X, const TPgGisCoordinate& Y, const std::string& Command);

    double X() const { return FCoordinates[0].AsDouble(); }
    double Y() const { return FCoordinates[1].AsDouble(); }
    void SetX(double Value) { SetOrdinate(0, Value); }
    void SetY(double Value) { SetOrdinate(1, Value); }
    const TPgGisCoordinate& XCoordinate() const { return FCoordinates[0]; }
    const TPgGisCoordinate& YCoordinate() const { return FCoordinates[1]; }
    void SetCoordinate1(const TPgGisCoordinate& Value) { SetOrdinate(0, Value.AsDouble()); }
    void SetCoordinate2(const TPgGisCoordinate& Value) { SetOrdinate(1, Value.AsDouble()); }
    // Ordinates 0 to OrdinateCount() - 1.
    int OrdinateCount() const { return FOrdinates; }
    const TPgGisCoordinate& Ordinate(int Index) const { return FCoordinates[Index]; }
    // The ordinates from their texts, in order.
    void SetOrdinates(const std::vector<std::string>& Texts);
    // The text constructor: keyword Command, then the text read.
    void CreateFromText(const std::string& Value, const std::string& Command);

    std::string GetDataAsString() const override;
    void CheckStringData(const std::string& Value) override;
    void CheckBinaryFlag(std::string_view Value) override;
    int CheckBinaryData(std::string_view Value, bool RefuseLeftovers) override;
    std::string GetBinaryType() const override { return "0100"; }
    void CheckBinaryType(std::string_view Value) override { CheckOwnBinaryType(Value, "01", false); }
    std::string GetBinaryData() const override;
    void CheckIsNull() const override;
    void SetIsNull(bool Value) override;
    bool GetIsNull() const override;
    void SetIsEmpty() override;
    void SetIsEmpty(bool Value) override { TPgGisBaseGeom::SetIsEmpty(Value); }
    bool GetIsEmpty() const override;
    void Assign(const TPgGisBaseGeom& Source) override;

protected:
    void SetOrdinate(int Index, double Value);
    // Reads Count ordinates from bare text.
    void ReadOrdinates(const std::string& Text, int Count);
    // The flag digits this class accepts in a binary header; empty: any.
    virtual const char* AcceptedFlagDigits() const { return ""; }
    virtual const char* RefusedFlagDigits() const { return ""; }
    // The dimension flag the binary data must have, or -1.
    virtual int RequiredFlag() const { return -1; }
    // The class's own kind and flag, set again after a text is read.
    virtual void RestoreKind() {}
    // Restores the class's own kind and flag after a value constructor.
    void SetKind(std::uint16_t Types, std::uint16_t Flag) {
        FTypes = Types;
        FFlag = Flag;
    }

    TPgGisCoordinate FCoordinates[4];
    int FOrdinates = 2;
};

class TPgGisPoint : public TPgGisBasePoint {
public:
    using TPgGisBasePoint::TPgGisBasePoint;
};

class TPgGisPoint2D : public TPgGisBasePoint {
public:
    using TPgGisBasePoint::TPgGisBasePoint;
};

class TPgGisBasePoint3D : public TPgGisBasePoint {
public:
    TPgGisBasePoint3D();
    TPgGisBasePoint3D(double X, double Y, double Third, const std::string& Command);
    void SetCoordinate3(const TPgGisCoordinate& Value) { SetOrdinate(2, Value.AsDouble()); }
    void Assign(const TPgGisBaseGeom& Source) override;
};

class TPgGisPoint3D : public TPgGisBasePoint3D {
public:
    TPgGisPoint3D() = default;
    TPgGisPoint3D(double X, double Y, double Z, const std::string& Command);
    TPgGisPoint3D(const TPgGisCoordinate& X, const TPgGisCoordinate& Y, const TPgGisCoordinate& Z,
                  const std::string& Command)
        : TPgGisPoint3D(X.AsDouble(), Y.AsDouble(), Z.AsDouble(), Command) {}
    double Z() const { return FCoordinates[2].AsDouble(); }
    void SetZ(double Value) { SetOrdinate(2, Value); }
    const TPgGisCoordinate& ZCoordinate() const { return FCoordinates[2]; }

protected:
    const char* RefusedFlagDigits() const override { return "46"; }
    int RequiredFlag() const override { return flPgGisXYZ; }
};

class TPgGisPoint3DZ : public TPgGisPoint3D {
public:
    TPgGisPoint3DZ();
    TPgGisPoint3DZ(double X, double Y, double Z, const std::string& Command);

protected:
    void RestoreKind() override { SetKind(dtPgGisPointZ, flPgGisXYZ); }
    const char* AcceptedFlagDigits() const override { return "8A"; }
};

class TPgGisPoint3DM : public TPgGisBasePoint3D {
public:
    TPgGisPoint3DM();
    TPgGisPoint3DM(double X, double Y, double M, const std::string& Command);
    double M() const { return FCoordinates[2].AsDouble(); }
    void SetM(double Value) { SetOrdinate(2, Value); }
    const TPgGisCoordinate& MCoordinate() const { return FCoordinates[2]; }

protected:
    void RestoreKind() override { SetKind(dtPgGisPointM, flPgGisXYM); }
    const char* AcceptedFlagDigits() const override { return "46"; }
    int RequiredFlag() const override { return flPgGisXYM; }
};

class TPgGisBasePoint4D : public TPgGisBasePoint3D {
public:
    TPgGisBasePoint4D();
    TPgGisBasePoint4D(double X, double Y, double Z, double M, const std::string& Command);
    double Z() const { return FCoordinates[2].AsDouble(); }
    double M() const { return FCoordinates[3].AsDouble(); }
    void SetZ(double Value) { SetOrdinate(2, Value); }
    void SetM(double Value) { SetOrdinate(3, Value); }
    const TPgGisCoordinate& ZCoordinate() const { return FCoordinates[2]; }
    const TPgGisCoordinate& MCoordinate() const { return FCoordinates[3]; }
    void Assign(const TPgGisBaseGeom& Source) override;

protected:
    const char* RefusedFlagDigits() const override { return "468A"; }
};

class TPgGisPoint4D : public TPgGisBasePoint4D {
public:
    using TPgGisBasePoint4D::TPgGisBasePoint4D;

protected:
    int RequiredFlag() const override { return flPgGisXYZM; }
};

class TPgGisPoint4DZM : public TPgGisPoint4D {
public:
    TPgGisPoint4DZM();
    TPgGisPoint4DZM(double X, double Y, double Z, double M, const std::string& Command);
    void CheckBinaryFlag(std::string_view Value) override;

protected:
    void RestoreKind() override { SetKind(dtPgGisPointZM, flPgGisXYZM); }
};

// ---------------------------------------------------------------------------
// Collections: items owned in order; a slot may be unfilled (null) after the
// count was raised and before it is filled.
// ---------------------------------------------------------------------------
class TPgGisBaseCollection : public TPgGisBaseGeom {
public:
    TPgGisBaseCollection();
    ~TPgGisBaseCollection() override;

    unsigned GetCount() const { return static_cast<unsigned>(FGeoms.size()); }
    unsigned Count() const { return GetCount(); }
    void SetCount(unsigned Value);
    TPgGisBaseGeom* GetGeom(unsigned Index) const;
    TPgGisBaseGeom* Geoms(unsigned Index) const { return GetGeom(Index); }

    // --- item operations
    virtual std::string GetItemText(const TPgGisBaseGeom& Item) const;
    virtual void InitData(const std::string& Value, unsigned Index);
    virtual void AddData(const TPgGisBaseGeom& Item);
    virtual void SetGeom(unsigned Index, const TPgGisBaseGeom& Item);
    virtual void Add(const TPgGisBaseGeom& Item);
    virtual void Delete(unsigned Index);
    virtual void Insert(unsigned Index, const TPgGisBaseGeom& Item);

    // The text constructors' reading, on a new object of the final class.
    virtual void CreateFromText(const std::string& Value);
    virtual void CreateFromText(const std::string& Value, std::uint16_t Flag, const std::string& Command,
                                std::uint16_t Types);

    void SetAsString(const std::string& Value) override;
    void CheckStringData(const std::string& Value) override;
    std::string GetDataAsString() const override;
    void SetAsBinary(const std::string& Value) override;
    int CheckBinary(std::string_view Value, bool RefuseLeftovers, bool WithCount) override;
    void CheckBinaryCount(std::string_view Value) override;
    int CheckBinaryData(std::string_view Value, bool RefuseLeftovers) override;
    std::string GetBinaryCount() const override;
    std::string GetBinaryData() const override;
    void Assign(const TPgGisBaseGeom& Source) override;

    static bool IsPointsEquals(const TPgGisBaseGeom& A, const TPgGisBaseGeom& B);
    static void SplitStringToSLGeom(const std::string& Text, std::vector<std::string>& List, bool KeepOuter);

protected:
    bool IsCollection() const override { return true; }
    // A new empty object of the class that stores Item, or "Invalid type
    // of variable" for a kind this collection does not hold.
    virtual std::unique_ptr<TPgGisBaseGeom> NewItemFor(const TPgGisBaseGeom& Item) const;
    // The class of a nested binary item starting at Value.
    virtual std::unique_ptr<TPgGisBaseGeom> NewBinaryItem(std::string_view Value) const;
    // Whether the item text is split keeping its outer brackets.
    virtual bool KeepOuter() const { return true; }
    // Adds the Index-th item read from a text.
    void AddReadItem(const TPgGisBaseGeom& Item, unsigned Index);
    // The general checks and store of SetGeom.
    void StoreItem(unsigned Index, const TPgGisBaseGeom& Item);
    void CheckBaseSetGeom(unsigned Index, const TPgGisBaseGeom& Item) const;
    void GeneralAdd(const TPgGisBaseGeom& Item);
    void GeneralDelete(unsigned Index);
    void GeneralInsert(unsigned Index, const TPgGisBaseGeom& Item);
    void CheckStringDataLike(const std::string& Value);
    // While a reader stores every item at its own position.
    bool FReading = false;

    std::vector<std::unique_ptr<TPgGisBaseGeom>> FGeoms;
};

// Lines of points; rings, triangles and multi points share their storage.
class TPgGisBaseLine : public TPgGisBaseCollection {
public:
    TPgGisBaseLine();
    std::string GetItemText(const TPgGisBaseGeom& Item) const override;
    void InitData(const std::string& Value, unsigned Index) override;
    void CheckStringData(const std::string& Value) override;
    int CheckBinaryData(std::string_view Value, bool RefuseLeftovers) override;
    std::string GetBinaryType() const override { return "0000"; }
    std::string GetBinaryData() const override;
    // The first and last point (the line must hold points).
    TPgGisBaseGeom& FirstPoint() const;
    TPgGisBaseGeom& LastPoint() const;

protected:
    std::unique_ptr<TPgGisBaseGeom> NewItemFor(const TPgGisBaseGeom& Item) const override;
    // The vertex list as the text holds it, with the class's checks after.
    virtual void CheckLineData(const std::string& Value);
    virtual void AfterRead() {}
};

class TPgGisLineString : public TPgGisBaseLine {
public:
    TPgGisLineString();
    std::string GetBinaryType() const override { return "0200"; }
    void CheckBinaryType(std::string_view Value) override { CheckOwnBinaryType(Value, "02", true); }
};

class TPgGisCircularString : public TPgGisBaseLine {
public:
    TPgGisCircularString();
    std::string GetBinaryType() const override { return "0800"; }
    void CheckBinaryType(std::string_view Value) override { CheckOwnBinaryType(Value, "08", true); }
    void Add(const TPgGisBaseGeom& Item) override;
    void Delete(unsigned Index) override;
    void Insert(unsigned Index, const TPgGisBaseGeom& Item) override;

protected:
    void AfterRead() override;
};

class TPgGisTriangle : public TPgGisBaseLine {
public:
    TPgGisTriangle();
    std::string CheckStringFormat(const std::string& Value) override;
    std::string GetDataAsString() const override;
    std::string GetAsBinary() const override;
    std::string GetBinaryType() const override { return "1100"; }
    void CheckBinaryType(std::string_view Value) override { CheckOwnBinaryType(Value, "11", false); }
    int CheckBinaryData(std::string_view Value, bool RefuseLeftovers) override;
    void SetGeom(unsigned Index, const TPgGisBaseGeom& Item) override;
    void Add(const TPgGisBaseGeom& Item) override;
    void Delete(unsigned Index) override;
    void Insert(unsigned Index, const TPgGisBaseGeom& Item) override;

protected:
    void AfterRead() override;
};

class TPgGisLinearRing : public TPgGisBaseLine {
public:
    TPgGisLinearRing();
    // A ring reads only a vertex list: no SRID, keyword or EMPTY.
    void SetAsString(const std::string& Value) override;
    void CreateFromText(const std::string& Value) override;
    void CreateFromText(const std::string& Value, std::uint16_t Flag, const std::string& Command,
                        std::uint16_t Types) override;
    int CheckBinaryData(std::string_view Value, bool RefuseLeftovers) override;
    void SetGeom(unsigned Index, const TPgGisBaseGeom& Item) override;
    void Add(const TPgGisBaseGeom& Item) override;
    void Delete(unsigned Index) override;
    void Insert(unsigned Index, const TPgGisBaseGeom& Item) override;

protected:
    void AfterRead() override;
};

class TPgGisMultiPoint : public TPgGisBaseLine {
public:
    TPgGisMultiPoint();
    std::string GetItemText(const TPgGisBaseGeom& Item) const override;
    void CheckStringData(const std::string& Value) override;
    std::string GetBinaryType() const override { return "0400"; }
    void CheckBinaryType(std::string_view Value) override { CheckOwnBinaryType(Value, "04", false); }
    int CheckBinaryData(std::string_view Value, bool RefuseLeftovers) override;
    std::string GetBinaryData() const override;

protected:
    bool KeepOuter() const override { return false; }
};

class TPgGisPolygon : public TPgGisBaseCollection {
public:
    TPgGisPolygon();
    std::string GetItemText(const TPgGisBaseGeom& Item) const override;
    void InitData(const std::string& Value, unsigned Index) override;
    void CreateFromText(const std::string& Value, std::uint16_t Flag, const std::string& Command,
                        std::uint16_t Types) override;
    std::string GetBinaryType() const override { return "0300"; }
    void CheckBinaryType(std::string_view Value) override { CheckOwnBinaryType(Value, "03", false); }
    int CheckBinaryData(std::string_view Value, bool RefuseLeftovers) override;
    std::string GetBinaryData() const override;
    using TPgGisBaseCollection::CreateFromText;

protected:
    std::unique_ptr<TPgGisBaseGeom> NewItemFor(const TPgGisBaseGeom& Item) const override;
    bool KeepOuter() const override { return false; }
};

// Collections whose items are all of one class, written "(" + data + ")"
// and read from bracketed item texts.
template <class TItem> class TPgGisItemCollection : public TPgGisBaseCollection {
public:
    std::string GetItemText(const TPgGisBaseGeom& Item) const override;
    void InitData(const std::string& Value, unsigned Index) override;

protected:
    TPgGisItemCollection(std::uint16_t Types, const char* Command, std::uint16_t ItemTypes,
                         const char* ItemCommand);
    std::unique_ptr<TPgGisBaseGeom> NewItemFor(const TPgGisBaseGeom& Item) const override;
    std::unique_ptr<TPgGisBaseGeom> NewBinaryItem(std::string_view Value) const override;

private:
    std::uint16_t FItemTypes;
    const char* FItemCommand;
};

class TPgGisMultiLine : public TPgGisItemCollection<TPgGisLineString> {
public:
    TPgGisMultiLine();
    std::string GetBinaryType() const override { return "0500"; }
    void CheckBinaryType(std::string_view Value) override { CheckOwnBinaryType(Value, "05", false); }
};

class TPgGisMultiPolygon : public TPgGisItemCollection<TPgGisPolygon> {
public:
    TPgGisMultiPolygon();
    std::string GetBinaryType() const override { return "0600"; }
    void CheckBinaryType(std::string_view Value) override { CheckOwnBinaryType(Value, "06", false); }

protected:
    bool KeepOuter() const override { return false; }
};

// Polygons like a multi polygon, but no multi polygon.
class TPgGisPolyhedralSurface : public TPgGisItemCollection<TPgGisPolygon> {
public:
    TPgGisPolyhedralSurface();
    std::string GetBinaryType() const override { return "0F00"; }
    void CheckBinaryType(std::string_view Value) override { CheckOwnBinaryType(Value, "0F", false); }

protected:
    bool KeepOuter() const override { return false; }
};

// Triangles, each item text in a second pair of brackets.
class TPgGisTIN : public TPgGisItemCollection<TPgGisTriangle> {
public:
    TPgGisTIN();
    void InitData(const std::string& Value, unsigned Index) override;
    std::string GetBinaryType() const override { return "1000"; }
    void CheckBinaryType(std::string_view Value) override { CheckOwnBinaryType(Value, "10", false); }
};

class TPgGisCompoundCurve : public TPgGisBaseCollection {
public:
    TPgGisCompoundCurve();
    std::string GetItemText(const TPgGisBaseGeom& Item) const override;
    void InitData(const std::string& Value, unsigned Index) override;
    void SetGeom(unsigned Index, const TPgGisBaseGeom& Item) override;
    void Add(const TPgGisBaseGeom& Item) override;
    void Delete(unsigned Index) override;
    void Insert(unsigned Index, const TPgGisBaseGeom& Item) override;
    std::string GetBinaryType() const override { return "0900"; }
    void CheckBinaryType(std::string_view Value) override { CheckOwnBinaryType(Value, "09", false); }

protected:
    std::unique_ptr<TPgGisBaseGeom> NewItemFor(const TPgGisBaseGeom& Item) const override;
    std::unique_ptr<TPgGisBaseGeom> NewBinaryItem(std::string_view Value) const override;
};

class TPgGisMultiCurve : public TPgGisBaseCollection {
public:
    TPgGisMultiCurve();
    std::string GetItemText(const TPgGisBaseGeom& Item) const override;
    void InitData(const std::string& Value, unsigned Index) override;
    std::string GetBinaryType() const override { return "0B00"; }
    void CheckBinaryType(std::string_view Value) override { CheckOwnBinaryType(Value, "0B", false); }

protected:
    std::unique_ptr<TPgGisBaseGeom> NewItemFor(const TPgGisBaseGeom& Item) const override;
    std::unique_ptr<TPgGisBaseGeom> NewBinaryItem(std::string_view Value) const override;
};

// Closed curves like a multi curve, but no multi curve.
class TPgGisCurvePolygon : public TPgGisBaseCollection {
public:
    TPgGisCurvePolygon();
    std::string GetItemText(const TPgGisBaseGeom& Item) const override;
    void InitData(const std::string& Value, unsigned Index) override;
    void SetGeom(unsigned Index, const TPgGisBaseGeom& Item) override;
    void Add(const TPgGisBaseGeom& Item) override;
    void Insert(unsigned Index, const TPgGisBaseGeom& Item) override;
    std::string GetBinaryType() const override { return "0A00"; }
    void CheckBinaryType(std::string_view Value) override { CheckOwnBinaryType(Value, "0A", false); }
    static bool IsClosedLine(const TPgGisBaseGeom& Item);

protected:
    std::unique_ptr<TPgGisBaseGeom> NewItemFor(const TPgGisBaseGeom& Item) const override;
    std::unique_ptr<TPgGisBaseGeom> NewBinaryItem(std::string_view Value) const override;
};

class TPgGisMultiSurface : public TPgGisBaseCollection {
public:
    TPgGisMultiSurface();
    std::string GetItemText(const TPgGisBaseGeom& Item) const override;
    void InitData(const std::string& Value, unsigned Index) override;
    std::string GetBinaryType() const override { return "0C00"; }
    void CheckBinaryType(std::string_view Value) override { CheckOwnBinaryType(Value, "0C", false); }

protected:
    std::unique_ptr<TPgGisBaseGeom> NewItemFor(const TPgGisBaseGeom& Item) const override;
    std::unique_ptr<TPgGisBaseGeom> NewBinaryItem(std::string_view Value) const override;
};

class TPgGisCollection : public TPgGisBaseCollection {
public:
    TPgGisCollection();
    std::string GetItemText(const TPgGisBaseGeom& Item) const override;
    void InitData(const std::string& Value, unsigned Index) override;
    std::string GetBinaryType() const override { return "0700"; }
    void CheckBinaryType(std::string_view Value) override { CheckOwnBinaryType(Value, "07", false); }
    int CheckBinaryData(std::string_view Value, bool RefuseLeftovers) override;
    void Assign(const TPgGisBaseGeom& Source) override;

protected:
    std::unique_ptr<TPgGisBaseGeom> NewItemFor(const TPgGisBaseGeom& Item) const override;
    std::unique_ptr<TPgGisBaseGeom> NewBinaryItem(std::string_view Value) const override;
};

// ---------------------------------------------------------------------------
// TPgGisGeometry: the value of one geometry column, parameter or row
// attribute. Owns one geometry object, never absent (a new value holds a
// generic null and empty one), and replaces it by one of the right class
// whenever a text or binary form arrives. Reference counted.
// ---------------------------------------------------------------------------
class TPgGisGeometry : public TPgSharedObject {
public:
    TPgGisGeometry();
    explicit TPgGisGeometry(const std::string& Value);

    bool GetIsNull() const override { return FGeom->IsNull(); }
    std::string GetAsString() const override { return FGeom->AsString(); }
    // Extended text or hex binary. An unrecognised kind keeps the former
    // geometry; a recognised one that fails to read leaves a generic one.
    void SetAsString(const std::string& Value) override;
    std::string GetAsBinary() const { return FGeom->AsBinary(); }
    std::string AsBinary() const { return GetAsBinary(); }
    void SetAsBinary(const std::string& Value);
    // Copies another geometry value; a value of another family raises.
    void Assign(const TPgSharedObject& Source) override;
    // Back to the generic null and empty geometry.
    void Clear();

    TPgGisBaseGeom& Value() const { return *FGeom; }
    // Replaces the geometry by a copy made through Value's text form.
    void SetValue(const TPgGisBaseGeom& Value);

    // The held geometry as its class (not a copy; invalid after the next
    // read). Another class: "Invalid type of variable"; null: "Variable not
    // allow the null value".
    template <class T> T& As() const;
    TPgGisPoint& AsPoint() const { return As<TPgGisPoint>(); }
    TPgGisPoint2D& AsPoint2D() const { return As<TPgGisPoint2D>(); }
    TPgGisPoint3D& AsPoint3D() const { return As<TPgGisPoint3D>(); }
    TPgGisPoint3DM& AsPoint3DM() const { return As<TPgGisPoint3DM>(); }
    TPgGisPoint3DZ& AsPoint3DZ() const { return As<TPgGisPoint3DZ>(); }
    TPgGisPoint4D& AsPoint4D() const { return As<TPgGisPoint4D>(); }
    TPgGisPoint4DZM& AsPoint4DZM() const { return As<TPgGisPoint4DZM>(); }
    TPgGisBaseLine& AsLine() const { return As<TPgGisBaseLine>(); }
    TPgGisLineString& AsLineString() const { return As<TPgGisLineString>(); }
    TPgGisCircularString& AsCircularString() const { return As<TPgGisCircularString>(); }
    TPgGisTriangle& AsTriangle() const { return As<TPgGisTriangle>(); }
    TPgGisLinearRing& AsLinearRing() const { return As<TPgGisLinearRing>(); }
    TPgGisMultiPoint& AsMultiPoint() const { return As<TPgGisMultiPoint>(); }
    TPgGisPolygon& AsPolygon() const { return As<TPgGisPolygon>(); }
    TPgGisMultiLine& AsMultiLine() const { return As<TPgGisMultiLine>(); }
    TPgGisMultiPolygon& AsMultiPolygon() const { return As<TPgGisMultiPolygon>(); }
    TPgGisCollection& AsCollection() const { return As<TPgGisCollection>(); }
    TPgGisTIN& AsTIN() const { return As<TPgGisTIN>(); }
    TPgGisPolyhedralSurface& AsPolyhedralSurface() const { return As<TPgGisPolyhedralSurface>(); }
    TPgGisCompoundCurve& AsCompoundCurve() const { return As<TPgGisCompoundCurve>(); }
    TPgGisMultiCurve& AsMultiCurve() const { return As<TPgGisMultiCurve>(); }
    TPgGisCurvePolygon& AsCurvePolygon() const { return As<TPgGisCurvePolygon>(); }
    TPgGisMultiSurface& AsMultiSurface() const { return As<TPgGisMultiSurface>(); }

    // --- the factory
    // A new null, empty object for a kind and a dimension flag.
    static std::unique_ptr<TPgGisBaseGeom> CreatGeometry(std::uint16_t Types, std::uint16_t Flag);
    // The object of a kind read from Value (text or binary form).
    static std::unique_ptr<TPgGisBaseGeom> CreatGeometry(std::uint16_t Types, std::uint16_t Flag,
                                                         const std::string& Value);
    // The kind of an extended text without its SRID prefix.
    static std::uint16_t CheckStringType(const std::string& Value, std::uint16_t& Flag);
    // Kind, flag and keyword of the 8 digits of a binary type and flag.
    static void CheckBinaryTypeFlagCommand(std::string_view Value, std::uint16_t& Types, std::uint16_t& Flag,
                                           std::string& Command);

    const char* ClassName() const override { return "TPgGisGeometry"; }

protected:
    ~TPgGisGeometry() override;

private:
    std::unique_ptr<TPgGisBaseGeom> FGeom;
};

namespace postgresql_detail {
[[noreturn]] void PgGisTypeError();
[[noreturn]] void PgGisNullError();
} // namespace postgresql_detail

template <class T> T& TPgGisGeometry::As() const {
    auto* typed = dynamic_cast<T*>(FGeom.get());
    if (!typed) postgresql_detail::PgGisTypeError();
    if (typed->IsNull()) postgresql_detail::PgGisNullError();
    return *typed;
}
