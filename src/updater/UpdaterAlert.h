#pragma once

#include <memory>

class QApplication;
class QMessageBox;

namespace tovrin {

// Shows the installer's failure alert ("更新未完成" with its informative text and one button)
// from a child process of its own and waits until that child has ended, so that a missing
// display or a crash of the window system cannot change how the installer ends.
void showFailureAlert();

// The failure alert as `showFailureAlert` shows it, made in the application object that shows
// it. Qt's Simplified Chinese catalogue (qtbase_zh_CN) is installed on `application` first, so
// that the button Qt labels itself speaks Chinese; without the catalogue Qt stays English.
std::unique_ptr<QMessageBox> makeFailureAlert(QApplication& application);

} // namespace tovrin
