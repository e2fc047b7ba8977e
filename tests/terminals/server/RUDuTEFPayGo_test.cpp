// Payment-network table: the embedded copy, a file that replaces it, the
// lookups and the refusals.
#include "terminals/server/RUDuTEFPayGo.h"

#include "framework/Streams.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace {

TEST(TabelaRedes, EmbeddedCopyAnswersLookups) {
    testsupport::TempDir dir;
    // The table is not asked to load here. The lookups below get their rows without any load call.
    TRUDuTEFPayGoTabelaRedes t(dir.File("RedesPayGo.txt")); // no such file: the embedded copy
    struct Case {
        int code;
        const char* ip;
        const char* web;
        int sat;
    };
    const Case cases[] = {{44, "VISANET", "CIELO", 12},
                          {0, "VISANET", "", 12},
                          {52, "REDECARD", "REDE", 25},
                          {66, "SAFRA", "SAFRA", 5},
                          {109, "PAGSEGURO", "PAGSEGURO", 999}};
    for (const auto& c : cases) {
        const TRUDuTEFPayGoRede* r = t.Find(c.code);
        ASSERT_NE(r, nullptr) << c.code;
        EXPECT_EQ(r->NomeTrad, c.ip);
        EXPECT_EQ(r->NomePGWeb, c.web);
        EXPECT_EQ(r->CodSATCFe, c.sat);
    }
    EXPECT_EQ(t.Count(), 87);
    // Codes have gaps. An unknown code gives a null pointer, not an exception.
    EXPECT_EQ(t.Find(2), nullptr);
    // The Web name matches whatever its case and surrounding blanks: "  cielo " finds "CIELO",
    // code 44.
    ASSERT_NE(t.FindPGWeb("  cielo "), nullptr);
    EXPECT_EQ(t.FindPGWeb("  cielo ")->Codigo, 44);
    EXPECT_EQ(t.FindPGWeb("")->Codigo, 0); // the first network without a Web name
}

TEST(TabelaRedes, FileBesideTheProgramReplacesTheEmbeddedCopy) {
    testsupport::TempDir dir;
    const std::string file = dir.File("RedesPayGo.txt");
    // Of these five lines only 7 and 9 become rows. The # line, the code "xx" that is no number
    // and the line of three fields are skipped without an error; four fields are enough.
    framework::WriteFileBytes(file, "#comment|x|y|1|2\r\n"
                                    "7| MINHA REDE |\"A|B\"||12.345.678/0001-90 \r\n"
                                    "xx|BAD|CODE|1|\r\n"
                                    "8|SHORT|LINE\r\n"
                                    "9|NOCNPJ|WEB|33\n");
    TRUDuTEFPayGoTabelaRedes t(file);
    // The file's rows are not merged with the embedded ones: 44, found in the test above, is gone.
    EXPECT_EQ(t.Find(44), nullptr);
    ASSERT_EQ(t.Count(), 2);
    const TRUDuTEFPayGoRede& r = t.Objects(0);
    EXPECT_EQ(r.Codigo, 7);
    EXPECT_EQ(r.NomeTrad, "MINHA REDE");
    // Quotes protect the separator, so "A|B" stays one field.
    EXPECT_EQ(r.NomePGWeb, "A|B");
    // An empty SAT field reads as 999.
    EXPECT_EQ(r.CodSATCFe, 999);
    // The blank before MINHA REDE is dropped, but the one that ends the last field is kept.
    EXPECT_EQ(r.CNPJ, "12.345.678/0001-90 ");
    EXPECT_EQ(t.Objects(1).CodSATCFe, 33);
    EXPECT_EQ(t.Objects(1).CNPJ, "");
    EXPECT_THROW(t.Objects(2), EArgumentOutOfRangeException);

    // A missing file is refused by name and changes nothing.
    const std::string missing = dir.File("nada.txt");
    EXPECT_EQ(testsupport::ErrorOf([&] { t.SetFileName(missing); }),
              "Arquivo: " + missing + " não encontrado");
    // The refused name replaces neither the current one nor the rows already loaded.
    EXPECT_EQ(t.FileName(), file);
    EXPECT_TRUE(t.Loaded());
    // An embedded copy that the program does not carry.
    t.SetFileName("");
    t.SetResourceName("Outra");
    // Neither setter throws for the unknown resource; the refusal comes at the first lookup.
    EXPECT_THROW(t.Find(1), EResNotFound);
}

} // namespace
