// The handle table scripts name objects through: handles that never come
// back, domains that keep one script's handles from another's, the bound on
// what one domain holds and what a closing domain frees.
#include "framework/Reflection.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

#include "framework/Classes.h"

namespace {

namespace handles = framework::handles;
using handles::Domain;
using handles::DomainScope;
using handles::Handle;
using handles::Hold;

// An object that notes its destruction, and may own another one.
struct Probe : TObject {
    explicit Probe(std::vector<std::string>* log, std::string name) : Log(log), Name(std::move(name)) {}
    ~Probe() override {
        delete Owned;
        Log->push_back(Name);
    }
    std::vector<std::string>* Log;
    std::string Name;
    Probe* Owned = nullptr;
};

const framework::ClassInfo& ProbeClass() {
    static const framework::ClassInfo c("TProbe", nullptr, nullptr,
                                        [](void* p) { delete static_cast<TObject*>(p); });
    return c;
}

const framework::ClassInfo& OtherClass() {
    static const framework::ClassInfo c("TOther", nullptr);
    return c;
}

TEST(HandleTable, ARetiredHandleNeverAnswersAgainHoweverOftenItsSlotIsUsed) {
    std::vector<std::string> log;
    const Handle first = handles::Add(new Probe(&log, "first"), &ProbeClass(), Hold::Owned);
    handles::Free(first);
    std::unordered_set<int64_t> seen{static_cast<int64_t>(first)};
    // The table hands the freed slot straight back each time.
    for (int i = 0; i < 20000; ++i) {
        const Handle h = handles::Add(new Probe(&log, "next"), &ProbeClass(), Hold::Owned);
        ASSERT_TRUE(seen.insert(static_cast<int64_t>(h)).second)
            << "handle " << static_cast<int64_t>(h) << " came back after " << i << " uses";
        // Below 2^53: exact in a double, as a script may carry it.
        ASSERT_GT(static_cast<int64_t>(h), 0);
        ASSERT_LT(static_cast<int64_t>(h), int64_t{1} << 53);
        ASSERT_THROW(handles::Resolve(first), framework::EInvalidHandle);
        handles::Free(h);
    }
    EXPECT_EQ(log.size(), 20001u);
}

TEST(HandleTable, ScriptValuesCarryHandlesOfEitherWidth) {
    const Handle small{5};
    const Handle wide{int64_t{1} << 40};
    EXPECT_EQ(handles::ToVariant(small).VType(), varInteger);
    EXPECT_EQ(handles::ToVariant(wide).VType(), varInt64);
    EXPECT_EQ(handles::Of(handles::ToVariant(wide)), wide);
    EXPECT_EQ(handles::Of(Null()), Handle::None);
    EXPECT_EQ(handles::Of(Variant()), Handle::None);
}

// What code in one domain may do with a handle of another: nothing.
TEST(HandleDomains, AHandleAnswersOnlyInItsOwnDomainAndToTheHost) {
    std::vector<std::string> log;
    Probe object(&log, "object");
    Domain mine, theirs;
    Handle h;
    {
        DomainScope in(mine);
        h = handles::Add(&object, &ProbeClass());
        EXPECT_EQ(handles::Resolve(h), &object);
    }
    const std::pair<const char*, std::function<void()>> refused[] = {
        {"Resolve", [&] { handles::Resolve(h); }},
        {"ClassOf", [&] { handles::ClassOf(h); }},
        {"Free", [&] { handles::Free(h); }},
        {"Bind", [&] { handles::Bind(h, &object, Hold::Borrowed); }},
    };
    DomainScope in(theirs);
    for (const auto& [name, call] : refused) {
        SCOPED_TRACE(name);
        EXPECT_THROW(call(), framework::EInvalidHandle);
    }
    EXPECT_FALSE(handles::IsValid(h));
    EXPECT_EQ(handles::Find(&object), Handle::None);
    // Handed to this domain too, the object gets a handle of its own here.
    const Handle here = handles::Add(&object, &ProbeClass());
    EXPECT_NE(here, h);
    EXPECT_EQ(handles::Find(&object), here);
    {
        DomainScope back(mine);
        EXPECT_THROW(handles::Resolve(here), framework::EInvalidHandle);
        EXPECT_EQ(handles::Resolve(h), &object);
    }
    handles::Forget(&object);
    EXPECT_FALSE(handles::IsValid(here));
}

TEST(HandleDomains, TheHostReachesEveryHandle) {
    std::vector<std::string> log;
    Probe object(&log, "object");
    Domain mine;
    Handle h;
    {
        DomainScope in(mine);
        h = handles::Add(&object, &ProbeClass());
    }
    EXPECT_FALSE(handles::InDomain());
    EXPECT_EQ(handles::Resolve(h), &object);
    // A handle the host made belongs to no script ...
    const Handle hosts = handles::Add(&log, nullptr);
    DomainScope in(mine);
    EXPECT_TRUE(handles::InDomain());
    EXPECT_THROW(handles::Resolve(hosts), framework::EInvalidHandle);
    // ... until one adopts it (the sender of a control's event).
    const Handle adopted = handles::Adopt(hosts);
    EXPECT_NE(adopted, hosts);
    EXPECT_EQ(handles::Resolve(adopted), &log);
    EXPECT_EQ(handles::Adopt(h), h);
    handles::Forget(&object);
    handles::Forget(&log);
}

TEST(HandleDomains, ABoundRefusesOnlyTheDomainThatReachedIt) {
    std::vector<std::string> log;
    std::vector<std::unique_ptr<Probe>> objects;
    for (int i = 0; i < 5; ++i)
        objects.push_back(std::make_unique<Probe>(&log, "p"));
    Domain bounded, other;
    bounded.SetLimit(3);
    {
        DomainScope in(bounded);
        handles::Add(objects[0].get(), &ProbeClass());
        handles::Add(objects[1].get(), &ProbeClass());
        const Handle reserved = handles::Reserve(&ProbeClass());
        EXPECT_EQ(bounded.Count(), 3u);
        try {
            handles::Add(objects[2].get(), &ProbeClass());
            ADD_FAILURE() << "a fourth handle was given";
        } catch (const EInvalidOperation& e) {
            EXPECT_EQ(e.Message(), "Too many script objects");
        }
        EXPECT_THROW(handles::Reserve(&ProbeClass()), EInvalidOperation);
        // An object already held is no new handle.
        handles::Add(objects[0].get(), &ProbeClass());
        handles::Free(reserved);
        handles::Add(objects[2].get(), &ProbeClass());
    }
    {
        DomainScope in(other);
        for (auto& o : objects)
            handles::Add(o.get(), &ProbeClass());
        EXPECT_EQ(other.Count(), 5u);
    }
    for (auto& o : objects)
        handles::Add(o.get(), &ProbeClass());
    for (auto& o : objects)
        handles::Forget(o.get());
    EXPECT_EQ(bounded.Count(), 0u);
    EXPECT_EQ(other.Count(), 0u);
}

// A closing domain retires every handle it holds and frees what it owns:
// an owned object that owns another owned one frees it, once. What the
// domain made for an owner, or borrowed, lives on, and so do the handles
// other domains hold.
TEST(HandleDomains, ClosingADomainFreesWhatItOwnsAndNothingElse) {
    std::vector<std::string> log;
    const size_t before = handles::LiveCount();
    auto* owned = new Probe(&log, "owned");
    auto* parent = new Probe(&log, "parent");
    parent->Owned = new Probe(&log, "child");
    Probe made(&log, "made");
    Probe borrowed(&log, "borrowed");
    Domain other;
    Handle othersHandle;
    std::vector<Handle> held;
    {
        auto closing = std::make_unique<Domain>();
        DomainScope in(*closing);
        held = {handles::Add(owned, &ProbeClass(), Hold::Owned),
                handles::Add(parent->Owned, &ProbeClass(), Hold::Owned),
                handles::Add(parent, &ProbeClass(), Hold::Owned),
                handles::Add(&made, &ProbeClass(), Hold::Made),
                handles::Add(&borrowed, &ProbeClass(), Hold::Borrowed),
                handles::Reserve(&ProbeClass())};
        {
            DomainScope there(other);
            othersHandle = handles::Add(&borrowed, &ProbeClass());
        }
        EXPECT_EQ(closing->Count(), 6u);
        closing.reset();
    }
    std::sort(log.begin(), log.end());
    EXPECT_EQ(log, (std::vector<std::string>{"child", "owned", "parent"}));
    for (Handle h : held)
        EXPECT_FALSE(handles::IsValid(h));
    EXPECT_TRUE(handles::IsValid(othersHandle));
    handles::Forget(&borrowed);
    handles::Forget(&made);
    EXPECT_EQ(handles::LiveCount(), before);
}

TEST(HandleDomains, ReleasingADomainKeepsItOpen) {
    std::vector<std::string> log;
    Domain d;
    DomainScope in(d);
    handles::Add(new Probe(&log, "first"), &ProbeClass(), Hold::Owned);
    d.Release();
    EXPECT_EQ(log, std::vector<std::string>{"first"});
    EXPECT_EQ(d.Count(), 0u);
    const Handle again = handles::Add(new Probe(&log, "second"), &ProbeClass(), Hold::Owned);
    EXPECT_TRUE(handles::IsValid(again));
    handles::Free(again);
}

// A run that is over while its domain lives on: what only the domain owned
// goes (with what it owns), and so do reserved slots; what others own, or
// what the caller claims for another owner, keeps its handle.
TEST(HandleDomains, ReleasingOwnedObjectsKeepsWhatOthersOwn) {
    std::vector<std::string> log;
    auto* parent = new Probe(&log, "parent");
    parent->Owned = new Probe(&log, "child");
    auto* claimed = new Probe(&log, "claimed");
    Probe made(&log, "made");
    Probe borrowed(&log, "borrowed");
    Domain d;
    DomainScope in(d);
    const Handle gone[] = {handles::Add(parent->Owned, &ProbeClass(), Hold::Owned),
                           handles::Add(parent, &ProbeClass(), Hold::Owned),
                           handles::Add(new Probe(&log, "owned"), &ProbeClass(), Hold::Owned),
                           handles::Reserve(&ProbeClass())};
    const Handle kept[] = {handles::Add(claimed, &ProbeClass(), Hold::Owned),
                           handles::Add(&made, &ProbeClass(), Hold::Made),
                           handles::Add(&borrowed, &ProbeClass(), Hold::Borrowed)};
    d.ReleaseOwned([&](void* object, const framework::ClassInfo*) { return object == claimed; });
    std::sort(log.begin(), log.end());
    EXPECT_EQ(log, (std::vector<std::string>{"child", "owned", "parent"}));
    for (Handle h : gone)
        EXPECT_FALSE(handles::IsValid(h));
    for (Handle h : kept)
        EXPECT_TRUE(handles::IsValid(h));
    EXPECT_EQ(d.Count(), 3u);
    handles::Free(kept[0]);
    handles::Forget(&made);
    handles::Forget(&borrowed);
}

// A domain counts as entered while any scope of it is open on the thread,
// under scopes of other domains too, and on no other thread.
TEST(HandleDomains, ADomainIsEnteredWhileAnyScopeOfItIsOpen) {
    Domain mine, other;
    EXPECT_FALSE(mine.Entered());
    {
        DomainScope outer(mine);
        DomainScope inner(other);
        EXPECT_TRUE(mine.Entered());
        EXPECT_TRUE(other.Entered());
        bool elsewhere = true;
        std::thread([&] { elsewhere = mine.Entered(); }).join();
        EXPECT_FALSE(elsewhere);
    }
    EXPECT_FALSE(mine.Entered());
    EXPECT_FALSE(other.Entered());
}

// A list keeps an object's address and the handle it was stored under.
// Another object at the freed object's address is not what was stored.
TEST(HandleTable, RecallTellsAFreedEntryFromTheObjectNowAtItsAddress) {
    std::vector<std::string> log;
    Domain d;
    DomainScope in(d);
    alignas(Probe) unsigned char place[sizeof(Probe)];
    auto* stored = new (place) Probe(&log, "stored");
    const Handle storedUnder = handles::Add(stored, &ProbeClass());
    EXPECT_EQ(handles::Recall(place, storedUnder), storedUnder);
    stored->~Probe();
    auto* successor = new (place) Probe(&log, "successor");
    const Handle successors = handles::Add(successor, &ProbeClass());
    EXPECT_THROW(handles::Recall(place, storedUnder), framework::EInvalidHandle);
    EXPECT_EQ(handles::Recall(place, successors), successors);
    // Stored by the host, with no handle: the object the table knows there.
    EXPECT_EQ(handles::Recall(place, Handle::None), successors);
    successor->~Probe();
    EXPECT_THROW(handles::Recall(place, Handle::None), framework::EInvalidHandle);
    EXPECT_EQ(handles::Recall(nullptr, storedUnder), Handle::None);
}

// An object stored by one domain and read back by another is handed to
// the reader under a handle of its own.
TEST(HandleTable, RecallHandsALiveObjectToTheReadingDomain) {
    std::vector<std::string> log;
    Probe object(&log, "object");
    Domain storing, reading;
    Handle storedUnder;
    {
        DomainScope in(storing);
        storedUnder = handles::Add(&object, &ProbeClass());
    }
    DomainScope in(reading);
    const Handle read = handles::Recall(&object, storedUnder);
    EXPECT_NE(read, storedUnder);
    EXPECT_EQ(handles::Resolve(read), &object);
    EXPECT_EQ(handles::ClassOf(read), &ProbeClass());
    handles::Forget(&object);
}

TEST(HandleTable, AnAddressTakenByAnObjectOfAnotherClassGetsAFreshHandle) {
    std::vector<std::string> log;
    Probe object(&log, "object");
    Domain d;
    DomainScope in(d);
    const Handle asProbe = handles::Add(&object, &ProbeClass());
    const Handle asOther = handles::Add(&object, &OtherClass());
    EXPECT_NE(asOther, asProbe);
    EXPECT_FALSE(handles::IsValid(asProbe));
    EXPECT_EQ(d.Count(), 1u);
    handles::Forget(&object);
}

} // namespace
