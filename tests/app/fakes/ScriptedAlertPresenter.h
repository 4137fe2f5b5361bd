#pragma once

#include "Deferred.h"

#include "app/ports/AlertPresenter.h"

#include <algorithm>
#include <deque>
#include <vector>

namespace tovrin::test {

// Alerts for tests: records each one and answers it from the script (the next scripted button
// index), or keeps it open until the test answers with `answerOpen` or its caller closes it
// (-1; it is then counted in `closed`).
class ScriptedAlertPresenter : public AlertPresenter {
public:
    QCoro::Task<int> present(Alert alert) override
    {
        presented.push_back(alert);
        Deferred<int> answer;
        if (alert.close.isCancelled()) {
            answer.resolve(-1);
        } else if (!script.empty()) {
            answer.resolve(script.front());
            script.pop_front();
        } else {
            open.push_back(answer);
        }
        const CancelToken::Registration closing = alert.close.onCancel([this, answer] {
            const auto found = std::find_if(open.begin(), open.end(),
                [&answer](const Deferred<int>& candidate) { return candidate.sharesStateWith(answer); });
            if (found != open.end()) {
                open.erase(found);
                ++closed;
                answer.resolve(-1);
            }
        });
        co_return co_await answer;
    }

    // Answers the oldest open alert; false when none is open.
    bool answerOpen(int button)
    {
        if (open.empty()) {
            return false;
        }
        open.front().resolve(button);
        open.pop_front();
        return true;
    }

    std::deque<int> script;
    std::vector<Alert> presented;
    std::deque<Deferred<int>> open;
    int closed = 0;
};

} // namespace tovrin::test
