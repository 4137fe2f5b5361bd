#pragma once

#include <exception>

namespace tovrin {

// The installation module's and the update installer's error cases, without text; two errors
// are equal when their cases are.
class InstallationError : public std::exception {
public:
    enum class Kind {
        // A path is not canonical, lies in the wrong place or has the wrong name, or an item
        // inside a candidate bundle resolves outside it.
        unsafePath,
        // A candidate bundle fails an identity, version, system, signature or presence check.
        invalidPackage,
        // A system layer (mount, copy, architecture check, launch) failed.
        failedCommand,
        // The installed program no longer has the fingerprint taken at the start.
        changedApplication,
    };

    explicit InstallationError(Kind kind) noexcept
        : kind_(kind)
    { }

    static InstallationError unsafePath() noexcept { return InstallationError(Kind::unsafePath); }
    static InstallationError invalidPackage() noexcept { return InstallationError(Kind::invalidPackage); }
    static InstallationError failedCommand() noexcept { return InstallationError(Kind::failedCommand); }
    static InstallationError changedApplication() noexcept { return InstallationError(Kind::changedApplication); }

    Kind kind() const noexcept { return kind_; }
    // The case's name, for test output only.
    const char* what() const noexcept override;

    friend bool operator==(const InstallationError& lhs, const InstallationError& rhs) noexcept
    {
        return lhs.kind_ == rhs.kind_;
    }

private:
    Kind kind_;
};

// The exchange of the two bundles failed (and so changed nothing). Carries no message.
class FileWriteError : public std::exception {
public:
    const char* what() const noexcept override { return "file write error"; }
};

} // namespace tovrin
