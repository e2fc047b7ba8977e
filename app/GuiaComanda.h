// The order ticket's printing as the order lines reach it: a routine that
// the report side installs. Without it, storing a line logs that no ticket
// printer is linked and prints nothing.
#pragma once

#include <functional>
#include <string>

// Prints the ticket of the order line with that sequence number on the
// named printer; raises on failure. Runs on the main thread.
using TImprimeGuiaComanda = std::function<void(int Sequencia, const std::string& Impressora)>;

void SetImprimeGuiaComanda(TImprimeGuiaComanda aRotina);
const TImprimeGuiaComanda& ImprimeGuiaComanda();
