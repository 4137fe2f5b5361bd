#pragma once

#include <QString>
#include <QStringList>

#include <memory>

class QProcess;

namespace tovrin::test {

// A virtual X server of the test's own (Xvfb) on a display number it picks itself, so that the
// grabs, key presses and lock states of one test never reach another test or the shared test
// display. The server stops when this object is destroyed, and on its own when the test process
// dies first (its last client is gone).
class PrivateXServer {
public:
    // Starts the server and waits until it accepts clients; throws std::runtime_error when it
    // does not start.
    PrivateXServer();
    ~PrivateXServer();
    PrivateXServer(const PrivateXServer&) = delete;
    PrivateXServer& operator=(const PrivateXServer&) = delete;

    // ":<number>", the value of DISPLAY for its clients.
    const QString& displayName() const noexcept { return displayName_; }

private:
    std::unique_ptr<QProcess> process_;
    QString displayName_;
};

// Runs xdotool with `arguments` on the display the environment's DISPLAY names (XTest input as a
// user's keyboard gives it) and waits for it; throws std::runtime_error when it fails.
void xdotool(const QStringList& arguments);

} // namespace tovrin::test
