/*
 * Models each update failure as an exception that carries only a Kind. The user-visible text comes
 * from the static description, which both what() and errorDescription() read, so the two give the
 * same text. The named factories build a failure of each kind for throwing. Equality compares the
 * kind alone, so two failures of the same kind are equal wherever they were raised.
 */
#pragma once

#include <exception>
#include <string>

namespace tovrin {

// The update's own failures, each with the fixed text the user sees.
class ClientUpdateFailure : public std::exception {
public:
    enum class Kind {
        invalidResponse,
        untrustedURL,
        unexpectedResponse,
        sizeMismatch,
        checksumMismatch,
        cannotOpenPackage,
        cannotInstall,
    };

    explicit ClientUpdateFailure(Kind kind) noexcept
        : kind_(kind)
    { }

    static ClientUpdateFailure invalidResponse() noexcept { return ClientUpdateFailure(Kind::invalidResponse); }
    static ClientUpdateFailure untrustedURL() noexcept { return ClientUpdateFailure(Kind::untrustedURL); }
    static ClientUpdateFailure unexpectedResponse() noexcept { return ClientUpdateFailure(Kind::unexpectedResponse); }
    static ClientUpdateFailure sizeMismatch() noexcept { return ClientUpdateFailure(Kind::sizeMismatch); }
    static ClientUpdateFailure checksumMismatch() noexcept { return ClientUpdateFailure(Kind::checksumMismatch); }
    static ClientUpdateFailure cannotOpenPackage() noexcept { return ClientUpdateFailure(Kind::cannotOpenPackage); }
    static ClientUpdateFailure cannotInstall() noexcept { return ClientUpdateFailure(Kind::cannotInstall); }

    Kind kind() const noexcept { return kind_; }

    // The user-visible text of the failure.
    std::string errorDescription() const { return description(kind_); }
    // Hands back the pointer from description without building a string, which lets what() stay
    // noexcept; errorDescription copies the same text into a std::string.
    const char* what() const noexcept override { return description(kind_); }

    static const char* description(Kind kind) noexcept;

    friend bool operator==(const ClientUpdateFailure& lhs, const ClientUpdateFailure& rhs) noexcept
    {
        return lhs.kind_ == rhs.kind_;
    }

private:
    // The kind is the failure's whole state: it is all that is copied, compared and turned into
    // text.
    Kind kind_;
};

} // namespace tovrin
