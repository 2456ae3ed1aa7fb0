#pragma once
// The platform's exception classes: a base carrying a message, one subclass per failure kind.
#include <QString>
#include <exception>
#include <string>

namespace rtl {

class Exception : public std::exception {
public:
    explicit Exception(QString message) : FMessage(std::move(message)), FUtf8(FMessage.toStdString()) {}
    const QString& Message() const noexcept { return FMessage; }
    const char* what() const noexcept override { return FUtf8.c_str(); }

private:
    QString FMessage;
    std::string FUtf8;
};

#define RTL_EXCEPTION(Name)                                                                        \
    class Name : public Exception {                                                                \
    public:                                                                                        \
        using Exception::Exception;                                                                \
    }

RTL_EXCEPTION(EConvertError);   // text that is not a number or a date, bad date parts
RTL_EXCEPTION(EVariantError);   // variant conversions (null to number, wrong kind)
RTL_EXCEPTION(EDatabaseError);  // datasets, fields, parameters, connections
RTL_EXCEPTION(EListError);      // index out of range in lists
RTL_EXCEPTION(EInvalidCast);    // class-cast errors
RTL_EXCEPTION(ERangeError);     // a value beyond the range of its type
RTL_EXCEPTION(EZeroDivide);     // floating-point division by zero

#undef RTL_EXCEPTION

/// A variant whose value lies outside the range of the type it is converted to.
class EVariantOverflowError : public EVariantError {
public:
    using EVariantError::EVariantError;
};

/// Files: not open, cannot create, cannot write; ErrorCode is the platform's input-output code
/// (2 not found, 3 bad path, 5 access denied, 101 disk full, 103 not open, 105 not open for output).
class EInOutError : public Exception {
public:
    explicit EInOutError(QString message, int code = 0) : Exception(std::move(message)), ErrorCode(code) {}
    int ErrorCode;
};

} // namespace rtl
