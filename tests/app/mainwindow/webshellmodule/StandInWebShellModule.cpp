// A stand-in for the web shell module: the same exports (the build tag, the entry), and a surface
// that loads nothing, named after the profile of the options it was made with.

#include "app/mainwindow/WebShellModule.h"
#include "app/mainwindow/WebSurface.h"

#include "WebShellBuildTag.h"

#include <QWidget>

#ifndef TOVRIN_STAND_IN_BUILD_TAG
#define TOVRIN_STAND_IN_BUILD_TAG TOVRIN_WEB_SHELL_BUILD_TAG
#endif

namespace {

class StandInSurface final : public tovrin::WebSurface {
public:
    StandInSurface(const QString& name, QWidget* parent)
        : widget_(new QWidget(parent))
    {
        setObjectName(name);
    }
    ~StandInSurface() override { delete widget_; }

    QWidget* widget() override { return widget_; }
    void load(const QUrl&) override { }
    void reload() override { }
    void stop() override { }
    QUrl url() const override { return {}; }
    void runScript(const QString&) override { }
    void evaluateScript(const QString&, ScriptResult) override { }
    void runIsolated(const QString&) override { }
    void setNavigationPolicy(NavigationPolicy) override { }

private:
    QWidget* widget_;
};

} // namespace

extern "C" Q_DECL_EXPORT const char tovrinWebShellBuildTag[] = TOVRIN_STAND_IN_BUILD_TAG;

extern "C" Q_DECL_EXPORT tovrin::WebSurface* tovrinMakeWebSurface(
    const tovrin::WebShellOptions* options, QWidget* parent)
{
    return new StandInSurface(options ? options->profileName : QString(), parent);
}
