/*
 * Reports a failed screenshot session through a replaceable presenter, falling back to a blocking
 * warning box with one accept button.
 */
#include "capture/quick/KVTCaptureResultController.h"

#include <QMessageBox>
#include <QPushButton>

namespace tovrin {

KVTCaptureResultController::KVTCaptureResultController(Presenter presenter)
    : presenter_(presenter ? std::move(presenter) : Presenter(&KVTCaptureResultController::presentModal))
{ }

void KVTCaptureResultController::showFailure(const QString& message) const
{
    presenter_(QStringLiteral("截图未完成"), message, QStringLiteral("知道了"));
}

void KVTCaptureResultController::presentModal(const QString& text, const QString& informative, const QString& button)
{
    QMessageBox box;
    box.setIcon(QMessageBox::Warning);
    box.setText(text);
    box.setInformativeText(informative);
    box.addButton(button, QMessageBox::AcceptRole);
    box.exec();
}

} // namespace tovrin
