#pragma once

#include "app/ports/UrlOpener.h"

#include <vector>

namespace tovrin::test {

// An address opener that records what it was asked to open and answers `succeeds`.
class RecordingUrlOpener : public UrlOpener {
public:
    bool open(const QUrl& url) override
    {
        opened.push_back(url);
        return succeeds;
    }

    bool succeeds = true;
    std::vector<QUrl> opened;
};

} // namespace tovrin::test
