// The connection's type catalogue: server type OIDs to internal data types
// and back, type modifiers, the record-store type of a column or parameter,
// and the user types (domains, composite types) described from the server's
// catalogue.
#include "data/postgresql/PgClassesUni.h"

#include "data/postgresql/detail/PgProviderTexts.h"
#include "platform/ScopeExit.h"

#include <cstdio>

namespace txt = postgresql_detail::pgprov;

// The catalogue starts empty and fills as OIDs and names are asked for. Described types collect in
// FTypes, and OIDs that led to nothing collect in FUnknownTypes, so a repeated question is
// answered without the server. FLock guards both lists and is held just for the search or the
// insertion, not while the server is queried: describing a composite type can come back into this
// catalogue on the same thread, and a std::mutex must not be locked twice by one thread.
TPgSQLTypes::TPgSQLTypes(TPgSQLConnection* Connection) : FConnection(Connection) {}

TPgSQLTypes::~TPgSQLTypes() {
    // A record or parameter that still holds a type keeps it alive.
    std::lock_guard<std::mutex> guard(FLock);
    for (TPgType* t : FTypes)
        t->Free();
    FTypes.clear();
}

namespace {

// Built-in types have the same OID on every PostgreSQL server, so they are resolved here without a
// query. dtUnknown is the sign for "not in this table", and GetInternalType goes on to the
// connection's own types when it sees it.
TDataType FixedInternalType(std::uint32_t TypeOID) {
    switch (TypeOID) {
    case 16:
        return dtBoolean;
    case 17:
        return dtBlob;
    case 18:
        return dtPgChar;
    case 19:
        return dtPgName;
    case 20:
        return dtInt64;
    case 21:
        return dtInt16;
    case 23:
        return dtInt32;
    case 25:
        return dtMemo;
    case 26:
        return dtOID;
    case 600:
        return dtPgPoint;
    case 601:
        return dtPgLSeg;
    case 602:
        return dtPgPath;
    case 603:
        return dtPgBox;
    case 604:
        return dtPgPolygon;
    case 628:
        return dtPgLine;
    case 700:
        return dtPgSingle;
    case 701:
        return dtFloat;
    case 718:
        return dtPgCircle;
    case 790:
        return dtCurrency;
    case 1042:
        return dtFixedChar;
    case 1043:
        return dtString;
    case 1082:
        return dtPgDate;
    case 1083:
        return dtPgTime;
    case 1114:
        return dtPgTimeStamp;
    case 1184:
        return dtPgTimeStampTZ;
    case 1186:
        return dtPgInterval;
    case 1266:
        return dtPgTimeTZ;
    case 1560:
        return dtPgBit;
    case 1562:
        return dtPgVarBit;
    case 1700:
        return dtPgNumeric;
    case 1790:
        return dtCursor;
    case 2278:
        return dtVoid;
    case 2950:
        return dtGuid;
    case 3802:
        return dtPgJsonb;
    default:
        return dtUnknown;
    }
}

// The row types of these system tables have fixed, low OIDs. GetInternalType would turn them away
// with its limit of 10000, so it asks here first and lets them through to the composite lookup.
bool IsSystemRowType(std::uint32_t TypeOID) {
    return TypeOID == PG_TYPE_RELTYPE_OID || TypeOID == PG_ATTRIBUTE_RELTYPE_OID ||
           TypeOID == PG_PROC_RELTYPE_OID || TypeOID == PG_CLASS_RELTYPE_OID;
}

} // namespace

// The tests run from cheap to costly: the fixed table, the options, the remembered misses, then
// the server. ObjectType is set only for a composite type, or for a domain that rests on one;
// otherwise it comes back null.
TDataType TPgSQLTypes::GetInternalType(std::uint32_t TypeOID, TObjectType*& ObjectType) {
    ObjectType = nullptr;
    const TDataType fixed = FixedInternalType(TypeOID);
    if (fixed != dtUnknown) return fixed;
    // With all three options off, the OID is not entered in FUnknownTypes, so it can still be
    // looked up once an option is turned on.
    if (!FConnection->EnableComposites() && !FConnection->EnableDomains() && !FConnection->EnablePgGis())
        return dtUnknown;
    // PostGIS is an extension whose types get their OIDs when it is created in a database. They
    // differ between databases and cannot stand in the fixed table.
    if (FConnection->EnablePgGis() && (GetPgGisGeometryType(TypeOID) || GetPgGisGeographyType(TypeOID)))
        return dtPgGis;
    if (!IsSystemRowType(TypeOID)) {
        // OIDs below 10000 belong to the server itself, so one that the fixed table lacks is no
        // user type and is not worth a query. System row types skip both tests.
        if (TypeOID < 10000 || IsUnknownType(TypeOID)) return dtUnknown;
    }
    if (FConnection->EnableComposites()) {
        // GetRowType returns an entry even for an OID that is no composite type, so a pointer
        // alone proves nothing; IsDescribed tells whether the server knew it.
        TPgRowType* row = GetRowType(TypeOID);
        if (row && row->IsDescribed()) {
            ObjectType = row;
            return dtObject;
        }
    }
    if (FConnection->EnableDomains()) {
        TPgDomainType* domain = GetDomainType(TypeOID);
        // A domain is stored as its base type: one over OID 23 gives dtInt32. The recursion
        // unwinds a domain over another domain and fills ObjectType when the base is composite. A
        // base equal to the type itself would recurse without end, hence the comparison.
        if (domain && domain->IsDescribed() && domain->BaseTypeOID() != TypeOID)
            return GetInternalType(domain->BaseTypeOID(), ObjectType);
    }
    std::lock_guard<std::mutex> guard(FLock);
    // Reached when no enabled option could resolve the OID. Remembering it lets the next call stop
    // at IsUnknownType instead of trying the lookups again.
    FUnknownTypes.insert(TypeOID);
    return dtUnknown;
}

bool TPgSQLTypes::IsUnknownType(std::uint32_t TypeOID) {
    std::lock_guard<std::mutex> guard(FLock);
    return FUnknownTypes.count(TypeOID) != 0;
}

// ---- described user types ------------------------------------------------------------------

TPgType* TPgSQLTypes::FindType(std::uint32_t TypeOID, const TPgTypeClass& Class) {
    std::lock_guard<std::mutex> guard(FLock);
    TPgType* last = nullptr;
    for (TPgType* t : FTypes) {
        // The class takes part in the match because one OID can have two entries: GetInternalType
        // may ask for it first as a row type and then as a domain.
        if (t->TypeOID() != TypeOID || !Class.IsOf(t)) continue;
        // A described entry wins over an undescribed one with the same OID. The undescribed one is
        // returned only when nothing better exists, which still spares the caller a second query.
        if (t->IsDescribed()) return t;
        last = t;
    }
    return last;
}

// Names are compared byte for byte, so the caller must pass the normalized, schema-qualified form
// that a described type keeps in FName.
TPgType* TPgSQLTypes::FindType(const std::string& Name, const TPgTypeClass& Class) {
    std::lock_guard<std::mutex> guard(FLock);
    for (TPgType* t : FTypes)
        if (Class.IsOf(t) && t->FName == Name) return t;
    return nullptr;
}

// Chooses the connection for the catalogue query and runs Describe on it. The result of Describe
// is dropped here: the lookup by OID judges by IsDescribed, and the lookup by name captures the
// result in its own lambda.
void TPgSQLTypes::DescribeType(TPgType* Type,
                               const std::function<bool(TPgType*, TPgSQLConnection*)>& Describe) {
    // A type met while describing another is asked on the same connection.
    if (FDescribing && FDescribingThread == std::this_thread::get_id()) {
        // The nested call leaves FDescribing alone. If it set and cleared the field itself, the
        // outer description would go on with no connection recorded, and the next type it met
        // would be taken for a new outermost call.
        Describe(Type, FDescribing);
        return;
    }
    // A connection busy with a half-read result asks on its spare one.
    const bool useSwap = FConnection->MultipleConnections() || !FConnection->GetProtocol() ||
                         FConnection->GetProtocol()->ProtocolState() != psIsReadyForQuery;
    // The order of declarations matters. Scope guards run in reverse, so restore puts FLentTo back
    // first, and only then does giveBack hand the connection over. ReturnSwapConnection is also
    // called when no spare was taken, with an empty pointer.
    std::unique_ptr<TPgSQLConnection> swap;
    const platform::ScopeExit giveBack([&] { FConnection->ReturnSwapConnection(swap); });
    TPgSQLConnection* connection = FConnection;
    if (useSwap) {
        swap = FConnection->QuerySwapConnection();
        connection = swap.get();
    }
    // The spare connection resolves the types it meets through this
    // catalogue, not its own, while it describes.
    TPgSQLTypes* const lent = connection->FLentTo;
    if (connection != FConnection) connection->FLentTo = this;
    FDescribing = connection;
    FDescribingThread = std::this_thread::get_id();
    // This must run on an exception too. Otherwise a later call on this thread would be sent to a
    // connection that has already been given back.
    const platform::ScopeExit restore([&] {
        FDescribing = nullptr;
        FDescribingThread = std::thread::id();
        connection->FLentTo = lent;
    });
    Describe(Type, connection);
}

// Takes over Made, which is either stored or freed, so callers must go on with the returned
// pointer and not with the one they passed. FLock is free between FindType and this call, which is
// how two threads can describe the same type. An undescribed Made is added without the search.
TPgType* TPgSQLTypes::Keep(TPgType* Made, const TPgTypeClass& Class) {
    std::lock_guard<std::mutex> guard(FLock);
    // Described meanwhile (by another thread): the entry there stays the
    // only one.
    if (Made->IsDescribed())
        for (TPgType* t : FTypes)
            if (t->IsDescribed() && t->TypeOID() == Made->TypeOID() && Class.IsOf(t)) {
                Made->Free();
                return t;
            }
    FTypes.push_back(Made);
    return Made;
}

// Unlike the lookup by name, this one hands back an entry even when the server does not know the
// OID, so callers must test IsDescribed before they use it.
TPgType* TPgSQLTypes::GetType(std::uint32_t TypeOID, const TPgTypeClass& Class) {
    if (TPgType* found = FindType(TypeOID, Class)) return found;
    TPgType* made = Class.Create(TypeOID);
    {
        // Covers a failure while describing. Once the block is left normally, Keep is responsible
        // for the object.
        const platform::ScopeFail drop([&] { made->Free(); });
        DescribeType(made, [TypeOID](TPgType* t, TPgSQLConnection* c) { return t->Describe(c, TypeOID); });
    }
    // Kept also when the catalogue does not hold it, so it is not asked again.
    return Keep(made, Class);
}

TPgType* TPgSQLTypes::GetType(const std::string& Name, const TPgTypeClass& Class) {
    TSQLObjectInfo info;
    PgSQLInfo().SplitObjectName(Name, info);
    // The form a described type keeps as its name: each part quoted only
    // where it needs quotes, so a type found once is found again here.
    const std::string schema = info.Schema.empty() ? PgSQLInfo().QuoteIfNeed(FConnection->GetCachedSchema())
                                                   : PgSQLInfo().NormalizeName(info.Schema, false, false);
    // For the name addr and a cached schema public, the key is public.addr. FindType needs this
    // exact form; Describe is given the name as the caller wrote it.
    const std::string qualified = schema + "." + PgSQLInfo().NormalizeName(info.Name, false, false);
    if (TPgType* found = FindType(qualified, Class)) return found;
    // The OID is not known yet, so the object is created with 0 and Describe looks it up by name.
    TPgType* made = Class.Create(0);
    bool found = false;
    {
        const platform::ScopeFail drop([&] { made->Free(); });
        DescribeType(made, [&](TPgType* t, TPgSQLConnection* c) { return found = t->Describe(c, Name); });
    }
    // A name that is not found is not kept, so a type created later is found by the next call. The
    // price is a query for each attempt.
    if (!found) {
        made->Free();
        return nullptr;
    }
    return Keep(made, Class);
}

// The cast is sound because FindType filters by the same class that creates new entries. The same
// holds for both forms of GetRowType.
TPgDomainType* TPgSQLTypes::GetDomainType(std::uint32_t TypeOID) {
    return static_cast<TPgDomainType*>(GetType(TypeOID, PgTypeClassOf<TPgDomainType>()));
}

TPgRowType* TPgSQLTypes::GetRowType(std::uint32_t TypeOID) {
    return static_cast<TPgRowType*>(GetType(TypeOID, PgTypeClassOf<TPgRowType>()));
}

TPgRowType* TPgSQLTypes::GetRowType(const std::string& Name) {
    return static_cast<TPgRowType*>(GetType(Name, PgTypeClassOf<TPgRowType>()));
}

// Chooses the server type for a parameter. The mapping is not an exact inverse of GetInternalType:
// several internal types share one OID, and SubDataType restores what DetectDataType folded away,
// such as a time zone or an OID read as an integer.
std::uint32_t TPgSQLTypes::DataTypeToOID(TDataType DataType, TDataType SubDataType) {
    switch (DataType) {
    case dtUnknown:
        return SQL_PG_UNKNOWN;
    case dtInt8:
    // PostgreSQL has no one-byte integer and no unsigned ones, so each type goes to the smallest
    // type that holds its whole range. A dtUInt16 of 65535 is above the smallint limit of 32767
    // and goes out as int; dtUInt32 needs bigint for the same reason.
    case dtInt16:
    case dtUInt8:
        return SQL_PG_SMALLINT;
    case dtInt32:
        return SubDataType == dtOID ? SQL_PG_OID : SQL_PG_INT;
    case dtUInt16:
        return SQL_PG_INT;
    case dtInt64:
    case dtUInt32:
        return SQL_PG_BIGINT;
    case dtFloat:
        return SQL_PG_DOUBLE;
    case dtCurrency:
        return SQL_PG_MONEY;
    case dtBCD:
    case dtFMTBCD:
    case dtPgNumeric:
    case dtPgNumericFloating:
        return SQL_PG_NUMERIC;
    case dtDate:
    case dtPgDate:
        return SQL_PG_DATE;
    case dtTime:
    case dtPgTime:
        // DetectDataType stores a time with zone as dtPgTime or dtTime and leaves dtPgTimeTZ in
        // SubDataType. Without this test such a value would go back as a time without zone.
        return SubDataType == dtPgTimeTZ ? SQL_PG_TIMETZ : SQL_PG_TIME;
    case dtPgTimeTZ:
        return SQL_PG_TIMETZ;
    case dtDateTime:
    case dtPgTimeStamp:
        return SubDataType == dtPgTimeStampTZ ? SQL_PG_TIMESTAMPTZ : SQL_PG_TIMESTAMP;
    case dtPgTimeStampTZ:
        return SQL_PG_TIMESTAMPTZ;
    case dtBoolean:
        return SQL_PG_BOOLEAN;
    case dtBlob:
        return SQL_PG_BYTEA;
    case dtMemo:
    case dtWideMemo:
        return SQL_PG_TEXT;
    case dtGuid:
        return SQL_PG_UUID;
    case dtCursor:
        return SQL_PG_REFCURSOR;
    // A row refers to a large object by its OID, so that is the type of the parameter.
    case dtPgLargeObject:
        return SQL_PG_OID;
    case dtPgInterval:
        return SQL_PG_INTERVAL;
    case dtPgPoint:
        return SQL_PG_POINT;
    case dtPgLSeg:
        return SQL_PG_LSEG;
    case dtPgBox:
        return SQL_PG_BOX;
    case dtPgPath:
        return SQL_PG_PATH;
    case dtPgPolygon:
        return SQL_PG_POLYGON;
    case dtPgCircle:
        return SQL_PG_CIRCLE;
    case dtPgLine:
        return SQL_PG_LINE;
    default:
        // Types without a case of their own, such as dtString, dtPgJsonb and dtPgBit, are sent as
        // varchar.
        return SQL_PG_VARCHAR;
    }
}

// Unpacks the modifier that the server sends with a column. A modifier of -1 means that none was
// declared, and Length and Scale then stay 0, which DetectDataType reads as "no limit".
void TPgSQLTypes::DecodeTypeLength(std::uint32_t TypeOID, std::int32_t TypeModifier, int& Length,
                                   int& Scale) {
    Length = 0;
    Scale = 0;
    switch (TypeOID) {
    case SQL_PG_CHAR:
    case SQL_PG_VARCHAR:
        // Character modifiers include a 4-byte header: varchar(20) arrives as 24 and gives 20.
        if (TypeModifier != -1) Length = TypeModifier - 4;
        break;
    case SQL_PG_TIME:
    case SQL_PG_TIMESTAMP:
    case SQL_PG_TIMESTAMPTZ:
    case SQL_PG_TIMETZ:
        Scale = TypeModifier >= 0 ? TypeModifier - 6 : 0;
        break;
    case SQL_PG_BIT:
    case SQL_PG_VARBIT:
        // Bit types carry no header in the modifier, so bit(8) arrives as 8.
        if (TypeModifier != -1) Length = TypeModifier;
        break;
    case SQL_PG_NUMERIC:
        if (TypeModifier != -1) {
            // Precision is in the high 16 bits and scale in the low 16, with 4 added. For
            // numeric(10,2) the modifier is 655366; less 4 it is 655362, which gives 10 from the
            // high half and 2 from the low one.
            const std::int32_t m = TypeModifier - 4;
            Length = (m >> 16) & 0xFFFF;
            Scale = m & 0xFFFF;
        }
        break;
    default:
        break;
    }
}

// Settles how a column or parameter is stored. DataType becomes the storage type, while
// SubDataType goes on naming the server's type, and later steps depend on that difference. Scale
// must be set on entry: it is read here and at most lowered.
void TPgSQLTypes::DetectDataType(std::uint32_t TypeOID, const TFetchConverter* FetchConverter,
                                 TDataType& DataType, TDataType& SubDataType, int DBLength, int& Length,
                                 int& Scale, int& Size, bool& Fixed, TObjectType*& ObjectType,
                                 const TDetectOptions& Options) {
    TPgSQLConnection& c = *FConnection;
    Length = DBLength;
    ObjectType = nullptr;
    Fixed = TypeOID == SQL_PG_CHAR;
    const int charLength = c.CharLength();

    if (FetchConverter) {
        DataType = FetchConverter->InternalDataType();
        SubDataType = GetInternalType(TypeOID, ObjectType);
        // A converter has already fixed the storage type, so just the length is adapted: 20
        // characters with a charLength of 4 become 80. The steps after the branch still apply to
        // it.
        if (DataType == dtString && charLength > 1) Length *= charLength;
    } else {
        DataType = SubDataType = GetInternalType(TypeOID, ObjectType);
        switch (DataType) {
        case dtFixedChar:
        case dtVoid:
        case dtPgName:
        case dtPgChar:
        case dtPgBit:
        case dtPgVarBit:
            DataType = dtString;
            break;
        default:
            // A value with no usable internal form, or whose form is switched off, is kept as
            // text. SubDataType is left as it was, so the column's real type is not lost.
            if (Options.FieldsAsText || DataType == dtUnknown ||
                (DataType == dtCursor && Options.CursorAsString) ||
                (DataType == dtPgInterval && c.IntervalAsString()) ||
                (IsPgGeometricType(DataType) && !c.EnableGeometrics()) ||
                (DataType == dtPgGis && !c.EnablePgGis()))
                DataType = dtString;
        }

        switch (DataType) {
        case dtString:
            if (charLength > 1) Length *= charLength;
            // The text of a number can need a sign and a decimal point besides its digits: 10
            // digits take up to 12 characters.
            if (SubDataType == dtPgNumeric && Length > 0) Length += 2;
            // Length 0 means no declared limit, so the column becomes a memo, or a string of 8191
            // if the options ask for it. The four exempted types get their lengths further down.
            if (Length == 0 && SubDataType != dtCursor && SubDataType != dtVoid && SubDataType != dtPgName &&
                SubDataType != dtPgChar) {
                if (Options.UnknownAsString)
                    Length = 8191;
                else
                    DataType = dtMemo;
            }
            if (DataType != dtMemo) {
                // The limits apply to the multiplied length. With a charLength of 4, varchar(100)
                // counts as 400 and becomes a memo unless LongStrings is set. Above 65535 the
                // length is cleared as well.
                if (Length > 65535) {
                    DataType = dtMemo;
                    Length = 0;
                } else if (!Options.LongStrings && Length > 255) {
                    DataType = dtMemo;
                }
            }
            if (c.UseUnicode()) {
                if (DataType == dtString)
                    DataType = dtWideString;
                else if (DataType == dtExtString)
                    DataType = dtExtWideString;
                else if (DataType == dtMemo) {
                    DataType = dtWideMemo;
                    if (SubDataType == dtString) SubDataType = dtWideString;
                }
            }
            break;
        case dtMemo:
            if (c.UseUnicode()) DataType = dtWideMemo;
            break;
        case dtPgNumeric:
        case dtPgNumericFloating:
            if (c.EnableNumerics()) {
                DataType = dtPgNumeric;
                // Neither precision nor scale was declared, so each value may have its own scale;
                // the subtype records that.
                if (Length + Scale == 0) SubDataType = dtPgNumericFloating;
            } else {
                const bool bcd = Options.EnableBCD || c.EnableBCD();
                const bool fmtBcd = Options.EnableFMTBCD || c.EnableFMTBCD();
                // BCD is preferred when the column fits its configured limits, then FMTBCD. If
                // only BCD is enabled it is used even beyond the limits, with the digits capped
                // below. Float is the last resort.
                if (bcd && c.BCDPrecisionValue() > 0 && Length + Scale <= c.BCDPrecisionValue() &&
                    Scale <= c.BCDScaleValue())
                    DataType = dtBCD;
                else if (fmtBcd)
                    DataType = dtFMTBCD;
                else if (bcd)
                    DataType = dtBCD;
                else
                    DataType = dtFloat;
            }
            break;
        case dtPgSingle:
            DataType = dtFloat;
            break;
        case dtOID:
            // By default an OID column is taken as a reference to a large object. SubDataType
            // stays dtOID in both cases.
            DataType = Options.OIDAsInt ? dtInt32 : dtPgLargeObject;
            break;
        case dtPgDate:
            if (!c.EnablePgTimeStamps()) DataType = dtDate;
            break;
        case dtPgTime:
            if (!c.EnablePgTimeStamps()) DataType = dtTime;
            break;
        case dtPgTimeStamp:
            if (!c.EnablePgTimeStamps()) DataType = dtDateTime;
            break;
        case dtPgTimeStampTZ:
            // Both timestamp kinds share one storage type; dtPgTimeStampTZ remains in SubDataType,
            // where DataTypeToOID looks for it.
            DataType = c.EnablePgTimeStamps() ? dtPgTimeStamp : dtDateTime;
            break;
        case dtPgTimeTZ:
            DataType = c.EnablePgTimeStamps() ? dtPgTime : dtTime;
            break;
        case dtPgJsonb:
            DataType = c.UseUnicode() ? dtWideMemo : dtMemo;
            break;
        default:
            break;
        }
    }

    switch (SubDataType) {
    case dtGuid:
        Length = 38;
        break;
    case dtCursor:
        Length = 63;
        break;
    case dtVoid:
        Length = 0;
        break;
    case dtPgName:
        // Identifiers have a fixed maximum on the server, so this replaces whatever length was
        // worked out above.
        Length = c.RedshiftConnection() ? 127 : 63;
        break;
    case dtPgChar:
        Length = 1;
        break;
    case dtPgNumeric:
    case dtPgNumericFloating:
        if (DataType == dtFMTBCD) {
            // Cuts the digits to what the storage type holds and keeps the scale within them:
            // numeric(40,35) becomes 32 and 32. For dtBCD, numeric(20,6) becomes 18 and 4.
            if (Length > 32) Length = 32;
            if (Scale > Length) Scale = Length;
        } else if (DataType == dtBCD) {
            if (Length > 18) Length = 18;
            if (Scale > 4) Scale = 4;
        }
        break;
    default:
        break;
    }

    // Longer strings change to the extended variant unless flat buffers are wanted. The subtype
    // test limits this to real string columns, so a number kept as text or a name of 63 stays a
    // plain string.
    if (!Options.FlatBuffers && Length >= 32 &&
        (SubDataType == dtString || SubDataType == dtWideString ||
         (Options.UnknownAsString && (SubDataType == dtUnknown || SubDataType == dtFixedChar)))) {
        if (DataType == dtString)
            DataType = dtExtString;
        else if (DataType == dtWideString)
            DataType = dtExtWideString;
    }
    // This has to come last, because the size depends on the final DataType and Length.
    Size = TPgDataTypeClass::Instance().GetBufferSize(DataType, Length);
}
