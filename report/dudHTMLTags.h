// Rich-text tags of text objects (bold, italic, underline, strike-out,
// no-wrap runs, subscript, superscript, font colour): finding and removing
// them, the formatting of every remaining character line by line, width
// measuring with that formatting, spreading extra pixels over an array, and
// syllable breaks of Russian words.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "gui/Graphics.h"

enum TSubStyle { ssNormal, ssSubscript, ssSuperscript };

// The formatting of one character of a text without tags.
struct TdudHTMLTag {
    int Position = 0; // 1-based position in the renderer's plain text (tags included)
    int Size = 0;     // points
    int AddY = 0;     // 1 for subscript
    TFontStyles Style = 0;
    TColor Color = clBlack;
    bool Default = false; // continues the previous character's run
    bool Small = false;   // Size differs from the default size
    bool DontWRAP = false;
    TSubStyle SubType = ssNormal;
    // Copies every field except DontWRAP.
    void Assign(const TdudHTMLTag& Source);
};

// The tags of one laid-out line, in character order.
class TdudHTMLTags {
public:
    int Count() const { return static_cast<int>(FItems.size()); }
    TdudHTMLTag* Items(int Index) const { return FItems.at(static_cast<size_t>(Index)).get(); }
    TdudHTMLTag* Add();
    void Clear() { FItems.clear(); }

private:
    friend class TdudHTMLTagsList;
    std::vector<std::unique_ptr<TdudHTMLTag>> FItems;
};

// The tag lines of a laid-out text and the state of the tag parser.
// One renderer owns one list; not shared between threads.
class TdudHTMLTagsList {
public:
    TdudHTMLTagsList();

    bool AllowTags = true;
    int Position = 1;

    // Defaults, current formatting reset, position 1, no lines.
    void SetDefaults(TColor DefColor, int DefSize, TFontStyles DefStyle);
    // Adds an empty line once a first line exists.
    void NewLine();
    // A new tag at the end of the last line (making the first line).
    TdudHTMLTag* Add();
    // The tag before the last one of the last line, or the last tag of the
    // line before when the last line holds fewer than two; nullptr.
    TdudHTMLTag* GetPrevTag() const;
    // Cuts the last line after TagsCount tags; AddBreak appends a copy of
    // the last kept tag (for an inserted hyphen).
    void Wrap(int TagsCount, bool AddBreak);
    int Count() const { return static_cast<int>(FLines.size()); }
    TdudHTMLTags* Items(int Index) const { return FLines.at(static_cast<size_t>(Index)).get(); }
    void Clear() { FLines.clear(); }
    // Removes the recognised tags from S (characters as code points) and
    // records one tag per remaining character in the last line.
    void ExpandHTMLTags(std::u32string& S);
    // Widths of the characters of S with the formatting of line LineIndex,
    // each plus Add; cumulative sums when Cumulative. Answers the total.
    int FillCharSpacingArray(std::vector<int>& Array, const std::u32string& S, TCanvas& Canvas, int LineIndex,
                             int Add, bool Cumulative = false);

    TColor DefColor() const { return FDefColor; }
    int DefSize() const { return FDefSize; }
    TFontStyles DefStyle() const { return FDefStyle; }

private:
    struct OpenTag {
        std::string Name;
        std::string Attr;
    };
    void AddTag();
    // Closes the entry named Name; reopenings are inserted at InsertAt.
    void CloseTag(const std::string& Name, std::u32string& S, size_t InsertAt);

    std::vector<std::unique_ptr<TdudHTMLTags>> FLines;
    std::vector<OpenTag> FStack;
    TColor FColor = clBlack;
    int FSize = 10;
    TFontStyles FStyle = 0;
    int FAddY = 0;
    bool FDontWRAP = false;
    TSubStyle FSubStyle = ssNormal;
    TColor FDefColor = clBlack;
    int FDefSize = 10;
    TFontStyles FDefStyle = 0;
};

// Spreads Count increments of Value over Array[First..Last] by halving.
void IncArray(std::vector<int>& Array, int First, int Last, int Count, int Value);
// The break positions (ascending) of an upper-case Russian word: a break
// at p allows a split after the p-th character.
std::vector<int> BreakRussianWord(const std::u32string& W);
// More than one character and at least one vowel.
bool Check1and5(const std::u32string& W);
// A copy of Font turned by Angle degrees.
TFont dudCreateRotatedFont(const TFont& Font, int Angle);

namespace report_detail {
std::u32string Utf8ToUtf32(const std::string& S);
std::string Utf32ToUtf8(const std::u32string& S);
} // namespace report_detail
