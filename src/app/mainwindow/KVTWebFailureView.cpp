/*
 * Builds a centred column over the page: a warning symbol, a larger title, the wrapping message
 * and two buttons. The buttons' clicks are forwarded unchanged as `reloadRequested` and
 * `switchPageRequested`. The setters only change texts and visibility, and the getters read them
 * back from the widgets.
 */
#include "app/mainwindow/KVTWebFailureView.h"

#include "app/mainwindow/KVTWebPresentation.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPalette>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace tovrin {

KVTWebFailureView::KVTWebFailureView(QWidget* parent)
    : QWidget(parent)
    , message_(new QLabel(this))
    , reload_(new QPushButton(QStringLiteral("重新载入"), this))
    , switchPage_(new QPushButton(QStringLiteral("打开兼容控制台"), this))
{
    // Filling with the palette's Window colour covers whatever page lies beneath with the shell's
    // background.
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, KVTWebPresentation::background());
    palette.setColor(QPalette::WindowText, QColor::fromRgbF(0.12f, 0.23f, 0.19f));
    setPalette(palette);

    auto* symbol = new QLabel(this);
    symbol->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(QSize(48, 48)));
    symbol->setAlignment(Qt::AlignCenter);

    auto* title = new QLabel(QStringLiteral("无法载入澄屿"), this);
    QFont titleFont = title->font();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.5);
    titleFont.setWeight(QFont::DemiBold);
    title->setFont(titleFont);
    title->setAlignment(Qt::AlignCenter);

    // Plain text, so a failure text containing markup characters is shown literally.
    message_->setTextFormat(Qt::PlainText);
    message_->setWordWrap(true);
    message_->setAlignment(Qt::AlignCenter);
    message_->setMaximumWidth(480);
    // A wrapping label gets its height for its width only without an alignment of its own.
    auto* messageRow = new QHBoxLayout;
    messageRow->addStretch(1);
    // Stretches of 1:4:1 give the message four sixths of the row, capped at 480 pixels.
    messageRow->addWidget(message_, 4);
    messageRow->addStretch(1);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    buttons->addStretch(1);
    buttons->addWidget(reload_);
    buttons->addWidget(switchPage_);
    buttons->addStretch(1);

    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(12);
    layout->addStretch(1);
    layout->addWidget(symbol, 0, Qt::AlignHCenter);
    layout->addWidget(title, 0, Qt::AlignHCenter);
    layout->addLayout(messageRow);
    layout->addSpacing(8);
    layout->addLayout(buttons);
    layout->addStretch(1);

    // The view handles no clicks itself: each button's signal drives the view's signal directly.
    connect(reload_, &QPushButton::clicked, this, &KVTWebFailureView::reloadRequested);
    connect(switchPage_, &QPushButton::clicked, this, &KVTWebFailureView::switchPageRequested);
}

void KVTWebFailureView::setMessage(const QString& message)
{
    message_->setText(message);
}

void KVTWebFailureView::setShowingConsole(bool showingConsole)
{
    // Only the title changes; the same `switchPageRequested` signal is emitted in both states.
    switchPage_->setText(showingConsole ? QStringLiteral("返回澄屿首页") : QStringLiteral("打开兼容控制台"));
}

void KVTWebFailureView::setButtonsShown(bool shown)
{
    // Both buttons always share one visibility state.
    reload_->setVisible(shown);
    switchPage_->setVisible(shown);
}

QString KVTWebFailureView::message() const
{
    return message_->text();
}

QString KVTWebFailureView::secondButtonTitle() const
{
    return switchPage_->text();
}

} // namespace tovrin
