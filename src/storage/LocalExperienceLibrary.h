#pragma once

#include "model/WordDisplay.h"

#include <QByteArray>
#include <QString>

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace tovrin {

// The sample experience that ships with the application: the sample words of the resource
// "ClientExperience.json", each checked strictly and turned into a finished word card, and
// the cover "ClientExperienceCover.png" as a data address. One bad entry refuses the whole
// library; a missing or unusable cover only leaves the cover out.
class LocalExperienceLibrary {
public:
    struct Entry {
        // Satisfies the item id rule.
        std::string sourceItemID;
        WordDisplay display;

        friend bool operator==(const Entry& lhs, const Entry& rhs) = default;
    };

    // A sample words file that does not have the required form.
    class CorruptFile : public std::runtime_error {
    public:
        CorruptFile();
    };

    static constexpr const char* resourceBundleName = "Tovrin_Tovrin.bundle";
    static constexpr qsizetype minimumCoverSize = 9;
    static constexpr qsizetype maximumCoverSize = 524288;
    // The bound of the sample words file. The authored one is about 12 KB (a dozen words);
    // the bound leaves eighty times that room.
    static constexpr qsizetype maximumWordsFileSize = 1024 * 1024;

    // Reads the sample words and the optional cover bytes. Throws JSONParseError when the
    // data is not JSON, CorruptFile when it is not a sample words file.
    LocalExperienceLibrary(std::string_view data, const std::optional<QByteArray>& coverData);

    // The library of the running application's bundle (the program lies in
    // "<bundle>/Contents/MacOS"), or none when its resources are missing or fail a check.
    // Each resource is read only when it is a regular file (a link to one is followed) of at
    // most its bound, opened non-blocking (`FileManager::read`): anything else at the path
    // counts as a missing resource.
    static std::optional<LocalExperienceLibrary> loadBundled();
    // The same for the application bundle at `mainBundleURL`: its resources folder
    // "Contents/Resources" first, then the resource bundle "Tovrin_Tovrin.bundle" at its top.
    static std::optional<LocalExperienceLibrary> loadBundled(const QString& mainBundleURL);

    // The sample words in file order; never empty.
    const std::vector<Entry>& entries() const noexcept { return entries_; }
    // "data:image/png;base64,…", or none.
    const std::optional<std::string>& coverDataURL() const noexcept { return coverDataURL_; }

private:
    static std::optional<QString> resourceURL(
        const QString& mainBundleURL, const QString& name, const QString& extension);
    static std::optional<std::string> encodedCover(const std::optional<QByteArray>& data);

    std::vector<Entry> entries_;
    std::optional<std::string> coverDataURL_;
};

} // namespace tovrin
