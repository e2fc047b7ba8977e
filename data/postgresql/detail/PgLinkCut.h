// The links a thread's link cut knows (see PgSQLLinkCut.h): how the
// session's channel and its connect tell it about them.
#pragma once

#include <memory>
#include <mutex>
#include <vector>

class TCRVio;

namespace postgresql_detail {

// Threads: every method from any thread; the lock is held while a link is
// cut, so a link being forgotten (Leave) stays alive until its cut is over.
class LinkCutState {
public:
    void Cut();
    bool IsCut() const;
    void Restore();
    // Makes the link known until Leave. A connected link made known after
    // the cut is shut down at once (its first use fails); a link about to
    // connect raises EPgError (fatal) instead.
    void Enter(TCRVio& Vio, bool Connecting);
    // Forgets the link: from its return on no cut touches it. Called before
    // the link is closed or freed.
    void Leave(TCRVio& Vio);

private:
    struct Link {
        TCRVio* vio;
        bool connecting;
    };
    static void CutLink(const Link& L);

    mutable std::mutex FLock;
    bool FCut = false;
    std::vector<Link> FLinks;
};

// The cut installed for the calling thread; null when none.
std::shared_ptr<LinkCutState> CurrentLinkCut();

// A link known to a cut (none: nothing) for the guard's life.
class KnownLink {
public:
    KnownLink(std::shared_ptr<LinkCutState> Cut, TCRVio& Vio, bool Connecting);
    ~KnownLink();
    KnownLink(const KnownLink&) = delete;
    KnownLink& operator=(const KnownLink&) = delete;

private:
    std::shared_ptr<LinkCutState> FCut;
    TCRVio& FVio;
};

} // namespace postgresql_detail
