// Feeds arbitrary text as launch links to every reader of src/app/launch and to the delegate's
// classification of a list of links. Besides crashes and undefined behaviour it checks that
// the readers agree with each other: whatever a strict reader accepts has the client's scheme
// and the operation it names, carries the query values the general reader finds, and holds
// no fragment; and the delegate counts a list as position requests alone exactly when every
// link targets that command.
//
//   cmake -S . -B build/fuzz -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DTOVRIN_BUILD_FUZZ=ON
//     -DTOVRIN_BUILD_TESTS=OFF
//   cmake --build build/fuzz --target fuzz_LaunchLinks
//   build/fuzz/fuzz/fuzz_LaunchLinks -max_len=4096 fuzz/corpus/LaunchLinks
// One input is one link; its lines are also read as the list of links of one start. The
// delegate is checked where the application library builds (TOVRIN_FUZZ_DELEGATE: the replay
// of the test build); clang 14 does not compile that library.

#include "FuzzSupport.h"

#if TOVRIN_FUZZ_DELEGATE
#include "app/ApplicationDelegate.h"
#endif
#include "app/launch/KVTLoginURLParser.h"
#include "app/launch/KVTStartURLParser.h"
#include "app/launch/KVTSyncPositionURLParser.h"
#include "app/launch/LaunchURL.h"
#include "model/Identifiers.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace tovrin;
using fuzz::require;

bool hasUpperCaseASCII(std::string_view text)
{
    return std::any_of(text.begin(), text.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
}

void readOne(std::string_view raw)
{
    const bool clientScheme = launch::hasClientScheme(raw);
    const std::string host = launch::operationHost(raw);
    require(!hasUpperCaseASCII(host));
    for (const std::string_view name : {"code", "position_request_id", "v", "request_id", "activate", ""}) {
        if (launch::queryValue(name, raw)) {
            require(raw.find('?') != std::string_view::npos);
        }
    }

    if (const auto form = KVTLoginURLParser::read(raw)) {
        require(raw.find('#') == std::string_view::npos);
        require(!form->positionRequestID || isLowercaseUUID(*form->positionRequestID));
        // A "code" item without "=" reads as the empty code.
        require(launch::queryValue("code", raw).value_or("") == form->code);
        require(launch::queryValue("position_request_id", raw) == form->positionRequestID);
    }

    if (KVTStartURLParser::accepts(raw)) {
        require(clientScheme && host == "kvt");
        require(raw.find_first_of("?#") == std::string_view::npos);
    }

    const bool targets = KVTSyncPositionURLParser::targetsCommand(raw);
    if (targets) {
        require(clientScheme && host == "kvt");
    }
    const auto requestID = KVTSyncPositionURLParser::requestID(raw);
    if (requestID) {
        require(targets);
        require(isLowercaseUUID(*requestID));
        require(raw.find('#') == std::string_view::npos);
        require(launch::queryValue("request_id", raw) == requestID);
        require(launch::queryValue("v", raw) == "1");
    }
    if (KVTSyncPositionURLParser::activatesClient(raw)) {
        require(requestID && launch::queryValue("activate", raw) == "1");
    }
#if TOVRIN_FUZZ_DELEGATE
    require(ApplicationDelegate::isPositionSyncOnly({std::string(raw)}) == targets);
#endif
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view raw = fuzz::text(data, size);
    readOne(raw);

    // The lines as the links of one start, the way the delegate sees a list.
    std::vector<std::string> links;
    for (std::size_t start = 0; start <= raw.size();) {
        const std::size_t end = std::min(raw.find('\n', start), raw.size());
        links.emplace_back(raw.substr(start, end - start));
        start = end + 1;
    }
    if (links.size() > 1) {
        for (const auto& link : links) {
            readOne(link);
        }
    }
    const bool allTarget = std::all_of(links.begin(), links.end(),
        [](const std::string& link) { return KVTSyncPositionURLParser::targetsCommand(link); });
#if TOVRIN_FUZZ_DELEGATE
    require(ApplicationDelegate::isPositionSyncOnly(links) == allTarget);
    require(!ApplicationDelegate::isPositionSyncOnly({}));
#else
    (void)allTarget;
#endif
    return 0;
}
