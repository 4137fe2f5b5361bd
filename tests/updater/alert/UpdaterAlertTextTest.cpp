#include "updater/UpdaterAlert.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

#include <memory>

using namespace tovrin;

namespace {

// The installer's alert speaks Chinese throughout: its one button is Qt's own "OK", which the
// installer's application object translates with Qt's catalogue.
TEST(UpdaterAlertText, TheButtonQtLabelsItselfIsChinese)
{
    static char name[] = "tovrin_updater_alert_tests";
    static char* arguments[] = {name, nullptr};
    int count = 1;
    QApplication application(count, arguments);
    const std::unique_ptr<QMessageBox> alert = makeFailureAlert(application);
    EXPECT_EQ(alert->text(), QStringLiteral("更新未完成"));
    EXPECT_EQ(alert->informativeText(),
        QStringLiteral("请重新打开客户端，或从官网下载新版。原登录、设置和学习数据不会被清除。"));
    ASSERT_EQ(alert->buttons().size(), 1);
    ASSERT_NE(alert->button(QMessageBox::Ok), nullptr);
    EXPECT_EQ(alert->button(QMessageBox::Ok)->text().toStdString(), "确定")
        << "qtbase_zh_CN is missing from Qt's translations folder, or was not loaded";
    EXPECT_EQ(static_cast<QAbstractButton*>(alert->defaultButton()), alert->button(QMessageBox::Ok));
}

} // namespace
