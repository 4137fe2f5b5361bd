#pragma once

#include <QObject>
#include <QString>
#include <QUrl>

#include <optional>
#include <string>

namespace tovrin {

class AppRuntime;
struct AppEnvironment;

// Where a test build finds the fake service: "e2e-endpoints.json" in the folder that holds the
// bundle, {"apiBase": "http://127.0.0.1:<port>/…", "webOrigin": "http://127.0.0.1:<port>",
// "report": "<file>"}. Only loopback http addresses with a port are accepted.
struct EndToEndEndpoints {
    QUrl apiBase;
    QUrl webOrigin;
    QString reportFile;

    // None when the file is absent; throws std::runtime_error when it is there but wrong.
    static std::optional<EndToEndEndpoints> read(const QString& bundleFolder);
    // Points the environment at the fake service.
    void applyTo(AppEnvironment& environment) const;
};

// Appends to the report file: "first-word <ms> <word>" at the first paint of a word window after a
// word card (sample or real) was shown, <ms> being CLOCK_MONOTONIC in milliseconds, and
// "card <word>" for each word card shown. Main thread only.
class EndToEndReport : public QObject {
    Q_OBJECT

public:
    EndToEndReport(QString file, AppRuntime& runtime, QObject* parent = nullptr);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void append(const QString& line);
    void cardShown();

    QString file_;
    AppRuntime& runtime_;
    std::string pendingWord_;
    bool firstWordReported_ = false;
};

} // namespace tovrin
