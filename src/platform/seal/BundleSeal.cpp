/*
 * Seals a bundle and checks a seal. seal lists every item under Contents/, with path, type, size,
 * executable bit, SHA-256 and link target as they apply, and encodes the list as JSON. It then
 * signs signaturePrefix plus the list bytes and writes both files into the seal folder inside
 * Contents. verify reads them back, decodes the list into a map by path, and walks the tree again,
 * requiring every item to match and none to be missing or extra. sealedItem uses the same verified
 * list to answer for one path without walking the tree.
 */
#include "platform/seal/BundleSeal.h"

#include "platform/file/LocalFile.h"
#include "platform/seal/BundleTree.h"
#include "platform/seal/SealError.h"

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <vector>

namespace tovrin::seal::BundleSeal {

namespace {

// The largest seal list read or written: a list takes about 200 bytes an item, so this holds
// some twenty thousand items, far more than a bundle has, and is read and checked in a few
// milliseconds.
constexpr std::size_t largestList = 4u << 20;

using nlohmann::json;

FileDescriptor openBundleRoot(const std::string& bundlePath)
{
    // O_NOFOLLOW refuses a bundle path whose last component is a link.
    FileDescriptor root(::open(bundlePath.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!root) {
        throw SealError("cannot open the bundle " + bundlePath + ": " + std::strerror(errno));
    }
    return root;
}

// The bundle root holds "Contents" and nothing else; returns it opened.
FileDescriptor openContents(int root)
{
    const auto names = directoryEntries(root);
    if (names.size() != 1 || names.front() != "Contents") {
        throw SealError("the bundle root holds something other than Contents");
    }
    return openDirectoryAt(root, "Contents");
}

bool isValidItemPath(const std::string& path)
{
    // A path must start with "Contents/" and hold no zero byte.
    if (path.rfind("Contents/", 0) != 0 || path.find('\0') != std::string::npos) {
        return false;
    }
    std::size_t start = 0;
    // Splits at each '/'; looping while start <= size also tests the part after a trailing slash.
    // Tracing "Contents/a/" gives "Contents", "a", then an empty part, so it fails;
    // "Contents/a//b" fails on the empty part between the slashes.
    while (start <= path.size()) {
        const std::size_t end = std::min(path.find('/', start), path.size());
        const std::string_view component(path.data() + start, end - start);
        if (component.empty() || component == "." || component == "..") {
            return false;
        }
        start = end + 1;
    }
    const std::string sealFolder = std::string("Contents/") + folderName;
    // The seal folder and anything under it are never listed items, since they are written after
    // the list is made.
    return path != sealFolder && path.rfind(sealFolder + "/", 0) != 0;
}

void checkFileMode(const std::string& path, mode_t mode)
{
    // Set-user-id and set-group-id files are refused both when sealing and when verifying.
    if ((mode & (S_ISUID | S_ISGID)) != 0) {
        throw SealError("the file " + path + " has a set-id bit");
    }
}

std::string readLinkAt(int directory, const std::string& name, const std::string& path)
{
    std::vector<char> buffer(4096);
    const ssize_t length = ::readlinkat(directory, name.c_str(), buffer.data(), buffer.size());
    // Targets of 4096 bytes or more are refused, since a full buffer cannot be told from a cut-off
    // one.
    if (length < 0 || static_cast<std::size_t>(length) >= buffer.size()) {
        throw SealError("cannot read the link " + path);
    }
    return std::string(buffer.data(), static_cast<std::size_t>(length));
}

// Every item under Contents/ except the seal folder, in path order.
std::vector<BundleItem> collectItems(int contents)
{
    std::vector<BundleItem> items;
    walkTree(contents, "Contents", [&](const TreeEntry& entry) {
        // Returning false for the seal folder keeps it, and what it holds, out of the list.
        if (entry.path == std::string("Contents/") + folderName) {
            return false;
        }
        BundleItem item;
        item.path = entry.path;
        if (S_ISDIR(entry.status.st_mode)) {
            item.type = BundleItem::Type::directory;
        } else if (S_ISREG(entry.status.st_mode)) {
            checkFileMode(entry.path, entry.status.st_mode);
            item.type = BundleItem::Type::file;
            item.executable = (entry.status.st_mode & S_IXUSR) != 0;
            // The size recorded is the one hashFileAt reports, not st_size from the walk.
            const FileHash hash = hashFileAt(entry.parent, entry.name, entry.status);
            item.size = hash.size;
            item.sha256 = hash.sha256;
        } else if (S_ISLNK(entry.status.st_mode)) {
            item.type = BundleItem::Type::symlink;
            item.target = readLinkAt(entry.parent, entry.name, entry.path);
            // The same symlinkStaysInside check runs again in decodeList, so a list holding an
            // escaping link fails on both sides.
            if (!symlinkStaysInside(entry.path, item.target)) {
                throw SealError("the link " + entry.path + " leads outside the bundle");
            }
        } else {
            throw SealError("the item " + entry.path + " is no folder, file or link");
        }
        items.push_back(std::move(item));
        return true;
    });
    // Sorting by byte order gives the strictly increasing paths that decodeList demands; an
    // unsorted list would be refused by verify.
    std::sort(items.begin(), items.end(), [](const auto& a, const auto& b) { return a.path < b.path; });
    return items;
}

std::string encodeList(const std::vector<BundleItem>& items, const std::string& identifier, const std::string& keyID)
{
    json list = json::array();
    for (const auto& item : items) {
        // Every entry holds path and type; files add executable, size and sha256, links add
        // target, and folders add nothing.
        json entry{{"path", item.path}, {"type", bundleItemTypeText(item.type)}};
        switch (item.type) {
        case BundleItem::Type::file:
            entry["executable"] = item.executable;
            entry["size"] = item.size;
            entry["sha256"] = item.sha256;
            break;
        case BundleItem::Type::symlink:
            entry["target"] = item.target;
            break;
        case BundleItem::Type::directory:
            break;
        }
        list.push_back(std::move(entry));
    }
    // The default nlohmann::json object sorts its keys, so the output order is identifier, items,
    // key_id. The signed bytes are exactly this dump, with a two-space indent and a final newline.
    const json document{{"identifier", identifier}, {"items", std::move(list)}, {"key_id", keyID}};
    return document.dump(2) + "\n";
}

std::string readSmallFileAt(int directory, const char* name, std::size_t limit)
{
    try {
        return platform::readRegularFile<std::string>(directory, name, limit);
    } catch (const platform::LocalFileError& failure) {
        // Only an over-limit file gets its own message; every other LocalFileError becomes one
        // generic message.
        if (failure.reason() == platform::LocalFileError::Reason::tooLarge) {
            throw SealError(std::string("the seal file ") + name + " is too large");
        }
        throw SealError(std::string("cannot read the seal file ") + name);
    }
}

// Writes a seal file unless it already holds exactly these bytes (temporary file + rename).
void writeSealFileAt(int directory, const char* name, std::string_view bytes)
{
    try {
        // Equal bytes leave the file untouched; for example, resealing an unchanged bundle with
        // the same key does not rewrite the list.
        if (readSmallFileAt(directory, name, largestList) == bytes) {
            return;
        }
    } catch (const SealError&) {
        // Missing or unreadable: written below.
    }
    const std::string temporary = std::string(".") + name + ".new";
    ::unlinkat(directory, temporary.c_str(), 0);
    // O_EXCL refuses an existing temporary, so one left by an earlier failed write is unlinked
    // just above; that unlink's own failure is ignored.
    const FileDescriptor file(
        ::openat(directory, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (!file) {
        throw SealError(std::string("cannot write the seal file ") + name + ": " + std::strerror(errno));
    }
    if (!platform::writeAll(file.get(), bytes.data(), bytes.size())) {
        throw SealError(std::string("cannot write the seal file ") + name + ": " + std::strerror(errno));
    }
    // fsync comes before renameat so the final name does not point at a file whose bytes are not
    // yet on disk.
    if (::fsync(file.get()) != 0 || ::renameat(directory, temporary.c_str(), directory, name) != 0) {
        throw SealError(std::string("cannot write the seal file ") + name + ": " + std::strerror(errno));
    }
}

std::map<std::string, BundleItem> decodeList(const json& document)
{
    // A missing "items" key makes at() throw json::out_of_range; verify and sealedItem turn any
    // json::exception into "the seal list is malformed".
    const auto& items = document.at("items");
    if (!items.is_array()) {
        throw SealError("the seal list has no items");
    }
    std::map<std::string, BundleItem> expected;
    std::string previous;
    for (const auto& entry : items) {
        BundleItem item;
        if (!entry.is_object() || !entry.at("path").is_string() || !entry.at("type").is_string()
            || !bundleItemTypeFromText(entry.at("type").get_ref<const std::string&>(), item.type)) {
            throw SealError("the seal list holds a malformed item");
        }
        item.path = entry.at("path").get<std::string>();
        // Paths must rise strictly: "Contents/a" following "Contents/a" fails just as a smaller
        // path does, so the map receives each path once. The first item is compared with nothing.
        if (!isValidItemPath(item.path) || (!expected.empty() && item.path <= previous)) {
            throw SealError("the seal list holds a bad or unsorted path");
        }
        previous = item.path;
        if (item.type == BundleItem::Type::file) {
            const auto& size = entry.at("size");
            const auto& sha256 = entry.at("sha256");
            // A file needs a boolean executable, an unsigned size and 64 lowercase hex digits of
            // SHA-256; folders need nothing beyond path and type.
            if (!entry.at("executable").is_boolean() || !size.is_number_unsigned() || !sha256.is_string()
                || !isLowercaseHex(sha256.get_ref<const std::string&>(), 64)) {
                throw SealError("the seal list holds a malformed file item");
            }
            item.executable = entry.at("executable").get<bool>();
            item.size = size.get<std::uint64_t>();
            item.sha256 = sha256.get<std::string>();
        } else if (item.type == BundleItem::Type::symlink) {
            if (!entry.at("target").is_string()) {
                throw SealError("the seal list holds a malformed link item");
            }
            item.target = entry.at("target").get<std::string>();
            if (!symlinkStaysInside(item.path, item.target)) {
                throw SealError("the seal list holds a link that leads outside");
            }
        }
        expected.emplace(item.path, std::move(item));
    }
    return expected;
}

// Compares the tree under Contents/ with the list, hashing a file only when everything else
// about it already matches.
void compareTree(int contents, const std::map<std::string, BundleItem>& expected)
{
    // Each walked path is distinct and must be found in the map, so matched equal to the map's
    // size means every sealed item was seen.
    std::size_t matched = 0;
    walkTree(contents, "Contents", [&](const TreeEntry& entry) {
        if (entry.path == std::string("Contents/") + folderName) {
            return false;
        }
        // An item on disk that the list lacks fails at once, before its type is looked at.
        const auto found = expected.find(entry.path);
        if (found == expected.end()) {
            throw SealError("the item " + entry.path + " is not sealed");
        }
        const BundleItem& item = found->second;
        const mode_t mode = entry.status.st_mode;
        if (S_ISDIR(mode)) {
            if (item.type != BundleItem::Type::directory) {
                throw SealError("the item " + entry.path + " changed its type");
            }
        } else if (S_ISREG(mode)) {
            checkFileMode(entry.path, mode);
            if (item.type != BundleItem::Type::file || item.executable != ((mode & S_IXUSR) != 0)
                || item.size != static_cast<std::uint64_t>(entry.status.st_size)) {
                throw SealError("the file " + entry.path + " changed");
            }
            const FileHash hash = hashFileAt(entry.parent, entry.name, entry.status);
            // The hashed size is checked again, because the file may have changed after the walk's
            // stat.
            if (hash.size != item.size || hash.sha256 != item.sha256) {
                throw SealError("the file " + entry.path + " changed its contents");
            }
        } else if (S_ISLNK(mode)) {
            if (item.type != BundleItem::Type::symlink
                || readLinkAt(entry.parent, entry.name, entry.path) != item.target) {
                throw SealError("the link " + entry.path + " changed");
            }
        } else {
            throw SealError("the item " + entry.path + " is no folder, file or link");
        }
        ++matched;
        return true;
    });
    // For example, a list of 5 items and a tree with 4 matching ones gives 4 != 5.
    if (matched != expected.size()) {
        throw SealError("a sealed item is missing");
    }
}

} // namespace

std::string listText(const std::string& bundlePath, const std::string& identifier, const std::string& keyID)
{
    // This repeats openContents' check inline; identifier and keyID go into the list unchanged.
    const FileDescriptor root = openBundleRoot(bundlePath);
    const auto names = directoryEntries(root.get());
    if (names.size() != 1 || names.front() != "Contents") {
        throw SealError("the bundle root holds something other than Contents");
    }
    const FileDescriptor contents = openDirectoryAt(root.get(), "Contents");
    return encodeList(collectItems(contents.get()), identifier, keyID);
}

void seal(const std::string& bundlePath, const std::string& identifier, const SealPrivateKey& key)
{
    if (identifier.empty()) {
        throw SealError("a seal needs a bundle identifier");
    }
    // The list names the signing key's own key id, which readVerifiedList later requires to equal
    // the key that verifies the signature.
    const std::string list = listText(bundlePath, identifier, key.publicKey().keyID());
    // This check runs before the seal folder is made, so an oversized bundle gets no seal files;
    // the same cap applies when the list is read back.
    if (list.size() > largestList) {
        throw SealError("the bundle holds too many items for a seal");
    }
    const FileDescriptor root = openBundleRoot(bundlePath);
    const FileDescriptor contents = openDirectoryAt(root.get(), "Contents");
    // An existing seal folder is reused; its files are replaced only where their bytes differ.
    if (::mkdirat(contents.get(), folderName, 0755) != 0 && errno != EEXIST) {
        throw SealError(std::string("cannot make the seal folder: ") + std::strerror(errno));
    }
    const FileDescriptor folder = openDirectoryAt(contents.get(), folderName);
    // The signature covers signaturePrefix followed by the list, the same message readVerifiedList
    // rebuilds.
    std::string message(signaturePrefix);
    message += list;
    const SealSignature signature = key.sign(message);
    writeSealFileAt(folder.get(), listName, list);
    writeSealFileAt(folder.get(), signatureName,
        std::string_view(reinterpret_cast<const char*>(signature.data()), signature.size()));
    // Flushing the folder makes both renames durable.
    if (::fsync(folder.get()) != 0) {
        throw SealError(std::string("cannot write the seal folder: ") + std::strerror(errno));
    }
}

namespace {

// The seal list of the bundle whose "Contents" folder is open, once its signature verified under
// a trusted key and the list names that key. The signature is checked over the list's bytes
// before anything reads them: a damaged or planted list is refused without being parsed.
json readVerifiedList(int contents, const SealTrust& trust)
{
    const FileDescriptor folder = openDirectoryAt(contents, folderName);
    const auto sealNames = directoryEntries(folder.get());
    // The comparison is order-sensitive: directoryEntries must return exactly listName then
    // signatureName, and any third entry, such as a leftover temporary, fails.
    if (sealNames != std::vector<std::string>{listName, signatureName}) {
        throw SealError("the seal folder holds something other than its two files");
    }
    // The 64-byte limit refuses a longer file, and the size check then refuses a shorter one.
    const std::string signature = readSmallFileAt(folder.get(), signatureName, 64);
    if (signature.size() != 64) {
        throw SealError("the seal signature is not 64 bytes");
    }
    const std::string list = readSmallFileAt(folder.get(), listName, largestList);
    std::string message(signaturePrefix);
    message += list;
    const auto signatureBytes = std::span(reinterpret_cast<const std::uint8_t*>(signature.data()), signature.size());
    const auto& keys = trust.keys();
    // Every trusted key is tried, and the first that verifies becomes the signer.
    const auto signer = std::find_if(
        keys.begin(), keys.end(), [&](const SealPublicKey& key) { return key.verify(message, signatureBytes); });
    if (signer == keys.end()) {
        throw SealError("the seal signature does not verify under a trusted key");
    }
    json document;
    try {
        document = json::parse(list);
    } catch (const json::exception&) {
        throw SealError("the seal list is not JSON");
    }
    // Requiring key_id to match the signer keeps a list signed by one trusted key from naming
    // another.
    if (!document.is_object() || !document.contains("key_id") || !document["key_id"].is_string()
        || document["key_id"].get_ref<const std::string&>() != signer->keyID()) {
        throw SealError("the seal list does not name the key that signed it");
    }
    return document;
}

} // namespace

BundleSealIdentity verify(const std::string& bundlePath, const SealTrust& trust)
{
    const FileDescriptor root = openBundleRoot(bundlePath);
    const FileDescriptor contents = openContents(root.get());
    json document = readVerifiedList(contents.get(), trust);
    BundleSealIdentity identity;
    std::map<std::string, BundleItem> expected;
    try {
        // The identifier must be a non-empty string; key_id was already checked in
        // readVerifiedList.
        if (!document.contains("identifier") || !document["identifier"].is_string()
            || document["identifier"].get_ref<const std::string&>().empty()) {
            throw SealError("the seal names no identifier");
        }
        identity.identifier = document["identifier"].get<std::string>();
        identity.keyID = document["key_id"].get<std::string>();
        expected = decodeList(document);
    } catch (const json::exception&) {
        throw SealError("the seal list is malformed");
    }
    // The tree is compared only after the whole list has decoded, so a malformed list fails before
    // any file is hashed.
    compareTree(contents.get(), expected);
    return identity;
}

BundleItem sealedItem(int contents, const std::string& path, const SealTrust& trust)
{
    // Unlike verify, this checks neither the identifier nor the tree on disk, only the signature,
    // the key id and the list's form.
    json document = readVerifiedList(contents, trust);
    std::map<std::string, BundleItem> items;
    try {
        items = decodeList(document);
    } catch (const json::exception&) {
        throw SealError("the seal list is malformed");
    }
    const auto found = items.find(path);
    if (found == items.end()) {
        // A path in the seal folder or outside Contents/ is never found, as decodeList admits no
        // such paths.
        throw SealError("the seal does not list " + path);
    }
    return found->second;
}

} // namespace tovrin::seal::BundleSeal
