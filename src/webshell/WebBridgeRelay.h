#pragma once

#include <QObject>
#include <QString>

namespace tovrin {

// The one object the relay script of the main frame talks to over the web channel: page
// messages and the answers of isolated scripts arrive here as text. Main thread only.
class WebBridgeRelay : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    // A message the page posted, as JSON text.
    Q_INVOKABLE void post(const QString& text) { Q_EMIT posted(text); }
    // An isolated script answered: its tag and its value as JSON text.
    Q_INVOKABLE void answer(const QString& tag, const QString& text) { Q_EMIT answered(tag, text); }

Q_SIGNALS:
    void posted(const QString& text);
    void answered(const QString& tag, const QString& text);
};

} // namespace tovrin
