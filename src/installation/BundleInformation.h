#pragma once

#include <map>
#include <optional>
#include <string>

namespace tovrin {

// A bundle's information file "Contents/Info.plist": an XML property list whose top level is
// one <dict> of <key>/<string> pairs. The keys read here are "CFBundleIdentifier",
// "CFBundleExecutable", "CFBundleShortVersionString" and "LSMinimumSystemVersion".
class BundleInformation {
public:
    static constexpr const char* fileName = "Contents/Info.plist";

    explicit BundleInformation(std::map<std::string, std::string> values)
        : values_(std::move(values))
    { }

    // Reads the information of the bundle folder at `bundlePath`; none when the bundle or its
    // file is missing. A file of any other shape (another element, a value that is not a
    // string, a repeated key, a document type declaration) reads as a bundle without values.
    static std::optional<BundleInformation> read(const std::string& bundlePath);

    // Parses the file's text by the same rules; none for a file of any other shape.
    static std::optional<std::map<std::string, std::string>> parse(const std::string& text);

    // The property list text of these values.
    static std::string write(const std::map<std::string, std::string>& values);

    // The text value of a key, or none.
    std::optional<std::string> value(const std::string& key) const;

private:
    std::map<std::string, std::string> values_;
};

} // namespace tovrin
