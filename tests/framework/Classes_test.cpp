// Component ownership, naming and free notification.
#include "framework/Classes.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// Records what it is told and when it dies.
class Probe : public TComponent {
public:
    // The log is borrowed and written to by the destructor, so it must outlive the probe. A
    // non-null owner takes over freeing the probe.
    Probe(TComponent* owner, std::vector<std::string>* log, std::string tag)
        : TComponent(owner), FLog(log), FTagText(std::move(tag)) {}
    // This body runs before the TComponent destructor, so a probe logs its own end before the
    // frees and notices that the base class then causes.
    ~Probe() override { FLog->push_back("free " + FTagText); }
    TComponent* Watched = nullptr;

protected:
    // The base class sees the notice first. Watched is compared by address and then cleared,
    // because the component it points to is already being destroyed and must not be used.
    void Notification(TComponent* AComponent, TOperation Operation) override {
        TComponent::Notification(AComponent, Operation);
        if (Operation == opRemove && AComponent == Watched) {
            FLog->push_back(FTagText + " lost its reference");
            Watched = nullptr;
        }
    }

private:
    std::vector<std::string>* FLog;
    std::string FTagText;
};

} // namespace

TEST(Component, OwnerFreesItsComponentsLastFirst) {
    std::vector<std::string> log;
    {
        auto owner = std::make_unique<Probe>(nullptr, &log, "owner");
        // The plain new is not a leak: the owner frees both probes. They go in reverse order of
        // creation, after the owner has logged its own end.
        new Probe(owner.get(), &log, "a");
        new Probe(owner.get(), &log, "b");
        EXPECT_EQ(owner->ComponentCount(), 2);
    }
    EXPECT_EQ(log, (std::vector<std::string>{"free owner", "free b", "free a"}));
}

TEST(Component, FreeingAnOwnedComponentEarlyLeavesItsOwner) {
    std::vector<std::string> log;
    auto owner = std::make_unique<TComponent>(nullptr);
    auto* a = new Probe(owner.get(), &log, "a");
    auto* b = new Probe(owner.get(), &log, "b");
    // Deleting a component takes it out of its owner's list, so b moves down to index 0. If the
    // entry stayed, the reset below would free a second time.
    delete a;
    ASSERT_EQ(owner->ComponentCount(), 1);
    EXPECT_EQ(owner->Components(0), b);
    EXPECT_EQ(b->ComponentIndex(), 0);
    EXPECT_THROW(owner->Components(1), EListError);
    owner.reset();
    EXPECT_EQ(log, (std::vector<std::string>{"free a", "free b"}));
}

TEST(Component, FreeNotificationClearsDanglingReferences) {
    std::vector<std::string> log;
    auto user = std::make_unique<Probe>(nullptr, &log, "user");
    auto used = std::make_unique<Probe>(nullptr, &log, "used");
    user->Watched = used.get();
    // The user asks to hear of the end of the used component. The notice comes from the base
    // destructor, which is why "free used" is logged before the lost reference.
    user->FreeNotification(used.get());
    used.reset();
    EXPECT_EQ(user->Watched, nullptr);
    EXPECT_EQ(log, (std::vector<std::string>{"free used", "user lost its reference"}));

    // Once removed, the link is gone both ways: nothing is told.
    log.clear();
    auto other = std::make_unique<Probe>(nullptr, &log, "other");
    user->Watched = other.get();
    user->FreeNotification(other.get());
    user->RemoveFreeNotification(other.get());
    other.reset();
    // Watched still holds the old address because no notice came. It may be compared with null but
    // not followed.
    EXPECT_NE(user->Watched, nullptr);
    EXPECT_EQ(log, (std::vector<std::string>{"free other"}));
}

// Each side's request is held separately, so one side withdrawing must not cancel what the other
// asked for.
TEST(Component, ALinkBothSidesAskedForStaysUntilBothRemoveIt) {
    std::vector<std::string> log;
    auto a = std::make_unique<Probe>(nullptr, &log, "a");
    auto b = std::make_unique<Probe>(nullptr, &log, "b");
    a->Watched = b.get();
    b->Watched = a.get();
    a->FreeNotification(b.get());
    b->FreeNotification(a.get());
    // b stops watching a; a still watches b and must hear of its end.
    b->Watched = nullptr;
    // This takes back b's own request and leaves the one a made, so a still gets its notice when b
    // goes.
    b->RemoveFreeNotification(a.get());
    b.reset();
    EXPECT_EQ(a->Watched, nullptr);
    EXPECT_EQ(log, (std::vector<std::string>{"free b", "a lost its reference"}));

    // Taken back from either side in turn, the link is gone.
    log.clear();
    auto c = std::make_unique<Probe>(nullptr, &log, "c");
    a->Watched = c.get();
    a->FreeNotification(c.get());
    c->FreeNotification(a.get());
    a->RemoveFreeNotification(c.get());
    c->RemoveFreeNotification(a.get());
    c.reset();
    EXPECT_NE(a->Watched, nullptr);
    EXPECT_EQ(log, (std::vector<std::string>{"free c"}));
}

// A component that goes first must remove itself from those it asked to hear from, or the later
// reset would notify freed memory.
TEST(Component, UserDestroyedFirstIsUnlinkedFromTheUsed) {
    std::vector<std::string> log;
    auto used = std::make_unique<Probe>(nullptr, &log, "used");
    auto user = std::make_unique<Probe>(nullptr, &log, "user");
    user->FreeNotification(used.get());
    user.reset();
    used.reset(); // must not call back into the freed user
    EXPECT_EQ(log, (std::vector<std::string>{"free user", "free used"}));
}

TEST(Component, NamesAreIdentifiersUniqueUnderOneOwner) {
    auto owner = std::make_unique<TComponent>(nullptr);
    auto* a = new TComponent(owner.get());
    auto* b = new TComponent(owner.get());
    a->SetName("Fala1");
    EXPECT_EQ(owner->FindComponent("FALA1"), a);
    EXPECT_EQ(owner->FindComponent("missing"), nullptr);
    // Neither component b nor the owner has a name yet, and an empty search must still not match
    // an unnamed component.
    EXPECT_EQ(owner->FindComponent(""), nullptr);
    // Names differing just in case count as duplicates. The refused name is not stored, so b stays
    // unnamed.
    EXPECT_THROW(b->SetName("fala1"), EComponentError);
    EXPECT_EQ(b->Name(), "");
    // A leading digit, a blank and a hyphen each break the identifier rule, while a leading
    // underscore is fine, as _Ok2 shows below.
    for (const char* bad : {"1abc", "a b", "a-b"}) {
        try {
            b->SetName(bad);
            ADD_FAILURE() << bad;
        } catch (const EComponentError& e) {
            EXPECT_EQ(e.Message(), std::string("'") + bad + "' is not a valid component name");
        }
    }
    b->SetName("_Ok2");
    EXPECT_EQ(b->Name(), "_Ok2");
}

// The flags are separate bits, so each check masks out the one it is about, and ending the load
// clears csLoading.
TEST(Component, StateFlags) {
    TComponent c(nullptr);
    EXPECT_EQ(c.ComponentState() & csDesigning, 0u);
    c.SetDesigning(true);
    c.BeginLoading();
    EXPECT_NE(c.ComponentState() & csDesigning, 0u);
    EXPECT_NE(c.ComponentState() & csLoading, 0u);
    c.EndLoading();
    EXPECT_EQ(c.ComponentState() & csLoading, 0u);
}

TEST(Persistent, AssignWithoutSupportRaisesConvertError) {
    TComponent a(nullptr), b(nullptr);
    try {
        a.Assign(&b);
        FAIL();
    } catch (const EConvertError& e) {
        EXPECT_EQ(e.Message(), "Cannot assign a TComponent to a TComponent");
    }
}

TEST(List, IndexingRemovalAndErrors) {
    int a = 1, b = 2, c = 3;
    TList l;
    EXPECT_EQ(l.Add(&a), 0);
    l.Add(&b);
    // Inserting at 0 shifts the others up, giving c, a, b. Remove then returns the index the item
    // had, 2 for b, and -1 once it is gone.
    l.Insert(0, &c);
    EXPECT_EQ(l.IndexOf(&a), 1);
    EXPECT_EQ(l.Remove(&b), 2);
    EXPECT_EQ(l.Remove(&b), -1);
    EXPECT_EQ(l.First(), &c);
    EXPECT_EQ(l.Last(), &a);
    // Pack drops the null entry, which leaves the two real items, holding 3 and 1, for the sort to
    // swap.
    l.Add(nullptr);
    l.Pack();
    EXPECT_EQ(l.Count(), 2);
    l.Sort([](void* x, void* y) { return *static_cast<int*>(x) - *static_cast<int*>(y); });
    EXPECT_EQ(l[0], &a);
    for (int bad : {2, -1}) {
        try {
            l.Items(bad);
            ADD_FAILURE();
        } catch (const EListError& e) {
            EXPECT_EQ(e.Message(), "List index out of bounds (" + std::to_string(bad) + ")");
        }
    }
    EXPECT_THROW(l.Insert(3, &a), EListError);
    TList empty;
    EXPECT_THROW(empty.First(), EListError);
}

namespace {
class Line : public TCollectionItem {
public:
    // The counter belongs to the test and must outlive the items. Passing the collection to the
    // base constructor ties the new item to it.
    Line(TCollection* c, int* alive) : TCollectionItem(c), FAlive(alive) { ++*FAlive; }
    ~Line() override { --*FAlive; }

private:
    int* FAlive;
};
} // namespace

TEST(Collection, OwnsItsItems) {
    int alive = 0;
    int changes = 0;
    {
        // The collection is declared after both counters, so its destructor and the items it frees
        // can still reach them.
        TCollection c([&](TCollection* owner) { return new Line(owner, &alive); });
        c.OnChange = [&](TObject*) { ++changes; };
        TCollectionItem* first = c.Add();
        TCollectionItem* second = c.Add();
        TCollectionItem* front = c.Insert(0);
        EXPECT_EQ(front->Index(), 0);
        EXPECT_EQ(second->Index(), 2);
        EXPECT_EQ(c.FindItemID(first->ID()), first);
        // The order is front, first, second, so this frees the first item, and second moves from
        // index 2 to 1.
        c.Delete(1);
        EXPECT_EQ(alive, 2);
        EXPECT_EQ(second->Index(), 1);
        TCollection other;
        // Moving an item hands over its ownership as well: c keeps the front item and the other
        // collection now frees second. The count of 0 after the block shows that each was freed by
        // its new or old holder.
        second->SetCollection(&other);
        EXPECT_EQ(c.Count(), 1);
        EXPECT_EQ(other.Count(), 1);
        EXPECT_THROW(c.Items(1), EListError);
        EXPECT_GT(changes, 0);
    }
    EXPECT_EQ(alive, 0);
}
