// Base exception of the whole system: every failure carries a message text.
#pragma once

#include <exception>
#include <string>

// The root of every exception the system raises. Subsystems derive their own
// classes from it (ESocketError, EDAError, ...) so callers can catch one type
// and still read the class name a log line should show.
class Exception : public std::exception {
public:
    explicit Exception(std::string message) : FMessage(std::move(message)) {}

    const std::string& Message() const noexcept { return FMessage; }
    void SetMessage(std::string message) { FMessage = std::move(message); }
    const char* what() const noexcept override { return FMessage.c_str(); }

    // The class name as the system shows it ("Exception", "EConvertError", ...).
    virtual const char* ClassName() const noexcept { return "Exception"; }

private:
    std::string FMessage;
};

// Declares an exception class that only adds its name to its base.
#define MT_DECLARE_EXCEPTION(Name, Base)                                                                     \
    class Name : public Base {                                                                               \
    public:                                                                                                  \
        using Base::Base;                                                                                    \
        const char* ClassName() const noexcept override { return #Name; }                                    \
    }

MT_DECLARE_EXCEPTION(EConvertError, Exception);
MT_DECLARE_EXCEPTION(EAbort, Exception);
MT_DECLARE_EXCEPTION(EArgumentException, Exception);
MT_DECLARE_EXCEPTION(EListError, Exception);
MT_DECLARE_EXCEPTION(EStreamError, Exception);
MT_DECLARE_EXCEPTION(EFOpenError, EStreamError);
MT_DECLARE_EXCEPTION(EReadError, EStreamError);
MT_DECLARE_EXCEPTION(EWriteError, EStreamError);
MT_DECLARE_EXCEPTION(EInvalidOperation, Exception);
MT_DECLARE_EXCEPTION(EInvalidPointer, Exception);
MT_DECLARE_EXCEPTION(EOSError, Exception);
// A resource a module does not carry: "Resource NAME not found".
MT_DECLARE_EXCEPTION(EResNotFound, Exception);
