/*
 * Builds a static, centred column on the shell's background: the application icon, the title, an
 * endless busy bar and its label. Nothing changes after construction.
 */
#include "app/mainwindow/KVTWebLoadingView.h"

#include "app/mainwindow/KVTWebPresentation.h"

#include <QApplication>
#include <QLabel>
#include <QPalette>
#include <QProgressBar>
#include <QVBoxLayout>

namespace tovrin {

KVTWebLoadingView::KVTWebLoadingView(QWidget* parent)
    : QWidget(parent)
{
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, KVTWebPresentation::background());
    setPalette(palette);
    setAccessibleName(QStringLiteral("澄屿 正在载入…"));

    auto* icon = new QLabel(this);
    icon->setFixedSize(64, 64);
    icon->setAlignment(Qt::AlignCenter);
    // Without a window icon the label stays empty but keeps its fixed 64 × 64 size, so the column
    // does not shift.
    const QIcon appIcon = QApplication::windowIcon();
    if (!appIcon.isNull()) {
        icon->setPixmap(appIcon.pixmap(QSize(64, 64)));
    }

    auto* title = new QLabel(QStringLiteral("澄屿"), this);
    QFont titleFont = title->font();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.5);
    titleFont.setWeight(QFont::Medium);
    title->setFont(titleFont);
    title->setStyleSheet(QStringLiteral("color: rgb(31, 59, 48);"));
    title->setAlignment(Qt::AlignCenter);

    auto* progress = new QProgressBar(this);
    // A range of 0 to 0 makes the progress bar an endless busy indicator instead of a percentage.
    progress->setRange(0, 0);
    progress->setTextVisible(false);
    progress->setFixedSize(120, 6);
    // The bar gets its own accessible name because its text is hidden.
    progress->setAccessibleName(QStringLiteral("正在载入…"));

    auto* label = new QLabel(QStringLiteral("正在载入…"), this);
    label->setStyleSheet(QStringLiteral("color: rgb(97, 112, 102);"));
    label->setAlignment(Qt::AlignCenter);

    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(16);
    layout->addStretch(1);
    layout->addWidget(icon, 0, Qt::AlignHCenter);
    layout->addWidget(title, 0, Qt::AlignHCenter);
    layout->addWidget(progress, 0, Qt::AlignHCenter);
    layout->addWidget(label, 0, Qt::AlignHCenter);
    layout->addStretch(1);
}

} // namespace tovrin
