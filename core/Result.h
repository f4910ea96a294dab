#pragma once

#include <QString>

#include <optional>
#include <utility>
#include <variant>

// Why an operation on a file or folder failed, for the window layer to word;
// the system's own text travels beside it.
enum class ErrorKind
{
    None,
    PermissionDenied,
    ReadOnlyFile, // the file's own write permission is off
    ReadOnlyFileSystem,
    DiskFull,
    NotFound,
    IsFolder,
    Other
};

struct Error
{
    ErrorKind kind = ErrorKind::Other;
    QString text; // the system's own account, as it came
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
