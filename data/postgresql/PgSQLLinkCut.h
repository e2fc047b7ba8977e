// Cutting, from another thread, the database links of one thread.
#pragma once

#include <memory>

namespace postgresql_detail {
class LinkCutState;
} // namespace postgresql_detail

// Lets another thread cut at once whatever links to the server the sessions
// of one thread hold (a worker stuck in a statement on a server that no
// longer answers, while the program stops), and keeps that thread from
// opening more.
//
// Life cycle: made by the owner of the thread; the thread installs it for
// itself (Scope) before it opens sessions. From then on every link a
// session opens on that thread (its login, a reconnect, a cancel request)
// is known to the cut until the link is freed. Cut shuts those links down:
// a statement waiting for its answer fails at once, as on a lost link
// (EPgError, fatal), and the server, finding the link closed, rolls the
// session's open transaction back (a commit already sent may still be
// carried out). A link the thread opens after the cut fails before it
// connects, until Restore lifts the cut (a thread that goes on working once
// what it waited for was cut short). The cut holds no link: it may go before
// or after the sessions.
// Errors: none of its own; what a cut link's user sees is EPgError.
// Threads: Cut, IsCut and Restore from any thread (the owner orders Cut and
// Restore); a Scope on the thread it covers.
class TPgSQLLinkCut {
public:
    TPgSQLLinkCut();
    ~TPgSQLLinkCut();
    TPgSQLLinkCut(const TPgSQLLinkCut&) = delete;
    TPgSQLLinkCut& operator=(const TPgSQLLinkCut&) = delete;

    // Cuts the links known now and every link opened later. Again: nothing.
    void Cut();
    bool IsCut() const;
    // Lifts the cut: links opened from now on connect again. The links it cut
    // stay cut (their users find them lost and close them). Not cut: nothing.
    void Restore();

    // Installs the cut for the calling thread while it lives; the one
    // installed before comes back after it.
    class Scope {
    public:
        explicit Scope(TPgSQLLinkCut& Cut);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        std::shared_ptr<postgresql_detail::LinkCutState> FPrevious;
    };

private:
    std::shared_ptr<postgresql_detail::LinkCutState> FState;
};
