#pragma once

#include <QString>

#include <optional>
#include <utility>
#include <variant>

// Why an operation failed, for the window layer to word: a file or folder
// the system refused, or a value written in a way it cannot take. The
// system's own text, or the offending part of the value, travels beside it.
enum class ErrorKind
{
    None,
    PermissionDenied,
    ReadOnlyFile, // the file's own write permission is off
    ReadOnlyFileSystem,
    DiskFull,
    NotFound,
    IsFolder,
    Other,
    // A value read from the user or a file.
    Empty,         // nothing given where something must be
    BadForm,       // not written in any of the forms the value takes
    BadNumber,     // `text` is the number that is not one, or out of range
    BadAddress,    // `text` is the address that is not of the kind needed
    BadExpression, // `text` is the expression engine's account of the fault
    Taken,         // `text` is a name already in use
};

struct Error
{
    ErrorKind kind = ErrorKind::Other;
    QString text; // the system's own account as it came, or the offending value
};

// The value of an operation that can fail, or why it failed. Commands that
// cannot fail but end in one of several ways return an enum instead.
template <typename T> class Result
{
public:
    Result(T value) : m_data(std::in_place_index<0>, std::move(value)) {}
    Result(Error error) : m_data(std::in_place_index<1>, std::move(error)) {}

    bool ok() const { return m_data.index() == 0; }
    explicit operator bool() const { return ok(); }

    const T& value() const& { return std::get<0>(m_data); }
    T& value() & { return std::get<0>(m_data); }
    T&& value() && { return std::get<0>(std::move(m_data)); }
    const T* operator->() const { return &value(); }
    const T& operator*() const& { return value(); }

    // Only on failure.
    const Error& error() const { return std::get<1>(m_data); }

private:
    std::variant<T, Error> m_data;
};

template <> class Result<void>
{
public:
    Result() = default;
    Result(Error error) : m_error(std::move(error)) {}

    bool ok() const { return !m_error.has_value(); }
    explicit operator bool() const { return ok(); }

    // Only on failure.
    const Error& error() const { return *m_error; }

private:
    std::optional<Error> m_error;
};
