// A bare Qt program for the cold-start benchmark: a window of the main window's size, and a
// frameless tool window that paints one word and then appends
// "first-word <CLOCK_MONOTONIC ms> <word>" to the file named by its only argument. With
// TOVRIN_BARE_SHARED_CONTEXTS it shares OpenGL contexts (Qt::AA_ShareOpenGLContexts, as the program
// does); without, it is a plain Widgets program.

#include <QApplication>
#include <QFile>
#include <QMainWindow>
#include <QPainter>
#include <QWidget>

#if defined(TOVRIN_BARE_WITH_WEBENGINE)
#include <QNetworkAccessManager>
#include <QWebEngineProfile>
#include <QWebEngineView>
#endif

#include <ctime>

namespace {

class WordWindow : public QWidget {
public:
    explicit WordWindow(QString report)
        : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
        , report_(std::move(report))
    {
        resize(320, 96);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), QColor(0x20, 0x20, 0x24));
        QFont font = painter.font();
        font.setPointSize(22);
        font.setBold(true);
        painter.setFont(font);
        painter.setPen(Qt::white);
        painter.drawText(rect(), Qt::AlignCenter, QStringLiteral("serendipity"));
        if (!reported_) {
            reported_ = true;
            timespec now{};
            clock_gettime(CLOCK_MONOTONIC, &now);
            QFile file(report_);
            if (file.open(QIODevice::WriteOnly | QIODevice::Append)) {
                const double ms = double(now.tv_sec) * 1000.0 + double(now.tv_nsec) / 1e6;
                file.write(QStringLiteral("first-word %1 serendipity\n").arg(ms, 0, 'f', 3).toUtf8());
            }
        }
    }

private:
    QString report_;
    bool reported_ = false;
};

} // namespace

int main(int argc, char** argv)
{
    const QString report = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    int qtArgc = 1;
    char* qtArgv[] = {argv[0], nullptr};
#if defined(TOVRIN_BARE_SHARED_CONTEXTS)
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
#endif
    QApplication application(qtArgc, qtArgv);
    QApplication::setQuitOnLastWindowClosed(false);
#if defined(TOVRIN_BARE_WITH_WEBENGINE)
    // Linked and loaded at exec, as a program that links the web engine is; no web view is made
    // before the first word. The stores keep the references, and so the libraries, through the
    // optimiser and the linker's --as-needed.
    [[maybe_unused]] static const void* volatile loaded[3];
    loaded[0] = &QWebEngineProfile::staticMetaObject;
    loaded[1] = &QWebEngineView::staticMetaObject;
    loaded[2] = &QNetworkAccessManager::staticMetaObject;
#endif
    QMainWindow main;
    main.resize(1036, 980);
    main.show();
    WordWindow word(report);
    word.show();
    return QApplication::exec();
}
