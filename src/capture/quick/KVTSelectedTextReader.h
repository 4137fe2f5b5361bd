#pragma once

#include "capture/quick/KVTTextSelection.h"
#include "support/SerialQueue.h"

#include <QCoro/QCoroTask>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string_view>

namespace tovrin {

class X11PrimarySelection;

// Reads the text selected in the application of a given process: on X11 the PRIMARY selection,
// when its owner is that process (a selection held by any other process is not that
// application's and cannot be read as its own). One read at a time on a worker of its own; every
// outcome is an answer, never an error. Reads are asked for on the main thread and answer there.
class KVTSelectedTextReader {
public:
    // Shared by the caller and a read: set on the main thread, looked at by the worker.
    using CancelFlag = std::shared_ptr<std::atomic<bool>>;

    // The longest selection taken, in UTF-16 code units.
    static constexpr std::size_t maximumLength = 100000;
    // The time one read may take, in seconds.
    static constexpr double budget = 0.8;

    KVTSelectedTextReader();
    virtual ~KVTSelectedTextReader();
    KVTSelectedTextReader(const KVTSelectedTextReader&) = delete;
    KVTSelectedTextReader& operator=(const KVTSelectedTextReader&) = delete;

    // The selection of process `processID`: `unavailable` when `cancelled` is set before or
    // during the read, there is no display, PRIMARY belongs to another process, the owner cannot
    // be told, refuses, stalls past the budget or answers something other than UTF-8 text;
    // `noSelection` when nobody owns PRIMARY or the process's own selection is blank; `tooLong`
    // above `maximumLength`.
    virtual QCoro::Task<KVTTextSelection> read(std::int32_t processID, CancelFlag cancelled);

    // The answer for a selection's raw text: `tooLong`, `noSelection` or `selected` by the
    // rules above (`unavailable` for bytes that are not UTF-8).
    static KVTTextSelection classify(std::string text);

private:
    std::unique_ptr<X11PrimarySelection> selection_;
    // Declared last: destroyed first, so its worker is done before the selection goes.
    std::unique_ptr<support::SerialQueue> queue_;
};

} // namespace tovrin
