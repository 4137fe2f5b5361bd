#include "app/QtTranslations.h"

#include "OffscreenApplication.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTranslator>
#include <gtest/gtest.h>

namespace tovrin::test {
namespace {

// The texts Qt draws itself, once the program's catalogue is installed: a message box's and a
// button box's standard buttons, and the file dialog's own labels.
TEST(QtTranslationsTest, QtsOwnDialogsSpeakChinese)
{
    QTranslator* translator = installQtTranslations(*QCoreApplication::instance());
    ASSERT_NE(translator, nullptr) << "qtbase_zh_CN is missing from Qt's translations folder";

    QMessageBox box(
        QMessageBox::Question, QStringLiteral("澄屿"), QStringLiteral("?"), QMessageBox::Save | QMessageBox::Cancel);
    EXPECT_EQ(box.button(QMessageBox::Cancel)->text(), QStringLiteral("取消"));
    EXPECT_EQ(box.button(QMessageBox::Save)->text(), QStringLiteral("保存"));
    QDialogButtonBox buttons(QDialogButtonBox::Open | QDialogButtonBox::Close);
    EXPECT_EQ(buttons.button(QDialogButtonBox::Close)->text(), QStringLiteral("关闭"));

    QFileDialog dialog(nullptr, QStringLiteral("另存为"));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    QStringList labels;
    for (const QLabel* label : dialog.findChildren<QLabel*>()) {
        labels << label->text();
    }
    EXPECT_TRUE(labels.contains(QStringLiteral("查找范围："))) << labels.join(u'|').toStdString();

    // The other tests of this program see Qt as it was.
    QCoreApplication::removeTranslator(translator);
    delete translator;
    EXPECT_EQ(QMessageBox(QMessageBox::Question, QString(), QString(), QMessageBox::Cancel)
                  .button(QMessageBox::Cancel)
                  ->text(),
        QStringLiteral("Cancel"));
}

} // namespace
} // namespace tovrin::test
