// The runtime's side of quick capture: the collected text becomes a capture of the current
// session, submitted once per capture id through the word feed, with the created item's page
// opened and a retry offered on failure.

#include "app/AppRuntime.h"

#include "client/BuildConfiguration.h"
#include "feed/WordFeedService.h"
#include "model/Identifiers.h"
#include "support/OperationCancelled.h"

#include <exception>

namespace tovrin {

namespace {

// Button labels shared by this file's alerts. A retry alert puts retry first, so index 0 means
// retry.
const QString okButton = QStringLiteral("知道了");
const QString retryButton = QStringLiteral("重试");
const QString cancelButton = QStringLiteral("取消");

} // namespace

void AppRuntime::wireTextCapture()
{
    QPointer<AppRuntime> self(this);
    // The callback holds the runtime weakly and drops the text once the runtime is gone; the
    // returned task is not kept.
    quickCapture_->onCollectText = [self](const std::string& text, Date capturedAt) {
        if (self) {
            runCollectText(self, text, capturedAt);
        }
    };
}

void AppRuntime::setPendingTextCapture(std::optional<KVTTextCapture> value)
{
    // Captures compare equal when both are absent, or when both have the same id and text. Other
    // fields are not compared, so replacing a capture with one that differs only in sessionID
    // emits no signal.
    const bool same = pendingTextCapture_.has_value() == value.has_value()
        && (!value || (pendingTextCapture_->id == value->id && pendingTextCapture_->text == value->text));
    pendingTextCapture_ = std::move(value);
    if (!same) {
        emit pendingTextCaptureChanged();
    }
}

void AppRuntime::setTextCaptureResult(std::optional<TextCaptureResult> value)
{
    if (textCaptureResult_ == value) {
        return;
    }
    textCaptureResult_ = std::move(value);
    emit textCaptureResultChanged();
}

std::string AppRuntime::currentTextCaptureSessionID() const
{
    // With no session state the ID is empty, so a capture made then carries an empty sessionID.
    const auto& state = wordFeed_->sessionState();
    return state ? state->sessionID : std::string();
}

bool AppRuntime::isPendingTextCapture(const std::string& captureID) const
{
    return pendingTextCapture_ && pendingTextCapture_->id == captureID;
}

QCoro::Task<void> AppRuntime::runCollectText(QPointer<AppRuntime> self, std::string text, Date capturedAt)
{
    // After the start-up and whatever the user asked for before: the session is settled then.
    const support::SharedTask<void> predecessor = self->readyChainTail();
    if (predecessor.isValid()) {
        try {
            co_await predecessor;
        } catch (...) {
            // Its failure is reported where it happened; the capture goes on.
        }
    }
    if (!self) {
        co_return;
    }
    // Every collected text gets a fresh id and becomes the pending capture. Any result left from
    // an earlier capture is cleared, so the retry alert judges only this one.
    KVTTextCapture capture;
    capture.id = makeLowercaseUUID();
    capture.text = std::move(text);
    capture.capturedAt = capturedAt;
    capture.sessionID = self->currentTextCaptureSessionID();
    capture.timeZone = KVTTextCapture::systemTimeZone();
    self->setPendingTextCapture(capture);
    self->setTextCaptureResult(std::nullopt);
    co_await runCollectTextAndOpen(self, std::move(capture));
}

QCoro::Task<void> AppRuntime::collectTextAndOpen(KVTTextCapture capture)
{
    return runCollectTextAndOpen(this, std::move(capture));
}

QCoro::Task<JSONValue> AppRuntime::submitTextCapture(KVTTextCapture capture)
{
    return runSubmitTextCapture(this, std::move(capture));
}

QCoro::Task<void> AppRuntime::runCollectTextAndOpen(QPointer<AppRuntime> self, KVTTextCapture capture)
{
    if (!self) {
        co_return;
    }
    AlertPresenter* alerts = self->services_.alerts.get();
    // Invalid text gets a single acknowledge alert and is never submitted.
    if (const auto message = capture.validationMessage()) {
        AlertPresenter::Alert alert;
        alert.messageText = QString::fromStdString(*message);
        alert.buttons = QStringList{okButton};
        co_await alerts->present(std::move(alert));
        co_return;
    }
    if (!self->isPendingTextCapture(capture.id)) {
        co_return;
    }
    for (;;) {
        std::optional<JSONValue> answer;
        bool cancelled = false;
        try {
            // A capture that became stale or whose runtime is gone raises OperationCancelled and
            // ends the loop silently.
            answer = co_await runSubmitTextCapture(self, capture);
        } catch (const OperationCancelled&) {
            cancelled = true;
        } catch (...) {
            // Every other failure is offered a retry below; the service's text is not shown.
        }
        if (cancelled || !self) {
            co_return;
        }
        if (answer) {
            // The item ID is read only from a JSON object with a string "item_id". A missing
            // field, a missing URL or a failed open all lead to the retry alert below.
            const JSONValue* itemID = answer->asObject() ? answer->find("item_id") : nullptr;
            const std::optional<std::string> id = itemID ? itemID->stringValue() : std::nullopt;
            const std::optional<QUrl> page = id ? BuildConfiguration::collectedItemURL(*id) : std::nullopt;
            bool opened = false;
            if (page) {
                auto opening = self->services_.urlOpener->openAndConfirm(*page);
                opened = co_await std::move(opening);
                if (!self) {
                    co_return;
                }
            }
            if (opened) {
                self->setStatusText(std::string_view("已加入收集本并打开网页。"));
                co_return;
            }
        }
        // No retry is offered once another capture is pending or the session has changed since the
        // capture was made.
        if (!self->isPendingTextCapture(capture.id) || self->currentTextCaptureSessionID() != capture.sessionID) {
            co_return;
        }
        // A result stored for this capture means the submission succeeded and only the page failed
        // to open. A retry then reuses that result in runSubmitTextCapture without submitting
        // again.
        const bool collected = self->textCaptureResult_ && self->textCaptureResult_->captureID == capture.id;
        AlertPresenter::Alert alert;
        if (collected) {
            alert.messageText = QStringLiteral("已收集，暂未打开网页");
            alert.informativeText = QStringLiteral("请重试打开网页，不会重复创建条目。");
        } else {
            alert.messageText = QStringLiteral("暂未确认收集成功");
            alert.informativeText = QStringLiteral("请确认网络及客户端登录状态后重试；重试不会重复创建条目。");
        }
        alert.buttons = QStringList{retryButton, cancelButton};
        const int choice = co_await alerts->present(std::move(alert));
        // Only the first button (retry) loops; cancel, a closed alert or a replaced capture ends
        // it.
        if (!self || choice != 0 || !self->isPendingTextCapture(capture.id)) {
            co_return;
        }
    }
}

QCoro::Task<JSONValue> AppRuntime::runSubmitTextCapture(QPointer<AppRuntime> self, KVTTextCapture capture)
{
    // Checked before any work: a capture from another session, or one no longer pending, is
    // cancelled.
    if (!self || self->currentTextCaptureSessionID() != capture.sessionID || !self->isPendingTextCapture(capture.id)) {
        throw OperationCancelled();
    }
    if (self->textCaptureResult_ && self->textCaptureResult_->captureID == capture.id) {
        co_return self->textCaptureResult_->result;
    }
    support::SharedTask<JSONValue> task;
    // A submission already running for the same capture id is joined instead of started twice.
    if (self->textCaptureOperation_ && self->textCaptureOperation_->captureID == capture.id) {
        task = self->textCaptureOperation_->task;
    } else {
        WordFeedService* feed = self->wordFeed_.get();
        task = support::SharedTask<JSONValue>::start(
            self.data(), [feed, capture] { return feed->collectText(capture); });
        self->textCaptureOperation_ = TextCaptureOperation{capture.id, task};
    }
    // Clears the operation only if it still belongs to this capture, so a newer capture's
    // operation is left alone.
    const auto clearOperation = [&] {
        if (self && self->textCaptureOperation_ && self->textCaptureOperation_->captureID == capture.id) {
            self->textCaptureOperation_.reset();
        }
    };
    // The exception is held and rethrown after clearOperation, so the next retry starts a new
    // submission instead of rejoining the failed one.
    std::exception_ptr failure;
    std::optional<JSONValue> value;
    try {
        value = co_await task;
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        clearOperation();
        std::rethrow_exception(failure);
    }
    if (!self) {
        throw OperationCancelled();
    }
    if (self->currentTextCaptureSessionID() != capture.sessionID || !self->isPendingTextCapture(capture.id)) {
        clearOperation();
        throw OperationCancelled();
    }
    // The result is stored before the operation is cleared, so a retry finds it in
    // textCaptureResult_ and does not submit again.
    self->setTextCaptureResult(TextCaptureResult{capture.id, *value});
    clearOperation();
    co_return *value;
}

} // namespace tovrin
