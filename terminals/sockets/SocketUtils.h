// Small helpers of the terminal socket library: IP-literal tests and
// conversions, Base64, the 32-bit millisecond tick, big-endian packing and
// blank-trimming text splitting.
#pragma once

#include <cstdint>
#include <string>

class TStream;

// --- IP literals
// A decimal number 0..255 written with the digits "0".."9" only.
bool ByteIsOk(const std::string& Value);
// Four dot-separated parts, each accepted by ByteIsOk.
bool IsIP(const std::string& Value);
// An IPv6 literal, optionally with a zone after "%".
bool IsIP6(const std::string& Value);
// The 4 bytes of a dotted IPv4 text (each part modulo 256, 0 when not a number).
std::string IPToID(const std::string& Host);
// Fills a "::" gap up to eight groups; empty when the text has over 7 colons.
std::string ExpandIP6(const std::string& Value);
// 16 bytes of an IPv6 text (zero-filled; parsing stops at a bad group).
std::string StrToIp6(const std::string& Value);
// Compressed lower-case text of 16 address bytes.
std::string Ip6ToStr(const std::string& Value);

// --- Base64 (RFC 4648 alphabet with "=" padding)
std::string Encode3to4(const std::string& Value, const std::string& Table);
std::string EncodeBase64(const std::string& Value);

// --- ticks
// Milliseconds, low 32 bits of a monotonic counter.
std::uint32_t GetTick();
// Distance from TickOld to TickNew allowing one wrap-around; 0 when equal.
std::uint32_t TickDelta(std::uint32_t TickOld, std::uint32_t TickNew);

// --- byte packing
std::string CodeInt(std::uint16_t Value);    // 2 bytes, big-endian
std::string CodeLongInt(std::int32_t Value); // 4 bytes, big-endian
// 16-bit big-endian value at Index (counting from 1); a missing byte counts 0.
std::uint16_t DecodeInt(const std::string& Value, int Index);
std::int32_t SwapBytes(std::int32_t Value);

// --- text splitting (blanks are character 32 only)
std::string TrimSPLeft(const std::string& S);
std::string TrimSPRight(const std::string& S);
std::string TrimSP(const std::string& S);
std::string SeparateLeft(const std::string& Value, const std::string& Delimiter);
std::string SeparateRight(const std::string& Value, const std::string& Delimiter);
// Returns the part before Delimiter and leaves the rest in Value.
std::string FetchBin(std::string& Value, const std::string& Delimiter);
std::string Fetch(std::string& Value, const std::string& Delimiter);
std::string ReplaceString(const std::string& Value, const std::string& Search, const std::string& Replace);
// Position (from 1) of the first CR or LF, or -1; Terminator receives the
// line ending found there (CR, LF, CR LF or LF CR).
int PosCRLF(const std::string& Value, std::string& Terminator);
int CountOfChar(const std::string& Value, char Chr);

// Up to Len bytes from the stream's position; the bytes to the stream.
std::string ReadStrFromStream(TStream& Stream, int Len);
void WriteStrToStream(TStream& Stream, const std::string& Value);
