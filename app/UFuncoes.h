// Start-up routines of the order-taking program: connecting the database.
#pragma once

// Connects the database from "arquivo.ini" (section "bd": "host", "nome";
// section "dadosbanco": "login", "senha"; port 5432) and opens what the
// dialogs need: the product list, both settings tables, the terminal list
// (after marking free terminals inactive). A failure is reported as "Não
// foi possivel conectar ao banco de dados!" and leaves the rest undone; the
// program goes on without a database. Returns whether everything opened.
bool ConectarBanco();

// Makes sure a dialog step finds the database as start-up left it. When the
// link is down (lost with a server restart or a network cut, or never made
// at start), or no longer answers, or one of the queries start-up opened is
// closed, connects again from "arquivo.ini" and reopens the product list,
// both settings tables and the terminal list. Does nothing while all is in
// place; raises the failure while the database is still away. Call it only
// between database operations: a link that does not answer is closed with
// every query on it.
void ReconectaBanco();
