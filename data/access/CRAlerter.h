// The event alerter of a provider: listens for named database events, sends
// them, and reports what arrives through callbacks.
#pragma once

#include "framework/Strings.h"
#include "framework/Variant.h"

#include <exception>
#include <functional>
#include <memory>
#include <string>

class TCRConnection;
class TCRTransaction;

// Holds the names of the events to listen for; a provider starts and stops
// listening on its connection and sends events to the server. Received
// events reach FOnEvent (name, message); a failure while listening that the
// provider reports reaches FOnError.
//
// Life cycle: created inactive with an empty name list; Start makes it
// active, Stop inactive again. The connection is borrowed and must outlive
// an active alerter. Used from the thread that owns its connection.
class TCRAlerter {
public:
    using TCRAlerterEventCallback =
        std::function<void(const std::string& EventName, const std::string& Message)>;
    using TCRAlerterErrorCallback = std::function<void(std::exception_ptr E)>;

    TCRAlerter();
    virtual ~TCRAlerter();
    TCRAlerter(const TCRAlerter&) = delete;
    TCRAlerter& operator=(const TCRAlerter&) = delete;

    virtual void SetConnection(TCRConnection* Value) { FConnection = Value; }
    virtual void SetTransaction(TCRTransaction* Value) { FTransaction = Value; }
    TCRConnection* GetConnection() const { return FConnection; }
    TCRTransaction* GetTransaction() const { return FTransaction; }

    // Only AutoCommit is taken, and it changes nothing: events are sent
    // outside any transaction of the alerter. Other ids are an assertion.
    virtual bool SetProp(int Prop, const Variant& Value);
    // No property can be read: every id is an assertion.
    virtual bool GetProp(int Prop, Variant& Value);

    // Raises the named event on the server with the message text.
    virtual void SendEvent(const std::string& EventName, const std::string& Message) = 0;
    // Begins listening for every name of EventNames.
    virtual void Start() = 0;
    virtual void Stop() = 0;
    virtual bool IsActive() { return FActive; }

    TStrings& EventNames() { return *FEventNames; }

    TCRAlerterEventCallback FOnEvent;
    TCRAlerterErrorCallback FOnError;

protected:
    TCRConnection* FConnection = nullptr;
    TCRTransaction* FTransaction = nullptr;
    std::unique_ptr<TStringList> FEventNames;
    bool FActive = false;
};
