#include "app/adapters/MessageBoxAlertPresenter.h"

#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <qcoro/qcorosignal.h>

#include <vector>

namespace tovrin {

QCoro::Task<int> MessageBoxAlertPresenter::present(Alert alert)
{
    if (alert.close.isCancelled()) {
        co_return -1;
    }
    // Owned here, never by a window: it is deleted when the alert is answered.
    QPointer<QMessageBox> box = new QMessageBox();
    box->setAttribute(Qt::WA_DeleteOnClose, false);
    box->setWindowModality(Qt::ApplicationModal);
    box->setIcon(QMessageBox::Warning);
    box->setText(alert.messageText);
    box->setInformativeText(alert.informativeText);
    if (alert.buttons.isEmpty()) {
        alert.buttons.append(QStringLiteral("OK"));
    }
    std::vector<QPushButton*> buttons;
    for (const QString& title : alert.buttons) {
        buttons.push_back(box->addButton(title, buttons.empty() ? QMessageBox::AcceptRole : QMessageBox::RejectRole));
    }
    box->setDefaultButton(buttons.front());
    box->setEscapeButton(buttons.size() == 1 ? buttons.front() : buttons.back());

    // Not open(): that makes the box window-modal, which for a box without a parent blocks
    // nothing. show() keeps the application modality and, like open(), returns at once.
    // The first answer is the only one: a second click already under way (a key pressed twice
    // animates the default button twice) must not finish the box again once this task resumed
    // and ended. Connected before the wait, so it runs first.
    QObject::connect(box.data(), &QDialog::finished, box.data(), [guard = box] {
        if (guard) {
            guard->blockSignals(true);
        }
    });
    // Closed by the caller: as if dismissed without a button. The box is hidden at once, not
    // only once this task resumes.
    const CancelToken::Registration closing = alert.close.onCancel([guard = box] {
        if (guard && guard->isVisible()) {
            guard->reject();
        }
    });
    box->show();
    co_await qCoro(box.data(), &QDialog::finished);
    if (!box) {
        co_return -1;
    }
    int answer = -1;
    for (std::size_t index = 0; index < buttons.size(); ++index) {
        if (box->clickedButton() == buttons[index]) {
            answer = static_cast<int>(index);
        }
    }
    box->deleteLater();
    co_return answer;
}

} // namespace tovrin
