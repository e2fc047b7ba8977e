// The main window's terminal list: read on a session, shown from memory on
// the main thread.
#pragma once

#include <string>
#include <vector>

#include "data/storage/MemDataTypes.h"
#include "framework/Variant.h"

class TMemDataSet;
class TUniQuery;

namespace app_detail {

// What a read of the terminal list gave: its columns as the database
// described them and its rows. Made on the thread that read it, handed to
// the main thread by value.
struct ListaLida {
    struct Coluna {
        std::string nome;
        TDataType tipo = 0;
        int tamanho = 0;
        int escala = 0;
        bool operator==(const Coluna&) const = default;
    };
    std::vector<Coluna> colunas;
    std::vector<std::vector<Variant>> linhas;
};

// The columns and every row of an open query, from its first row on. The
// query's thread.
ListaLida LeLista(TUniQuery& aConsulta);

// Puts a read into the list the window shows (main thread): its rows
// replace the list's, and the row that was current stays current when it
// is still there (by codmicroterminal). A list never filled, or whose
// columns the read describes otherwise, is made again with the read's
// columns: it never needs the database, so a list the database has not
// given yet waits for a read on a session, never for the database.
void MostraLista(const ListaLida& aLida, TMemDataSet& aLista);

} // namespace app_detail
