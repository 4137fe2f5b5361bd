/*
 * Checks that an exchange ended early, by cancellation or by the resource time-out, before or
 * after its headers arrived, fails with the matching TransportError without reading from its
 * closed reply. A read on a closed reply would make Qt warn "device not open", so WarningLog
 * catches every Qt warning for the length of a case and the test requires none of that text.
 */
#include "ClientTestSupport.h"

#include <QString>
#include <QStringList>
#include <QTimer>
#include <QtGlobal>

#include <functional>

namespace tovrin {
namespace {

using test::ClientOnFakeService;
using test::ScriptedAnswer;

// Collects Qt's warnings while it lives (and passes them on as before).
class WarningLog {
public:
    // Becomes the current log and installs handle, keeping the previous handler to forward to and
    // to restore.
    WarningLog()
    {
        current = this;
        previous_ = qInstallMessageHandler(&WarningLog::handle);
    }
    // Restores the previous handler before clearing current, so handle is no longer called once
    // current is null.
    ~WarningLog()
    {
        qInstallMessageHandler(previous_);
        current = nullptr;
    }
    // A copy's destructor would restore the handler and clear current while the original still
    // lived.
    WarningLog(const WarningLog&) = delete;
    WarningLog& operator=(const WarningLog&) = delete;

    QStringList warnings;

private:
    // Static because Qt takes a plain function pointer. Only warnings are recorded, but every
    // message is forwarded, so Qt's output still appears.
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& message)
    {
        if (current && type == QtWarningMsg) {
            current->warnings.append(message);
        }
        if (current && current->previous_) {
            current->previous_(type, context, message);
        }
    }

    static inline WarningLog* current = nullptr;
    QtMessageHandler previous_ = nullptr;
};

class RequestEngineEndedEarlyTest : public ClientOnFakeService { };

TEST_F(RequestEngineEndedEarlyTest, AnExchangeEndedEarlyReadsNothingOfItsClosedReply)
{
    struct Case {
        const char* name;
        ScriptedAnswer answer;
        // Cancelled once the service holds the request; otherwise the resource bound ends it.
        bool cancelled;
        TransportError::Code code;
    };
    ScriptedAnswer hang;
    hang.hang = true;
    ScriptedAnswer headersOnly = ScriptedAnswer::envelope(JSONValue(1));
    headersOnly.hangAfterHeaders = true;
    const Case cases[] = {
        {"cancelled before the headers", hang, true, TransportError::Code::cancelled},
        {"cancelled after the headers", headersOnly, true, TransportError::Code::cancelled},
        {"timed out before the headers", hang, false, TransportError::Code::timedOut},
        {"timed out after the headers", headersOnly, false, TransportError::Code::timedOut},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto options = sessionOptions();
        // At full time scale the resource bound cannot end a cancelled case first, while 0.01 lets
        // the bound end the others quickly.
        options.timeScale = c.cancelled ? 1.0 : 0.01;
        client = makeClient(service.baseURL("/api"), options);
        service.clearLog();
        service.route("GET", "/api/desktop/v2/home", c.answer);

        const WarningLog log;
        auto r = request("GET", "desktop/v2/home");
        // Copied before the request is moved into the task; cancelling this copy cancels that
        // request.
        const CancelToken cancel = r.cancel;
        auto task = client->sendJSON(std::move(r));
        QTimer poll;
        // Every 5 ms, cancels once the service holds the request, so the cancel lands while the
        // exchange is in flight.
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (c.cancelled && service.requestCount() > 0) {
                cancel.cancel();
            }
        });
        poll.start(5);
        const auto outcome = test::runTask(std::move(task));
        poll.stop();
        // Lets the hung answer finish before the next case.
        service.releaseHangs();
        const auto* error = outcome.errorAs<TransportError>();
        ASSERT_NE(error, nullptr);
        EXPECT_EQ(error->code(), c.code);
        EXPECT_TRUE(log.warnings.filter(QStringLiteral("device not open")).isEmpty())
            << log.warnings.join('\n').toStdString();
    }
}

} // namespace
} // namespace tovrin
