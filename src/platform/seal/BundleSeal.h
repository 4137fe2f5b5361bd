#pragma once

#include "platform/seal/BundleTree.h"
#include "platform/seal/SealKey.h"
#include "platform/seal/SealTrust.h"

#include <string>
#include <string_view>

namespace tovrin::seal {

// What a valid seal says about a bundle: the bundle identifier it was sealed for and the key
// that sealed it. A candidate bundle satisfies an installed bundle's requirement when its own
// valid seal names the same pair.
struct BundleSealIdentity {
    std::string identifier;
    std::string keyID;

    friend bool operator==(const BundleSealIdentity&, const BundleSealIdentity&) = default;
};

// The bundle seal: "Contents/_CodeSignature/CodeResources.json" lists every item under
// "Contents/" (the seal folder left out), and "CodeResources.sig" is the Ed25519 signature of
// `bundleSealSignaturePrefix` followed by the list's bytes as stored.
namespace BundleSeal {

inline constexpr std::string_view signaturePrefix{"tovrin-bundle-seal-v1\0", 22};
inline constexpr const char* folderName = "_CodeSignature";
inline constexpr const char* listName = "CodeResources.json";
inline constexpr const char* signatureName = "CodeResources.sig";

// Seals the bundle folder at `bundlePath` for `identifier` with `key`, writing the two seal
// files only where their bytes change. Throws SealError for a bundle that cannot be sealed
// (anything at the root beside "Contents", an item that is no folder, file or relative link
// inside the bundle, a set-id file).
void seal(const std::string& bundlePath, const std::string& identifier, const SealPrivateKey& key);

// Checks the bundle at `bundlePath`: the signature verifies under the trusted key its list
// names, and the tree matches the list exactly (nothing missing or extra, same types,
// executable bits, sizes, digests and link targets; no other kinds of files, no set-id file,
// links relative and inside; nothing at the root but "Contents", nothing in the seal folder
// but its two files). Returns what the seal names; throws SealError otherwise.
BundleSealIdentity verify(const std::string& bundlePath, const SealTrust& trust);

// The item at `path` ("Contents/PlugIns/…") as the seal of the bundle whose "Contents" folder
// is open as `contents` lists it, once the list's signature verified under the trusted key it
// names. Reads the seal only, nothing else of the tree. Throws SealError when the bundle has no
// seal, the seal does not verify or is malformed, or it does not list the path.
BundleItem sealedItem(int contents, const std::string& path, const SealTrust& trust);

// The list text the seal of a bundle would hold, signed by nobody (what `seal` writes).
std::string listText(const std::string& bundlePath, const std::string& identifier, const std::string& keyID);

} // namespace BundleSeal

} // namespace tovrin::seal
