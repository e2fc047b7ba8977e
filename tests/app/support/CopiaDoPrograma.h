// The program itself as a process, in a folder of its own: for the tests of
// what only a real process shows (its single instance, its stop by a
// signal, its output on a pipe nobody reads).
#pragma once

#include <chrono>
#include <string>

#include "support/TestSupport.h"

namespace apptest {

// The whole content of a file; empty when there is none.
std::string Le(const std::string& aArquivo);

// Every copy of the program takes one machine-wide name, and other tests
// (the window's run under X among them) start copies too: waits until none
// holds it. False when one still does at aLimite.
bool EsperaVez(std::chrono::steady_clock::time_point aLimite);

// A copy of the built program with its "arquivo.ini" in a temporary folder.
// Inicia starts it in the background (its process id in "pid", its exit
// status in "rc" once it ends); Executa runs it to its end. The destructor
// kills a copy still running (only that process, by its id) and waits
// until it is gone, name and port with it.
class CopiaDoPrograma {
public:
    // Existe() is false when the program is not built.
    explicit CopiaDoPrograma(const std::string& aArquivoIni);
    ~CopiaDoPrograma();
    CopiaDoPrograma(const CopiaDoPrograma&) = delete;
    CopiaDoPrograma& operator=(const CopiaDoPrograma&) = delete;

    bool Existe() const { return FExiste; }
    // Writes "MicroTerminal.ini" for a PMTG server on a port reserved for
    // the copy's life (the one before is let go), with aExtra lines in its
    // section; Porta() is that port.
    void NovaPorta(const std::string& aExtra = "");
    int Porta() const { return FPorta.Number(); }

    // Starts the copy in the background, its output to aSaida in its folder.
    // `aAmbiente` goes in front of the command (variables, env).
    void Inicia(const std::string& aSaida, const std::string& aAmbiente = "");
    // Runs the copy to its end (20 s at most), its output to aSaida; its
    // status as std::system gives it.
    int Executa(const std::string& aSaida, const std::string& aAmbiente = "");
    // Sends the signal (a name such as "TERM", or a number) to the copy
    // started by Inicia.
    void Sinal(const std::string& aSinal);
    // Ends the copy started by Inicia with the signal and waits until it is
    // gone.
    void Para(const std::string& aSinal = "TERM");
    // Its exit status as the shell gives it ("0\n"; 128 and the signal's
    // number when one ended it); empty while it runs. The status is written
    // aside and renamed, so it is never read half-written.
    std::string Fim() const { return Le(pasta.File("rc")); }

    testsupport::TempDir pasta;

private:
    testsupport::ReservedPort FPorta;
    bool FExiste = false;
};

} // namespace apptest
