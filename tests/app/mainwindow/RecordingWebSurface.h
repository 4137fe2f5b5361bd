#pragma once

#include "app/mainwindow/WebSurface.h"

#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <memory>
#include <optional>
#include <vector>

namespace tovrin::test {

// A web surface that loads nothing: it records what it was asked to do, and the test plays the
// page's part by emitting the surface's signals.
class RecordingWebSurface : public WebSurface {
    Q_OBJECT

public:
    explicit RecordingWebSurface(QWidget* parent = nullptr)
        : widget_(new QWidget(parent))
    {
        widget_->setAutoFillBackground(true);
    }
    ~RecordingWebSurface() override { delete widget_.data(); }

    QWidget* widget() override { return widget_; }
    void load(const QUrl& url) override
    {
        loads.push_back(url);
        url_ = url;
    }
    void reload() override { ++reloads; }
    void stop() override { ++stops; }
    QUrl url() const override { return url_; }
    void runScript(const QString& source) override { scripts.push_back(source); }
    // Recorded with the other scripts; answered at once with `evaluationAnswer` when it holds a
    // value, else kept until `answerEvaluations`.
    void evaluateScript(const QString& source, ScriptResult done) override
    {
        scripts.push_back(source);
        if (evaluationAnswer) {
            done(*evaluationAnswer);
        } else {
            pendingEvaluations.push_back(std::move(done));
        }
    }
    void runIsolated(const QString& source) override { isolated.push_back(source); }
    void setNavigationPolicy(NavigationPolicy policy) override { policy_ = std::move(policy); }

    // The page now shows this address (as after a finished navigation).
    void setURL(const QUrl& url) { url_ = url; }
    // Asks the installed policy, as the engine would.
    bool ask(const QUrl& url, bool isMainFrame, bool isUserLinkClick) const
    {
        return policy_ && policy_(url, isMainFrame, isUserLinkClick);
    }
    bool hasPolicy() const { return bool(policy_); }

    // Answers the evaluations kept so far, oldest first.
    void answerEvaluations(const QVariant& value)
    {
        std::vector<ScriptResult> pending = std::move(pendingEvaluations);
        pendingEvaluations.clear();
        for (const ScriptResult& done : pending) {
            done(value);
        }
    }

    // The scripts run in the page world that call `call` (at their start, or wrapped).
    std::vector<QString> scriptsCalling(const QString& call) const
    {
        std::vector<QString> found;
        for (const QString& script : scripts) {
            if (script.startsWith(call) || script.startsWith(QStringLiteral("(function(){try{") + call)) {
                found.push_back(script);
            }
        }
        return found;
    }
    // The tag the last isolated script answers under, read from its text.
    QString lastIsolatedTag() const
    {
        if (isolated.empty()) {
            return {};
        }
        const QString& source = isolated.back();
        const qsizetype start = source.indexOf(QStringLiteral("var tag=\"")) + 9;
        return source.mid(start, source.indexOf(QLatin1Char('"'), start) - start);
    }

    std::vector<QUrl> loads;
    int reloads = 0;
    int stops = 0;
    std::vector<QString> scripts;
    std::vector<QString> isolated;
    // What an evaluated script answers (true: the page's function returned normally); none
    // keeps the answers back.
    std::optional<QVariant> evaluationAnswer = QVariant(true);
    std::vector<ScriptResult> pendingEvaluations;

private:
    QPointer<QWidget> widget_;
    QUrl url_;
    NavigationPolicy policy_;
};

} // namespace tovrin::test
