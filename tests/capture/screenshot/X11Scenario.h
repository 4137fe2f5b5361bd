#pragma once

#include <QString>

namespace tovrin::test {

// A test body that needs an X server of its own (the grab, the clipboard, a window
// manager). The outer test starts Xvfb (and openbox when asked) and runs this test program
// again on that display in the child mode "--x11-scenario <name>", where the body runs as a
// GoogleTest test on the xcb platform.
using X11ScenarioBody = void (*)();

// Registers a scenario under `name` (letters and digits: it becomes a test name); define one
// as a namespace-scope object.
class X11ScenarioRegistration {
public:
    X11ScenarioRegistration(const char* name, X11ScenarioBody body);
};

struct X11ScenarioOptions {
    // Runs openbox on the display before the scenario starts.
    bool windowManager = false;
};

// Runs the scenario `name` in a child process on a private X server and reports its
// failures (with the child's output) as failures of the calling test.
void runX11Scenario(const char* name, X11ScenarioOptions options = {});

} // namespace tovrin::test
