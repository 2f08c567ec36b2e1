#pragma once

#include <utility>
#include <variant>

#include <QString>

namespace pelvanor {

// What went wrong, as a value: which layer failed, a code within that layer and the German text the
// user sees. Errors cross module borders only in this form, never as exceptions.
struct Error {
    enum class Domain {
        Network,   // transport failure; `code` is a NetCode
        Json,      // an answer that could not be read
        Mediathek, // the media-library search; `code` is a MediathekError::Kind
        Archive,   // the Internet Archive; `code` is an ArchiveError::Kind
        File,      // a local file operation
        Keyring,   // the desktop's secret store; `code` is a Keyring::Failure
        Store,     // the program's persistent store and its run mode; `code` is a QSqlError::ErrorType
        Tmdb,      // TMDb refused the token; `code` is TMDb's own status code, 0 when it gave none
    };

    Domain domain = Domain::Network;
    int code = 0;
    QString message;
    int status = 0; // HTTP status where one belongs to the error

    bool operator==(const Error &) const = default;
};

// A value or an Error; the small subset of std::expected that the program needs.
template <typename T>
class [[nodiscard]] Result {
public:
    Result(T value) : m_v(std::in_place_index<0>, std::move(value)) {}
    Result(Error error) : m_v(std::in_place_index<1>, std::move(error)) {}

    bool ok() const { return m_v.index() == 0; }
    explicit operator bool() const { return ok(); }

    T &value() & { return std::get<0>(m_v); }
    const T &value() const & { return std::get<0>(m_v); }
    T &&value() && { return std::get<0>(std::move(m_v)); }
    T *operator->() { return &value(); }
    const T *operator->() const { return &value(); }
    T &operator*() & { return value(); }
    const T &operator*() const & { return value(); }

    const Error &error() const { return std::get<1>(m_v); }

private:
    std::variant<T, Error> m_v;
};

template <>
class [[nodiscard]] Result<void> {
public:
    Result() = default;
    Result(Error error) : m_error(std::move(error)), m_failed(true) {}

    bool ok() const { return !m_failed; }
    explicit operator bool() const { return ok(); }
    const Error &error() const { return m_error; }

private:
    Error m_error;
    bool m_failed = false;
};

} // namespace pelvanor
