// How failures travel: as values the caller cannot ignore.
//
// Every layer below a program returns a Result. The error names a Reason
// from one closed set and the file it concerns; each program keeps the one
// table that turns a Reason into its message and exit code, and is the only
// place that prints a failure or chooses how the process ends.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <variant>

namespace hk {

// What the host said when a file operation failed.
struct FileError {
    std::string hostPath;  // the path on this host, as far as it was resolved
    int systemError = 0;   // the errno of the failing call; 0 when there was none
    std::string detail;    // a further explanation (which link, whose it is), or empty
};

// The causes of failure that the BBS library reports. Programs map them to
// their own texts and exit codes.
enum class Reason : std::uint8_t {
    configurationMissing,   // HK.DAT cannot be opened
    configurationShort,     // HK.DAT is shorter than its record
    userFileMissing,        // USER.DAT cannot be opened (before the scan)
    indexFileMissing,       // USERIDX.DAT cannot be opened (before the scan)
    userBaseMissingInPass,  // a bulletin pass cannot open USER.DAT or USERIDX.DAT
    bulletinCreate,         // a bulletin file cannot be created
    bulletinWrite,          // a bulletin file cannot be written, flushed or put in place
    count,                  // not a reason: how many there are (each program's table has a row each)
};

struct Error {
    Reason reason;
    std::string path;  // the file concerned, as the BBS names it (DOS form)
    FileError file;    // what the host said, when it said anything
};

// Either a value or an error. A Result<void, E> carries only the error.
template <typename T, typename E = Error>
class [[nodiscard]] Result {
public:
    Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
    Result(E error) : state_(std::in_place_index<1>, std::move(error)) {}

    bool ok() const { return state_.index() == 0; }
    explicit operator bool() const { return ok(); }

    // REQUIRES: ok().
    T& value() & { return std::get<0>(state_); }
    const T& value() const& { return std::get<0>(state_); }
    T&& value() && { return std::get<0>(std::move(state_)); }
    // REQUIRES: !ok().
    const E& error() const { return std::get<1>(state_); }

private:
    std::variant<T, E> state_;
};

template <typename E>
class [[nodiscard]] Result<void, E> {
public:
    Result() = default;
    Result(E error) : error_(std::move(error)), failed_(true) {}

    bool ok() const { return !failed_; }
    explicit operator bool() const { return ok(); }
    // REQUIRES: !ok().
    const E& error() const { return error_; }

private:
    E error_{};
    bool failed_ = false;
};

template <typename E = Error>
using Status = Result<void, E>;

}  // namespace hk
