#pragma once

#include "Deferred.h"

#include "app/ports/AlertPresenter.h"

#include <deque>
#include <vector>

namespace tovrin::test {

// Alerts for tests: records each one and answers it from the script (the next scripted button
// index), or keeps it open until the test answers with `answerOpen`.
class ScriptedAlertPresenter : public AlertPresenter {
public:
    QCoro::Task<int> present(Alert alert) override
    {
        presented.push_back(alert);
        Deferred<int> answer;
        if (!script.empty()) {
            answer.resolve(script.front());
            script.pop_front();
        } else {
            open.push_back(answer);
        }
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
};

} // namespace tovrin::test
