#pragma once

#include <QWidget>

class QLabel;
class QPushButton;

namespace tovrin {

// The failure view over the hosted page: "无法载入澄屿", the failure's text, and two buttons:
// "重新载入" and a second one that switches between the home page and the compatibility
// console ("打开兼容控制台", or "返回澄屿首页" while the console is the page). Without buttons
// where no page can be loaded at all.
class KVTWebFailureView : public QWidget {
    Q_OBJECT

public:
    explicit KVTWebFailureView(QWidget* parent = nullptr);

    // The text under the title.
    void setMessage(const QString& message);
    // Whether the page that failed is the compatibility console (titles the second button).
    void setShowingConsole(bool showingConsole);

    // Shows or hides both buttons (shown when made).
    void setButtonsShown(bool shown);

    QString message() const;
    QString secondButtonTitle() const;

Q_SIGNALS:
    void reloadRequested();
    void switchPageRequested();

private:
    QLabel* message_;
    QPushButton* reload_;
    QPushButton* switchPage_;
};

} // namespace tovrin
