// The scale model a terminal's row names in microterminal.modelobalanca.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "terminals/devices/RUDuBAL.h"

namespace app_detail {

// The width of microterminal.modelobalanca: no longer name can be stored.
inline constexpr size_t kLarguraModeloBalanca = 20;

// The model a row's name selects, in any letter case and without the blanks
// around it: the model text of its driver ("Toledo", "Filizola", ...; a text
// two models share selects the first, as rows have always meant it:
// "Urano"); the name of a model whose text is another's ("UranoPOP"); a
// model text longer than the column cut to its width ("Toledo 9091 8530
// 854"); or the model's number ("20"). An empty or unknown name keeps the
// Toledo driver, which the terminals have always been asked through.
TRUDuBALModelo ModeloDaBalanca(std::string_view aNome);

// The name a row stores to select aModelo, as ModeloDaBalanca reads it: its
// model text where that selects it and fits the column, else its own name,
// the text cut to the column, or its number.
std::string NomeDaBalanca(TRUDuBALModelo aModelo);

} // namespace app_detail
