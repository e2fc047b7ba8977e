// A script given as SQL text, cut by the PostgreSQL provider's processor
// without a server: lines lose their trailing blanks and end in CR LF only
// outside string literals, whose blanks and line breaks are their value.
#include "data/access/DAScript.h"
#include "data/postgresql/PgScriptProcessor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A script on the provider's processor; cutting needs no connection.
struct PgTextScript : TDAScript {
    PgTextScript() : TDAScript(nullptr) {}
    std::unique_ptr<TDAScriptProcessor> CreateProcessor() override {
        return std::make_unique<TPgScriptProcessor>(this);
    }
};

std::vector<std::string> Statements(const std::string& Text) {
    PgTextScript s;
    s.SetSQL(Text);
    std::vector<std::string> got;
    for (const TDAStatement& st : s.Statements())
        got.push_back(st.SQL);
    return got;
}

} // namespace

TEST(PgScriptText, StringLiteralsKeepTheirBlanksAndLineBreaks) {
    struct Case {
        const char* Text;
        std::vector<std::string> Statements;
    };
    const Case cases[] = {
        // Inside the literal the blanks and the LF stay; outside, the line
        // loses its blanks.
        {"select 'a  \nb'  ;  \nselect 2  \n", {"select 'a  \nb'  ", "select 2\r\n"}},
        // The dialect's other string forms, and a CR LF written in a literal.
        {"select E'c \r\nd' ,$$x \n$$,$q$ \n$q$", {"select E'c \r\nd' ,$$x \n$$,$q$ \n$q$"}},
        // A line break outside becomes CR LF.
        {"select 1,  \n 'z '", {"select 1,\r\n 'z '"}},
        // A quote inside a comment opens no literal.
        {"select 1 -- it's  \n, 2", {"select 1 -- it's\r\n, 2"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Statements(c.Text), c.Statements) << c.Text;
}
