// Data type mapping of the PostgreSQL provider: database type codes of the
// server's column types, their descriptions for rules, the OID translation,
// the fetch converters and the provider's own on-demand converters.
#pragma once

#include "data/types/CRConverterManager.h"
#include "data/types/CRDataTypeMap.h"

#include <cstdint>
#include <string>

// --- database type codes (the provider's family is 500)
constexpr std::uint16_t pgBase = 500;
constexpr std::uint16_t pgBigInt = 501;
constexpr std::uint16_t pgBigSerial = 502;
constexpr std::uint16_t pgBoolean = 505;
constexpr std::uint16_t pgBytea = 506;
constexpr std::uint16_t pgCharacter = 507;
constexpr std::uint16_t pgCharacterVarying = 508;
constexpr std::uint16_t pgDate = 509;
constexpr std::uint16_t pgDoublePrecision = 510;
constexpr std::uint16_t pgInteger = 511;
constexpr std::uint16_t pgMoney = 512;
constexpr std::uint16_t pgNumeric = 513;
constexpr std::uint16_t pgReal = 514;
constexpr std::uint16_t pgSmallint = 515;
constexpr std::uint16_t pgSerial = 516;
constexpr std::uint16_t pgText = 517;
constexpr std::uint16_t pgTime = 518;
constexpr std::uint16_t pgTimeWithTimeZone = 519;
constexpr std::uint16_t pgTimeStamp = 520;
constexpr std::uint16_t pgTimeStampWithTimeZone = 521;
constexpr std::uint16_t pgUUID = 523;
constexpr std::uint16_t pgBit = 551;
constexpr std::uint16_t pgBitVarying = 552;
constexpr std::uint16_t pgBox = 553;
constexpr std::uint16_t pgCidr = 554;
constexpr std::uint16_t pgCircle = 555;
constexpr std::uint16_t pgInet = 556;
constexpr std::uint16_t pgInterval = 557;
constexpr std::uint16_t pgLine = 558;
constexpr std::uint16_t pgLseg = 559;
constexpr std::uint16_t pgMacaddr = 560;
constexpr std::uint16_t pgPath = 561;
constexpr std::uint16_t pgPoint = 562;
constexpr std::uint16_t pgPolygon = 563;
constexpr std::uint16_t pgTSQuery = 564;
constexpr std::uint16_t pgTSVector = 565;
constexpr std::uint16_t pgTxIDSnapshot = 566;
constexpr std::uint16_t pgXML = 567;
constexpr std::uint16_t pgJSONB = 568;

// The provider's converter registry: the generic on-demand converters, the
// fetch converters of the PostgreSQL types and the value-object converters.
// One process-wide instance (PgConverterManager), built on first use and
// only read afterwards, from any thread.
class TPgConverterManager : public TConverterManager {
public:
    TPgConverterManager();
    std::uint16_t GetDBProvider() const override { return pgBase; }
    // The database type code of a column's type OID; 0 for other OIDs.
    static std::uint16_t GetDBType(std::uint32_t SQLType);
};

TPgConverterManager& PgConverterManager();

// The rule collection commands of the provider use.
class TPgMapRules : public TCRMapRules {
public:
    TConverterManager* GetConverterManager() const override { return &PgConverterManager(); }
};

// Converters between the provider's value objects (numerics, dates, times,
// timestamps, geometries) held in a record and text fields. The record holds the
// object's address at Source (+ SourceOffset) or Dest (+ DestOffset); text
// fields are zero-terminated, 8-bit (code page 1252) or UTF-16.
class TPgDataConverters {
public:
    TPgDataConverters() = delete;

    static TConvertStatus PgNumericToAString(TConvertInfo& ConvertInfo);
    static TConvertStatus AStringToPgNumeric(TConvertInfo& ConvertInfo);
    static TConvertStatus PgNumericToWString(TConvertInfo& ConvertInfo);
    static TConvertStatus WStringToPgNumeric(TConvertInfo& ConvertInfo);
    static TConvertStatus PgTimeStampToAString(TConvertInfo& ConvertInfo);
    static TConvertStatus AStringToPgTimeStamp(TConvertInfo& ConvertInfo);
    static TConvertStatus PgTimeStampToWString(TConvertInfo& ConvertInfo);
    static TConvertStatus WStringToPgTimeStamp(TConvertInfo& ConvertInfo);

    // A geometry (dtPgGis) gives its extended text to a text, bytes, memo
    // or variant field; from such a field it takes extended text or hex
    // binary. A text that is no geometry reports csInvalidDataMapping and
    // leaves the stored geometry as it was.
    static TConvertStatus PgGisToAString(TConvertInfo& ConvertInfo);
    static TConvertStatus AStringToPgGis(TConvertInfo& ConvertInfo);
    static TConvertStatus PgGisToExtAString(TConvertInfo& ConvertInfo);
    static TConvertStatus ExtAStringToPgGis(TConvertInfo& ConvertInfo);
    static TConvertStatus PgGisToWString(TConvertInfo& ConvertInfo);
    static TConvertStatus WStringToPgGis(TConvertInfo& ConvertInfo);
    static TConvertStatus PgGisToExtWString(TConvertInfo& ConvertInfo);
    static TConvertStatus ExtWStringToPgGis(TConvertInfo& ConvertInfo);
    static TConvertStatus PgGisToBytes(TConvertInfo& ConvertInfo);
    static TConvertStatus BytesToPgGis(TConvertInfo& ConvertInfo);
    static TConvertStatus PgGisToExtBytes(TConvertInfo& ConvertInfo);
    static TConvertStatus ExtBytesToPgGis(TConvertInfo& ConvertInfo);
    static TConvertStatus PgGisToVarBytes(TConvertInfo& ConvertInfo);
    static TConvertStatus VarBytesToPgGis(TConvertInfo& ConvertInfo);
    static TConvertStatus PgGisToExtVarBytes(TConvertInfo& ConvertInfo);
    static TConvertStatus ExtVarBytesToPgGis(TConvertInfo& ConvertInfo);
    static TConvertStatus PgGisToVariant(TConvertInfo& ConvertInfo);
    static TConvertStatus VariantToPgGis(TConvertInfo& ConvertInfo);
    static TConvertStatus PgGisToMemo(TConvertInfo& ConvertInfo);
    static TConvertStatus MemoToPgGis(TConvertInfo& ConvertInfo);
    static TConvertStatus PgGisToWideMemo(TConvertInfo& ConvertInfo);
    static TConvertStatus WideMemoToPgGis(TConvertInfo& ConvertInfo);
};

// Registers the type descriptions that mapping rules may name (once).
void InitPgTypes();

// Whether a result column of DestType may fill an output parameter of
// SourceType.
bool CheckTypeCorrespondence(TDataType SourceType, TDataType DestType);

// "precision[,scale]"; both 0 for an empty text. A part that is no integer
// raises the platform's EConvertError.
void GetPrecAndScale(const std::string& Value, int& Precision, int& Scale);
