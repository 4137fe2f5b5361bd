/*
 * Keeps a table from flag to child-mode function, filled by registration objects and consulted by
 * runChildMode with argv[1].
 */
#include "testsupport/ChildMode.h"

#include <map>

namespace tovrin::test {

namespace {

std::map<std::string, ChildModeFunction>& registry()
{
    // A function-local static is built on first use, so registrations held in static objects of
    // other files find it ready whatever order they are made in.
    static std::map<std::string, ChildModeFunction> modes;
    return modes;
}

} // namespace

ChildModeRegistration::ChildModeRegistration(const char* flag, ChildModeFunction function)
{
    registry()[flag] = function;
}

std::optional<int> runChildMode(int argc, char** argv)
{
    if (argc < 2) {
        return std::nullopt;
    }
    auto mode = registry().find(argv[1]);
    if (mode == registry().end()) {
        return std::nullopt;
    }
    return mode->second(std::vector<std::string>(argv + 2, argv + argc));
}

} // namespace tovrin::test
