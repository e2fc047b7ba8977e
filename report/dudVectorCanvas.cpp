// Text runs recorded by the text renderer.
#include "report/dudVectorCanvas.h"

#include <algorithm>

#include "framework/Text.h"

// Turns drawn text runs into records that TVectorCanvas keeps in drawing order, with wide and
// 8-bit text both converted to UTF-8. A record can then report the sum of its advances or dump
// itself as text.
int TVector_ExtTextOut::TextLength() const {
    int sum = 0;
    for (int d : Dx)
        sum += d;
    return sum;
}

std::string TVector_ExtTextOut::AsString() const {
    // Both kinds dump under the wide name: the text is held wide either way.
    std::string s = "ExtTextOutW\r\n  X, Y, Options: " + std::to_string(X) + ", " + std::to_string(Y) + ", " +
                    std::to_string(Options);
    s += "\r\n  Rect: " + std::to_string(Rect.Left) + " " + std::to_string(Rect.Top) + " " +
         std::to_string(Rect.Right) + " " + std::to_string(Rect.Bottom);
    s += "\r\n  Text: " + Str;
    s += "\r\n  Dx:";
    for (int d : Dx)
        s += " " + std::to_string(d);
    return s;
}

void TVectorCanvas::ExtTextOutW(int X, int Y, const int* Dx, int Count, const std::u16string& Str,
                                const TRect& Rect, unsigned Options) {
    auto item = std::make_unique<TVector_ExtTextOutW>();
    // A negative Count becomes 0 before the cast, since -1 as size_t would be huge and select the
    // whole string. With Count 5 and three units in Str, n is 3.
    const size_t n = std::min(static_cast<size_t>(std::max(Count, 0)), Str.size());
    item->X = X;
    item->Y = Y;
    item->Options = Options;
    item->Rect = Rect;
    item->Str = Utf16ToUtf8(Str.substr(0, n));
    // Copies Count advances, not n, so Dx must supply that many even when Str is shorter.
    if (Dx) item->Dx.assign(Dx, Dx + std::max(Count, 0));
    FItems.push_back(std::move(item));
}

void TVectorCanvas::ExtTextOutA(int X, int Y, const int* Dx, int Count, const std::string& Str,
                                const TRect& Rect, unsigned Options) {
    auto item = std::make_unique<TVector_ExtTextOutA>();
    const size_t n = std::min(static_cast<size_t>(std::max(Count, 0)), Str.size());
    item->X = X;
    item->Y = Y;
    item->Options = Options;
    item->Rect = Rect;
    // Cut before converting, because Count means source bytes and one byte can become several in
    // UTF-8.
    item->Str = Cp1252ToUtf8(Str.substr(0, n));
    if (Dx) item->Dx.assign(Dx, Dx + std::max(Count, 0));
    FItems.push_back(std::move(item));
}
