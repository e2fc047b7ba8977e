// String routines of the terminal library: padding, filtering, accent
// removal and splitting of delimited text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class TStrings;

// Every message text of the components passes through here before it is
// raised or logged; it returns the text unchanged.
std::string RUDuStr(std::string_view Text);

// UTF-8 text to code page 1252 bytes ('?' for characters the code page lacks).
std::string NativeStringToAnsi(std::string_view Text);
// The one-byte string with that code.
std::string AnsiChr(unsigned char Code);
// Length in characters; the leftmost Count characters.
size_t LengthNativeString(std::string_view Text);
std::string LeftStrNativeString(std::string_view Text, size_t Count);

// A shorter text is filled on the left with Fill up to Length characters; a
// longer or equal one is cut to its leftmost Length characters.
std::string PadLeft(std::string_view Text, size_t Length, char Fill = ' ');
// PadLeft of the trimmed text (or of the number's decimal text) with '0'.
std::string Poem_Zeros(std::string_view Text, size_t Length);
std::string Poem_Zeros(int64_t Number, size_t Length);
std::string Space(size_t Count);
// 1-based character position of the last occurrence of Sub (occurrences may
// overlap); 0 when absent or Sub is empty.
size_t PosLast(std::string_view Sub, std::string_view Text);

bool CharIsNum(char C);
bool CharIsHexa(char C);
// True when every character is a hexadecimal digit (so true for "").
bool StrIsHexa(std::string_view Text);
// The text with every character other than '0'..'9' removed.
std::string OnlyNumber(std::string_view Text);

// The accent-free form of a code page 1252 character; codes below 192 are
// returned unchanged.
char TiraAcento(char C);
// Accent removal of UTF-8 text (bytes that are not valid UTF-8 are taken as
// code page 1252): each character loses its accent; what is then not
// printable ASCII, BS, LF or CR becomes a blank.
std::string TiraAcentos(std::string_view Text);

// Splits Text at Delimiter (blanks are ordinary characters; a piece that
// begins with Quote runs to the matching quote, may hold the delimiter, and a
// doubled quote inside stands for one) and appends the pieces to List.
// Returns the number of pieces; 0 for an empty text.
int AddDelimitedTextToList(std::string_view Text, char Delimiter, TStrings& List, char Quote = '"');
// The pieces of AddDelimitedTextToList with '"' as quote character.
std::vector<std::string> Split(char Delimiter, std::string_view Text);
