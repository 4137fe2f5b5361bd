#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tovrin::test {

// What a child mode runs: the arguments after its flag in, the process's exit status out.
using ChildModeFunction = int (*)(const std::vector<std::string>& arguments);

// Registers a child mode of the test program it is linked into: a test that starts its own
// program again as `<program> <flag> <arguments>...` gets that function run in place of the
// tests. Define one as a namespace-scope object in a test source file.
class ChildModeRegistration {
public:
    ChildModeRegistration(const char* flag, ChildModeFunction function);
};

// The exit status of the child mode that argv[1] names, or none when it names none.
std::optional<int> runChildMode(int argc, char** argv);

} // namespace tovrin::test
