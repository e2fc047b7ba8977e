// Field order of each monitor message: a message writes its parent's fields
// first, then its own.
#include "data/access/DBMonitorMessages.h"

#include "data/access/AccessAssert.h"

namespace {

// The count goes first because nothing else tells the reader where the list ends. Two parameters
// give the integer 2 and then eight texts, and an empty list gives just 0. ReadParams must take
// the four texts in this same order.
void WriteParams(TMessagePacker& P, const TMsgSQLParams& Params) {
    P.WriteInteger(static_cast<std::int32_t>(Params.size()));
    for (const TMsgSQLParam& p : Params) {
        P.WriteString(p.Name);
        P.WriteString(p.DataType);
        P.WriteString(p.ParamType);
        P.WriteString(p.Value);
    }
}

void ReadParams(TMessageUnPacker& R, TMsgSQLParams& Params) {
    const std::int32_t n = R.ReadInteger();
    // Read replaces the list rather than adding to it, so a message object can be read into again.
    // A count of zero or less leaves the list empty.
    Params.clear();
    for (std::int32_t i = 0; i < n; ++i) {
        TMsgSQLParam p;
        p.Name = R.ReadString();
        p.DataType = R.ReadString();
        p.ParamType = R.ReadString();
        p.Value = R.ReadString();
        Params.push_back(std::move(p));
    }
}

} // namespace

// The derived Write methods here reach this one through their parents before writing their own
// fields, so the process id comes ahead of them.
void TMonitorMessage::Write(TMessagePacker& Packer) const {
    Packer.WriteInteger(ProcessId);
}

void TMonitorMessage::Read(TMessageUnPacker& Reader) {
    ProcessId = Reader.ReadInteger();
}

void TEventMessage::Write(TMessagePacker& Packer) const {
    TMonitorMessage::Write(Packer);
    Packer.WriteInteger(EventType);
    Packer.WriteString(Description);
}

void TEventMessage::Read(TMessageUnPacker& Reader) {
    TMonitorMessage::Read(Reader);
    EventType = Reader.ReadInteger();
    Description = Reader.ReadString();
}

void TStartupMessage::Write(TMessagePacker& Packer) const {
    TEventMessage::Write(Packer);
    Packer.WriteString(ExeName);
}

void TStartupMessage::Read(TMessageUnPacker& Reader) {
    TEventMessage::Read(Reader);
    ExeName = Reader.ReadString();
}

void TEventStartMessage::Write(TMessagePacker& P) const {
    TEventMessage::Write(P);
    P.WriteInteger(EventID);
    // The cast keeps all 32 bits: a start time of 3000000000 is written as -1294967296, and Read
    // takes it back unsigned through ReadCardinal.
    P.WriteInteger(static_cast<std::int32_t>(StartTime));
    P.WriteInteger(ObjectID);
    P.WriteString(ObjectName);
    P.WriteInteger(ObjectType);
    P.WriteString(ObjectTypeName);
    P.WriteInteger(ParentID);
    P.WriteString(ParentName);
    P.WriteInteger(ParentType);
    P.WriteString(ParentTypeName);
    P.WriteString(SQL);
    WriteParams(P, Params);
    P.WriteInteger(static_cast<std::int32_t>(CallStack.size()));
    for (const std::string& s : CallStack)
        P.WriteString(s);
}

void TEventStartMessage::Read(TMessageUnPacker& R) {
    TEventMessage::Read(R);
    EventID = R.ReadInteger();
    StartTime = R.ReadCardinal();
    ObjectID = R.ReadInteger();
    ObjectName = R.ReadString();
    ObjectType = R.ReadInteger();
    ObjectTypeName = R.ReadString();
    ParentID = R.ReadInteger();
    ParentName = R.ReadString();
    ParentType = R.ReadInteger();
    ParentTypeName = R.ReadString();
    SQL = R.ReadString();
    ReadParams(R, Params);
    const std::int32_t n = R.ReadInteger();
    CallStack.clear();
    for (std::int32_t i = 0; i < n; ++i)
        CallStack.push_back(R.ReadString());
}

void TEventEndMessage::Write(TMessagePacker& P) const {
    TEventMessage::Write(P);
    P.WriteInteger(EventID);
    P.WriteInteger(static_cast<std::int32_t>(EndTime));
    // A flag travels as a full integer, 1 or 0; Read takes any nonzero value as true.
    P.WriteInteger(Failed ? 1 : 0);
    P.WriteString(ErrorText);
    WriteParams(P, Params);
    P.WriteInteger(RowsAffected);
}

void TEventEndMessage::Read(TMessageUnPacker& R) {
    TEventMessage::Read(R);
    EventID = R.ReadInteger();
    EndTime = R.ReadCardinal();
    Failed = R.ReadInteger() != 0;
    ErrorText = R.ReadString();
    ReadParams(R, Params);
    RowsAffected = R.ReadInteger();
}

void TCallStackItem::SetParent(std::unique_ptr<TCallStackItem> Item, TCallStackItem* Parent) {
    ACCESS_ASSERT(Item && !Item->FParent && Parent, "A call-stack item has a parent already",
                  "DBMonitorMessages");
    // The back pointer is set while Item still holds the node, since the move below leaves Item
    // null. It is a plain pointer that owns nothing; ownership runs only from parent to child.
    Item->FParent = Parent;
    Parent->Childs.push_back(std::move(Item));
}

// Walks up from the parent, so the item's own Excluded flag plays no part. Null means a root, or
// that every ancestor is excluded.
TCallStackItem* TCallStackItem::ParentNotExcluded() const {
    TCallStackItem* p = FParent;
    while (p && p->Excluded)
        p = p->FParent;
    return p;
}

// Also passes over shortened ancestors. In a chain A, B, C where B is only Shortened, C gets A
// here but B from ParentNotExcluded.
TCallStackItem* TCallStackItem::ParentNotExcludedFromTree() const {
    TCallStackItem* p = FParent;
    while (p && p->ExcludedFromTree())
        p = p->FParent;
    return p;
}
