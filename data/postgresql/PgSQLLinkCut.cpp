// Cutting, from another thread, the database links of one thread.
#include "data/postgresql/PgSQLLinkCut.h"

#include "data/postgresql/PgError.h"
#include "data/postgresql/detail/PgLinkCut.h"
#include "data/postgresql/detail/PgTexts.h"
#include "net/CRVioTcp.h"

#include <algorithm>
#include <utility>

namespace postgresql_detail {

namespace {

thread_local std::shared_ptr<LinkCutState> tCurrentCut;

} // namespace

void LinkCutState::CutLink(const Link& L) {
    // A connect in progress gives up at once when its link closes; nothing
    // reads it yet.
    if (L.connecting) {
        L.vio->Close();
        return;
    }
    // A connected TCP link (TLS included) is only shut down: its socket
    // stays open, so no link made meanwhile can take its number while the
    // statement waiting on it still reads it. The owner closes it as a
    // lost link.
    if (auto* tcp = dynamic_cast<TCRVioTcp*>(L.vio)) {
        tcp->ShutDown(2);
        return;
    }
    L.vio->Close();
}

void LinkCutState::Cut() {
    std::lock_guard<std::mutex> lock(FLock);
    if (FCut) return;
    FCut = true;
    for (const Link& l : FLinks)
        CutLink(l);
}

bool LinkCutState::IsCut() const {
    std::lock_guard<std::mutex> lock(FLock);
    return FCut;
}

void LinkCutState::Restore() {
    // The links cut stay known, shut down, until their owners let them go:
    // nothing reads them again but to find them lost.
    std::lock_guard<std::mutex> lock(FLock);
    FCut = false;
}

void LinkCutState::Enter(TCRVio& Vio, bool Connecting) {
    std::lock_guard<std::mutex> lock(FLock);
    if (FCut && Connecting) throw EPgError(sFatal, pgtext::LinkCut);
    FLinks.push_back({&Vio, Connecting});
    if (FCut) CutLink(FLinks.back());
}

void LinkCutState::Leave(TCRVio& Vio) {
    std::lock_guard<std::mutex> lock(FLock);
    const auto it = std::find_if(FLinks.begin(), FLinks.end(), [&](const Link& l) { return l.vio == &Vio; });
    if (it != FLinks.end()) FLinks.erase(it);
}

std::shared_ptr<LinkCutState> CurrentLinkCut() {
    return tCurrentCut;
}

KnownLink::KnownLink(std::shared_ptr<LinkCutState> Cut, TCRVio& Vio, bool Connecting)
    : FCut(std::move(Cut)), FVio(Vio) {
    if (FCut) FCut->Enter(FVio, Connecting);
}

KnownLink::~KnownLink() {
    if (FCut) FCut->Leave(FVio);
}

} // namespace postgresql_detail

TPgSQLLinkCut::TPgSQLLinkCut() : FState(std::make_shared<postgresql_detail::LinkCutState>()) {}

TPgSQLLinkCut::~TPgSQLLinkCut() = default;

void TPgSQLLinkCut::Cut() {
    FState->Cut();
}

bool TPgSQLLinkCut::IsCut() const {
    return FState->IsCut();
}

void TPgSQLLinkCut::Restore() {
    FState->Restore();
}

TPgSQLLinkCut::Scope::Scope(TPgSQLLinkCut& Cut)
    : FPrevious(std::exchange(postgresql_detail::tCurrentCut, Cut.FState)) {}

TPgSQLLinkCut::Scope::~Scope() {
    postgresql_detail::tCurrentCut = std::move(FPrevious);
}
