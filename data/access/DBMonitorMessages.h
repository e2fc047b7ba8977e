// The messages the monitor client sends to an external monitor and their
// binary form: a message type, then its fields in order; integers are four
// bytes, most significant first; texts are a byte count and UTF-8 bytes.
// No length prefix frames a message: its type and counts tell its length.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace dbmonitor {

constexpr int MT_EVENT = 1;
constexpr int MT_STARTUP = 2;
constexpr int MT_EVENTSTART = 4;
constexpr int MT_EVENTEND = 5;
constexpr int MT_PING = 6;

constexpr int DBMonitorPort = 1000;
constexpr int DefaultReconnectTimeout = 5000; // ms between connection attempts after a failure
constexpr int DefaultSendTimeout = 1000;      // ms, applied in whole seconds
constexpr int BUF_SIZE = 1024;
constexpr int MAX_BUF_SIZE = 32768;
constexpr int EventCacheSize = 1001; // ring slots, one of them always free

enum : int {
    ET_APPSTARTED = 0,
    ET_APPFINISHED = 1,
    ET_CONNECT = 2,
    ET_DISCONNECT = 3,
    ET_BEGIN_TRANS = 4,
    ET_COMMIT = 5,
    ET_ROLLBACK = 6,
    ET_SAVEPOINT = 7,
    ET_PREPARE = 8,
    ET_UNPREPARE = 9,
    ET_EXECUTE = 10,
    ET_FETCH = 11,
    ET_BLOB = 12,
    ET_OBJ_CREATE = 13,
    ET_OBJ_DESTROY = 14,
    ET_CONN_POOL = 15,
    ET_MISC = 16
};

enum : int {
    OT_UNKNOWN = 0,
    OT_CONNECTION = 1,
    OT_TRANSACTION = 2,
    OT_COMMAND = 3,
    OT_DATAREADER = 4,
    OT_CONNPOOL = 5
};

} // namespace dbmonitor

// Writes message fields; the concrete writer decides where the bytes go.
class TMessagePacker {
public:
    virtual ~TMessagePacker() = default;
    virtual void WriteByte(std::uint8_t Value) = 0;
    virtual void WriteInteger(std::int32_t Value) = 0;
    virtual void WriteString(const std::string& Value) = 0;
};

// Reads message fields in the order the writer wrote them. Readers raise
// when the data ends before a field does.
class TMessageUnPacker {
public:
    virtual ~TMessageUnPacker() = default;
    virtual std::uint8_t ReadByte() = 0;
    virtual std::int32_t ReadInteger() = 0;
    virtual std::uint32_t ReadCardinal() = 0;
    virtual std::string ReadString() = 0;
};

// One parameter of a traced statement, every field as display text.
struct TMsgSQLParam {
    std::string Name, DataType, ParamType, Value;
    bool operator==(const TMsgSQLParam&) const = default;
};
using TMsgSQLParams = std::vector<TMsgSQLParam>;

// A message: Write puts its fields after the type (which the sender writes
// first), Read takes them back after the reader has read the type.
class TMonitorMessage {
public:
    virtual ~TMonitorMessage() = default;
    virtual void Write(TMessagePacker& Packer) const;
    virtual void Read(TMessageUnPacker& Reader);

    std::int32_t MessageType = 0;
    std::int32_t ProcessId = 0;
};

class TEventMessage : public TMonitorMessage {
public:
    TEventMessage() { MessageType = dbmonitor::MT_EVENT; }
    void Write(TMessagePacker& Packer) const override;
    void Read(TMessageUnPacker& Reader) override;

    std::int32_t EventType = 0;
    std::string Description;
    // Kept by a receiving side; never sent.
    double TimeStamp = 0;
    int Index = 0;
};

class TStartupMessage : public TEventMessage {
public:
    TStartupMessage() { MessageType = dbmonitor::MT_STARTUP; }
    void Write(TMessagePacker& Packer) const override;
    void Read(TMessageUnPacker& Reader) override;

    std::string ExeName;
    std::string Host; // kept by a receiving side; never sent
};

class TEventStartMessage : public TEventMessage {
public:
    TEventStartMessage() { MessageType = dbmonitor::MT_EVENTSTART; }
    void Write(TMessagePacker& Packer) const override;
    void Read(TMessageUnPacker& Reader) override;

    std::int32_t EventID = 0;
    std::uint32_t StartTime = 0;
    std::int32_t ObjectID = 0;
    std::string ObjectName;
    std::int32_t ObjectType = 0;
    std::string ObjectTypeName;
    std::int32_t ParentID = 0;
    std::string ParentName;
    std::int32_t ParentType = 0;
    std::string ParentTypeName;
    std::string SQL;
    TMsgSQLParams Params;
    std::vector<std::string> CallStack;
};

class TEventEndMessage : public TEventMessage {
public:
    TEventEndMessage() { MessageType = dbmonitor::MT_EVENTEND; }
    void Write(TMessagePacker& Packer) const override;
    void Read(TMessageUnPacker& Reader) override;

    std::int32_t EventID = 0;
    std::uint32_t EndTime = 0;
    bool Failed = false;
    std::string ErrorText;
    TMsgSQLParams Params;
    std::int32_t RowsAffected = 0;
};

// A node of a call-stack tree, for a side that shows received call stacks.
// An item is given a parent once (a second parent is a programming error);
// it then belongs to that parent, which frees it.
class TCallStackItem {
public:
    explicit TCallStackItem(std::string Name) : Name(std::move(Name)) {}
    TCallStackItem(const TCallStackItem&) = delete;
    TCallStackItem& operator=(const TCallStackItem&) = delete;

    // Hands Item to this node; asserts that Item had no parent yet.
    static void SetParent(std::unique_ptr<TCallStackItem> Item, TCallStackItem* Parent);
    TCallStackItem* Parent() const { return FParent; }
    bool ExcludedFromTree() const { return Excluded || Shortened; }
    TCallStackItem* ParentNotExcluded() const;
    TCallStackItem* ParentNotExcludedFromTree() const;

    std::string Name;
    std::vector<std::unique_ptr<TCallStackItem>> Childs;
    bool Excluded = false;
    bool Shortened = false;
    bool Highlighted = false;

private:
    TCallStackItem* FParent = nullptr;
};
