// The first word of a text before a separator.
#pragma once

#include <string>
#include <string_view>

// The text before the first separator (all of s when there is none); s
// becomes the text after it (empty when there is none).
std::string ExtractFirstWord(std::string& s, std::string_view separator);
std::string GetFirstWord(std::string_view s, std::string_view separator);
