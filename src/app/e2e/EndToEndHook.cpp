/*
 * Points a test build at a local fake service and writes a timing report while it runs. `read`
 * loads the endpoints file next to the bundle and checks each address, and `applyTo` copies those
 * addresses into the environment. `EndToEndReport` reacts to the runtime's `currentWordChanged`
 * signal and also watches every event in the application. A shown word card is logged and kept as
 * pending, and the first paint of a tool window afterwards records the monotonic time once.
 */
#include "app/e2e/EndToEndHook.h"

#include "app/AppEnvironment.h"
#include "app/AppRuntime.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QWidget>

#include <stdexcept>
#include <time.h>

namespace tovrin {

namespace {

// `url.port()` gives -1 when no port is written, so a missing port fails the `<= 0` test. A path
// is allowed, as `apiBase` uses one. The exception text names the offending key.
QUrl loopbackAddress(const QJsonObject& object, const char* key)
{
    const QUrl url(object.value(QLatin1String(key)).toString(), QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != QLatin1String("http") || url.host() != QLatin1String("127.0.0.1")
        || url.port() <= 0 || !url.userInfo().isEmpty() || url.hasQuery() || url.hasFragment()) {
        throw std::runtime_error(std::string("e2e-endpoints.json: ") + key + " must be http://127.0.0.1:<port>");
    }
    return url;
}

// A card with an empty word, or with one of the two names here, is not counted as a word card and
// is neither logged nor timed.
bool isWordCard(const WordDisplay& card)
{
    return !card.word.empty() && card.word != "Zentrovia" && card.word != "澄屿";
}

} // namespace

std::optional<EndToEndEndpoints> EndToEndEndpoints::read(const QString& bundleFolder)
{
    // The file is looked for in the folder above the bundle folder.
    QFile file(QDir(bundleFolder).filePath(QStringLiteral("../e2e-endpoints.json")));
    if (!file.exists()) {
        return std::nullopt;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        throw std::runtime_error("e2e-endpoints.json cannot be read");
    }
    // Only the first 64 KiB of the file are parsed.
    const QJsonDocument document = QJsonDocument::fromJson(file.read(64 * 1024));
    if (!document.isObject()) {
        throw std::runtime_error("e2e-endpoints.json is not a JSON object");
    }
    const QJsonObject object = document.object();
    EndToEndEndpoints endpoints;
    endpoints.apiBase = loopbackAddress(object, "apiBase");
    endpoints.webOrigin = loopbackAddress(object, "webOrigin");
    // Without a "report" member this is empty, and `append` then writes nothing at all.
    endpoints.reportFile = object.value(QStringLiteral("report")).toString();
    return endpoints;
}

void EndToEndEndpoints::applyTo(AppEnvironment& environment) const
{
    environment.apiBase = apiBase;
    environment.webOrigin = webOrigin;
    // The legacy origin is pointed at the same fake origin as the current one.
    environment.legacyWebOrigin = webOrigin;
}

EndToEndReport::EndToEndReport(QString file, AppRuntime& runtime, QObject* parent)
    : QObject(parent)
    , file_(std::move(file))
    , runtime_(runtime)
{
    // The connection and the filter are set up first; the direct call then catches a word card
    // already shown before the report existed.
    connect(&runtime_, &AppRuntime::currentWordChanged, this, &EndToEndReport::cardShown);
    QCoreApplication::instance()->installEventFilter(this);
    cardShown();
}

void EndToEndReport::cardShown()
{
    const WordDisplay& card = runtime_.currentWord();
    if (!isWordCard(card)) {
        return;
    }
    append(QStringLiteral("card ") + QString::fromStdString(card.word));
    // Until the first paint is reported, each new word card replaces the pending word, so the line
    // names the latest card.
    if (!firstWordReported_) {
        pendingWord_ = card.word;
    }
}

bool EndToEndReport::eventFilter(QObject* watched, QEvent* event)
{
    // This runs for every event in the application, so the cheap type and state checks come first.
    if (event->type() == QEvent::Paint && !firstWordReported_ && !pendingWord_.empty()) {
        auto* widget = qobject_cast<QWidget*>(watched);
        // The word windows are the program's only tool windows.
        if (widget != nullptr && (widget->window()->windowFlags() & Qt::Tool) == Qt::Tool) {
            timespec now{};
            clock_gettime(CLOCK_MONOTONIC, &now);
            // Seconds and nanoseconds become milliseconds, e.g. 12 s and 500000 ns give 12000.5,
            // printed as "12000.500".
            const double ms = double(now.tv_sec) * 1000.0 + double(now.tv_nsec) / 1e6;
            firstWordReported_ = true;
            append(QStringLiteral("first-word %1 %2").arg(ms, 0, 'f', 3).arg(QString::fromStdString(pendingWord_)));
        }
    }
    // Events are only observed and always passed on.
    return QObject::eventFilter(watched, event);
}

void EndToEndReport::append(const QString& line)
{
    if (file_.isEmpty()) {
        return;
    }
    QFile file(file_);
    // The file is reopened in append mode for each line; a line that cannot be written is lost
    // without notice.
    if (file.open(QIODevice::WriteOnly | QIODevice::Append)) {
        file.write((line + QLatin1Char('\n')).toUtf8());
    }
}

} // namespace tovrin
