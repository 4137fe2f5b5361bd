/*
 * Checks the Qt message-box alert presenter on the offscreen application. Each test first arms a
 * polling timer with whenShown, then awaits present(), so the timer's action reads and answers the
 * box while the task is suspended. openBox and visibleBoxes find boxes by scanning the top-level
 * widgets, so they see only what is visible at that moment. The tests check the texts, modality
 * and lack of a parent, the index that each button, Escape, reject and a cancel token give back,
 * and that no box stays visible once the answer is in.
 */
#include "app/adapters/MessageBoxAlertPresenter.h"

#include "OffscreenApplication.h"

#include "fakes/TaskRunner.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEventLoop>
#include <QKeyEvent>
#include <QMessageBox>
#include <QTimer>
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

namespace tovrin::test {
namespace {

// The message box the presenter has open, when there is one.
QMessageBox* openBox()
{
    // Hidden message boxes left from earlier alerts are skipped; if several are visible, the order
    // of topLevelWidgets decides which one is returned.
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible()) {
            return box;
        }
    }
    return nullptr;
}

// Runs `action` on the open box as soon as it shows.
void whenShown(std::function<void(QMessageBox&)> action)
{
    // The timer is parented to the application so it outlives this call, and it polls every 5 ms
    // because the box only appears after present() is called and the awaited event loop runs.
    auto* poll = new QTimer(QCoreApplication::instance());
    QObject::connect(poll, &QTimer::timeout, poll, [poll, action] {
        if (QMessageBox* box = openBox()) {
            // deleteLater rather than delete, since the timer is still inside its own timeout
            // signal.
            poll->deleteLater();
            action(*box);
        }
    });
    poll->start(5);
}

class MessageBoxAlertPresenterTest : public ::testing::Test {
protected:
    // The fixture makes a fresh presenter for each test.
    MessageBoxAlertPresenter presenter;
};

TEST_F(MessageBoxAlertPresenterTest, TheAlertIsAnApplicationModalBoxAnsweredByItsButton)
{
    // The callback copies the box's state into these, because the box is gone once present()
    // answers; an unset optional means the callback never ran.
    std::optional<QString> text;
    std::optional<QString> informative;
    bool modal = false;
    bool parentless = false;
    whenShown([&](QMessageBox& box) {
        text = box.text();
        informative = box.informativeText();
        modal = box.windowModality() == Qt::ApplicationModal;
        parentless = box.parentWidget() == nullptr;
        ASSERT_EQ(box.buttons().size(), 1);
        EXPECT_EQ(box.buttons().front()->text(), QStringLiteral("知道了"));
        // Laying the box out before grab saves it at its natural size under
        // TOVRIN_TEST_OUTPUT_DIR.
        box.adjustSize();
        EXPECT_TRUE(box.grab().save(QStringLiteral(TOVRIN_TEST_OUTPUT_DIR "/pronunciation-alert.png")));
        box.buttons().front()->click();
    });
    // awaitTask runs events until present() finishes; with one button, clicking it must answer 0,
    // that button's index.
    const int answer = awaitTask(presenter.present(AlertPresenter::Alert{QStringLiteral("发音无法播放"),
        QStringLiteral("无法下载发音：服务器没有回应。"), {QStringLiteral("知道了")}, {}}));
    EXPECT_EQ(answer, 0);
    EXPECT_EQ(text, QStringLiteral("发音无法播放"));
    EXPECT_EQ(informative, QStringLiteral("无法下载发音：服务器没有回应。"));
    EXPECT_TRUE(modal);
    EXPECT_TRUE(parentless) << "it shows while the main window is hidden";
    // One more round of events lets the box finish hiding before the check that none is visible.
    QApplication::processEvents();
    EXPECT_EQ(openBox(), nullptr);
}

TEST_F(MessageBoxAlertPresenterTest, EachButtonAnswersItsIndexAndEscapeTheLast)
{
    struct Case {
        const char* name;
        std::function<void(QMessageBox&)> answer;
        int expected;
    };
    // The buttons are 继续 (0) and 取消 (1). Escape answers the last index, 1. reject with no button
    // answers -1. Two Return presses still answer 0: the first press decides, and the second must
    // not reach the finished task.
    const Case cases[] = {
        {"first", [](QMessageBox& box) { box.buttons().at(0)->click(); }, 0},
        {"second",
            [](QMessageBox& box) {
                for (QAbstractButton* button : box.buttons()) {
                    if (button->text() == QStringLiteral("取消")) {
                        button->click();
                    }
                }
            },
            1},
        {"escape",
            [](QMessageBox& box) {
                QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
                QApplication::sendEvent(&box, &escape);
            },
            1},
        {"dismissed without a button", [](QMessageBox& box) { box.reject(); }, -1},
        {"return pressed twice",
            [](QMessageBox& box) {
                for (int press = 0; press < 2; ++press) {
                    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
                    QApplication::sendEvent(&box, &enter);
                }
            },
            0},
    };
    // Every case reuses the same presenter with a new alert.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        whenShown(c.answer);
        const int answer = awaitTask(presenter.present(AlertPresenter::Alert{QStringLiteral("打开登录链接？"),
            QStringLiteral("这个链接不是本机刚刚打开的连接页面发出的。"),
            {QStringLiteral("继续"), QStringLiteral("取消")}, {}}));
        EXPECT_EQ(answer, c.expected);
        // Whatever the box still had under way (a second animated click) runs out here, after
        // the answer: nothing may reach the finished task.
        QEventLoop settle;
        // A local loop that quits after 400 ms runs whatever events and timers are pending without
        // waiting for any signal from the box.
        QTimer::singleShot(400, &settle, &QEventLoop::quit);
        settle.exec();
    }
}

// The message boxes of the presenter that are shown now.
int visibleBoxes()
{
    // Counts every visible QMessageBox; the closing test expects exactly 1 while alerts pile up.
    int count = 0;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (qobject_cast<QMessageBox*>(widget) && widget->isVisible()) {
            ++count;
        }
    }
    return count;
}

TEST_F(MessageBoxAlertPresenterTest, ClosingAnAlertHidesItsBoxAndAnswersMinusOne)
{
    // Each alert closes the one before it, as a caller does that asks one question at a time:
    // however many come, one box shows, and only the last one's button answers.
    constexpr int alerts = 32;
    // closers[i] closes alert i, answers[i] is written by coroutine i, and waiting keeps the tasks
    // alive. answers is sized once, so the references handed to the coroutines never move.
    std::vector<CancelToken> closers;
    std::vector<std::optional<int>> answers(alerts);
    std::vector<QCoro::Task<void>> waiting;
    for (int index = 0; index < alerts; ++index) {
        // Cancelling the previous token before presenting the next keeps at most one alert open.
        if (!closers.empty()) {
            closers.back().cancel();
        }
        closers.emplace_back();
        AlertPresenter::Alert alert{
            QStringLiteral("要登录吗？"), QString(), {QStringLiteral("登录"), QStringLiteral("取消")}, closers.back()};
        // The presenter, alert and answer slot are coroutine parameters, not captures, because
        // parameters are stored in the coroutine frame while a lambda's captures die with the
        // temporary lambda.
        waiting.push_back([](MessageBoxAlertPresenter& shown, AlertPresenter::Alert asked,
                              std::optional<int>& answer) -> QCoro::Task<void> {
            answer = co_await shown.present(std::move(asked));
        }(presenter, std::move(alert), answers[static_cast<std::size_t>(index)]));
        // Lets the cancelled box hide and the new one show before counting.
        QApplication::processEvents();
        EXPECT_EQ(visibleBoxes(), 1) << "after alert " << index;
    }
    QMessageBox* box = openBox();
    ASSERT_NE(box, nullptr);
    box->buttons().at(0)->click();
    QApplication::processEvents();
    // With 32 alerts, indexes 0 to 30 were cancelled and answer -1; index 31 got the click on
    // button 0 and answers 0.
    for (int index = 0; index < alerts; ++index) {
        EXPECT_EQ(answers[static_cast<std::size_t>(index)], index + 1 == alerts ? 0 : -1) << "alert " << index;
    }
    EXPECT_EQ(visibleBoxes(), 0);

    // Closed before it showed: no box at all.
    CancelToken closed;
    // A token cancelled before present() must give -1 without any box showing.
    closed.cancel();
    EXPECT_EQ(awaitTask(presenter.present(AlertPresenter::Alert{
                  QStringLiteral("要登录吗？"), QString(), {QStringLiteral("登录"), QStringLiteral("取消")}, closed})),
        -1);
    EXPECT_EQ(visibleBoxes(), 0);
}

} // namespace
} // namespace tovrin::test
