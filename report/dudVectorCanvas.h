// A recording of the exactly positioned text runs a view draws, so that a
// consumer can replay or inspect the text with its advances.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "gui/Graphics.h"

using TCharacterDistance = std::vector<int>;

// One text run as drawn: start point, output flags, clip rectangle, text
// (UTF-8) and the advance after each character (empty when none was given).
class TVector_ExtTextOut {
public:
    virtual ~TVector_ExtTextOut() = default;
    int X = 0;
    int Y = 0;
    unsigned Options = 0;
    TRect Rect{};
    TCharacterDistance Dx;
    std::string Str;

    // The sum of the advances (0 without any).
    int TextLength() const;
    // A readable dump of the record.
    std::string AsString() const;
};

// A run given as wide text.
class TVector_ExtTextOutW : public TVector_ExtTextOut {};
// A run given as 8-bit text of the process code page, kept converted.
class TVector_ExtTextOutA : public TVector_ExtTextOut {};

// Owns its records, in the order the runs were drawn.
class TVectorCanvas {
public:
    // Count characters of Str (UTF-16 code units) and, when Dx is given,
    // its first Count advances.
    void ExtTextOutW(int X, int Y, const int* Dx, int Count, const std::u16string& Str, const TRect& Rect,
                     unsigned Options);
    // Count bytes of Str, read as code page 1252.
    void ExtTextOutA(int X, int Y, const int* Dx, int Count, const std::string& Str, const TRect& Rect,
                     unsigned Options);
    int Count() const { return static_cast<int>(FItems.size()); }
    TVector_ExtTextOut* Items(int Index) const { return FItems.at(static_cast<size_t>(Index)).get(); }
    void Clear() { FItems.clear(); }

private:
    std::vector<std::unique_ptr<TVector_ExtTextOut>> FItems;
};
