// Start-up routines of the order-taking program: connecting the database.
#pragma once

// Connects the database from "arquivo.ini" (section "bd": "host", "nome";
// section "dadosbanco": "login", "senha"; port 5432) and opens what the
// dialogs need: the product list, both settings tables, the terminal list
// (after marking free terminals inactive). A failure is reported as "Não
// foi possivel conectar ao banco de dados!" and leaves the rest undone; the
// program goes on without a database. Returns whether everything opened.
bool ConectarBanco();
