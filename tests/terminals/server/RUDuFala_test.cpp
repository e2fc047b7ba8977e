// Spoken numbers: the words made of a number, the word split of Falar and
// the sound file chosen for each word (played through a recording stand-in
// for the player).
#include "terminals/server/RUDuFala.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "platform/Exception.h"
#include "support/TestSupport.h"

namespace {

// A file that does not exist gives an empty string, which is how a test sees that the player never
// ran.
std::string Slurp(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// A folder of sound files and a player script that records what it plays.
class Sounds {
public:
    Sounds() {
        FPlayer = FDir.File("player.sh");
        // The script appends the base name of its first argument, one line per call, so the file
        // shows both which sounds were played and in what order. The temporary stream closes at
        // the end of the statement, so the script is complete before anything runs it.
        std::ofstream(FPlayer) << "#!/bin/sh\nbasename \"$1\" >> '" << FDir.File("played.txt") << "'\n";
        ::chmod(FPlayer.c_str(), 0755);
        FFolder = FDir.File("sons");
        ::mkdir(FFolder.c_str(), 0755);
    }
    // The content is only filler: the recording script looks at the name and never opens the
    // sound.
    void Add(const std::string& name) { std::ofstream(FFolder + "/" + name) << "RIFF"; }
    void Configure(TRUDuFala& fala) {
        fala.SetOrigemArquivos(FFolder);
        fala.SetLinuxComando(FPlayer);
    }
    // The record is never cleared, so a later check in the same test must also expect the earlier
    // sounds.
    std::string Played() { return Slurp(FDir.File("played.txt")); }
    const std::string& Folder() const { return FFolder; }

private:
    testsupport::TempDir FDir;
    std::string FPlayer, FFolder;
};

} // namespace

// Assigning a text drops the number set before it: ValorFalar goes from 7 to 0. Blanks are trimmed
// with or without accent removal.
TEST(RUDuFala, StrFalarIsTrimmedWithoutAccents) {
    TRUDuFala fala(nullptr);
    fala.SetValorFalar(7);
    fala.SetStrFalar("  Três  ");
    EXPECT_EQ(fala.StrFalar(), "Tres");
    EXPECT_EQ(fala.ValorFalar(), 0);
    fala.SetRemoveAcentos(false);
    fala.SetStrFalar(" Três ");
    EXPECT_EQ(fala.StrFalar(), "Três");
}

// The money flag picks the wording: 1000 is "Hum Mil Reais" or "Um Mil". Zero as money gives no
// words at all, while a plain zero is spoken. "Tres" shows that number words lose their accents
// too.
TEST(RUDuFala, NumbersBecomeWords) {
    struct Case {
        double value;
        bool money;
        const char* words;
    };
    const Case cases[] = {
        {1000, true, "Hum Mil Reais"},
        {1000, false, "Um Mil"},
        {12.5, true, "Doze Reais e Cinquenta Centavos"},
        {0, true, ""},
        {12, false, "Doze"},
        {3, false, "Tres"},
        {0, false, "Zero"},
    };
    for (const auto& c : cases) {
        TRUDuFala fala(nullptr);
        fala.SetValorDinheiro(c.money);
        fala.SetValorFalar(c.value);
        EXPECT_EQ(fala.StrFalar(), c.words) << c.value;
        EXPECT_EQ(fala.ValorFalar(), c.value);
        EXPECT_EQ(fala.ComponentCount(), 0); // the words component is gone
    }
    TRUDuFala fala(nullptr);
    // A number too large to word raises, leaves the value at 0 and must still free the temporary
    // words component.
    EXPECT_THROW(fala.SetValorFalar(1e12), Exception);
    EXPECT_EQ(fala.ValorFalar(), 0);
    EXPECT_EQ(fala.ComponentCount(), 0);
}

// Comma, semicolon and bar all split words, and the empty piece between the two semicolons is
// skipped. "Um" finds um.wav because case is ignored by default. A word without a file is passed
// over without stopping the rest.
TEST(RUDuFala, FalarPlaysEachWordInOrder) {
    Sounds sounds;
    for (const char* n : {"um.wav", "dois.wav", "tres.wav", "notes.txt"})
        sounds.Add(n);
    TRUDuFala fala(nullptr);
    sounds.Configure(fala);
    fala.SetStrFalar("Um,Dois;;Tres|quatro"); // quatro has no file
    fala.Falar();
    EXPECT_EQ(sounds.Played(), "um.wav\ndois.wav\ntres.wav\n");
}

TEST(RUDuFala, CaseOfWordsAndFiles) {
    Sounds sounds;
    sounds.Add("cinco.wav");
    sounds.Add("SEIS.WAV"); // the extension matches without regard to case
    TRUDuFala fala(nullptr);
    sounds.Configure(fala);
    fala.SetIgnorarCaixa(false);
    fala.SetStrFalar("Cinco");
    fala.Falar();
    EXPECT_EQ(sounds.Played(), "");
    // A second file beside cinco.wav, which needs a file system that tells case apart. The list
    // read by the first Falar does not have it yet, hence the new folder text below.
    sounds.Add("Cinco.wav");
    fala.SetOrigemArquivos(sounds.Folder() + "/"); // a new folder text reloads the list
    fala.Falar();
    EXPECT_EQ(sounds.Played(), "Cinco.wav\n");

    fala.SetIgnorarCaixa(true);
    fala.SetExtensaoSons(".WAV");
    fala.SetStrFalar("seis");
    fala.Falar();
    // Still holds the line of the earlier Falar, as the record accumulates.
    EXPECT_EQ(sounds.Played(), "Cinco.wav\nSEIS.WAV\n");
}

// The folder exists but has no sound in it. Falar raises only when there is something to say.
TEST(RUDuFala, EmptyFolderRaises) {
    Sounds sounds;
    TRUDuFala fala(nullptr);
    sounds.Configure(fala);
    fala.SetStrFalar("um");
    try {
        fala.Falar();
        FAIL();
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "Nenhum arquivo *.wav\r\n encontrado na pasta: " + sounds.Folder());
    }
    fala.SetStrFalar("");
    EXPECT_NO_THROW(fala.Falar()); // nothing to say: the folder is not read
}

TEST(RUDuFala, PlayerFailuresAreOnlyReported) {
    Sounds sounds;
    sounds.Add("um.wav");
    TRUDuFala fala(nullptr);
    sounds.Configure(fala);
    fala.SetStrFalar("um");
    const std::string file = sounds.Folder() + "/um.wav";
    // One row for each way to fail: a player that cannot be started, one that ends with a nonzero
    // exit code, and none set. In each, Falar returns normally and the report names the file.
    const struct {
        const char* player;
        std::string report;
    } cases[] = {
        {"no-such-player-here",
         "TRUDuFala: no-such-player-here could not play " + file + ": No such file or directory\n"},
        {"false", "TRUDuFala: false could not play " + file + ": exit code 1\n"},
        {"", "TRUDuFala: no sound player set, " + file + " not played\n"},
    };
    for (const auto& c : cases) {
        fala.SetLinuxComando(c.player);
        std::ostringstream log;
        // The reports go to std::clog, so its buffer is swapped for the length of the call. It
        // must be put back before log goes out of scope, or clog would write into a destroyed
        // buffer; EXPECT_NO_THROW catches exceptions, so the restoring line is reached even if
        // Falar throws.
        std::streambuf* const old = std::clog.rdbuf(log.rdbuf());
        EXPECT_NO_THROW(fala.Falar()) << c.player;
        std::clog.rdbuf(old);
        EXPECT_EQ(log.str(), c.report) << c.player;
    }
}

// With lsRecurso neither call raises, although no folder or player is set here.
TEST(RUDuFala, ResourceSoundsAreNotBuiltIn) {
    TRUDuFala fala(nullptr);
    fala.SetLocalSons(lsRecurso);
    fala.SetStrFalar("um dois");
    EXPECT_NO_THROW(fala.Falar());
    EXPECT_NO_THROW(fala.CarregaArquivosSons());
}
