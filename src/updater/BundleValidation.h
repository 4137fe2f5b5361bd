#pragma once

#include "installation/InstallationRequest.h"
#include "platform/seal/BundleSeal.h"

#include <string>

namespace tovrin {

// The bundle identifier and program name of the client.
inline constexpr const char* clientBundleIdentifier = "com.zentrovia.Tovrin";
inline constexpr const char* clientExecutableName = "Tovrin";

// Checks a candidate bundle (the unpacked or the staged one) against the installed bundle of
// the request: canonical path; both bundles present; identifier "com.zentrovia.Tovrin" and the
// installed one's; program "Tovrin"; short version equal to the request's and above the
// installed one's; minimum system not above the running one; no item resolving outside it
// (unsafePath); a valid seal naming `requirement`; a program for this build's architecture
// (failedCommand). Throws InstallationError (invalidPackage unless named otherwise).
void validateBundle(const std::string& candidate, const InstallationRequest& request,
    const seal::BundleSealIdentity& requirement, const seal::SealTrust& trust);

} // namespace tovrin
