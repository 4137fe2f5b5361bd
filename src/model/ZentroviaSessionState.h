#pragma once

#include "model/DateTime.h"
#include "model/JSONValue.h"
#include "model/KVTBatchState.h"
#include "model/KVTProgress.h"
#include "model/ZentroviaAllocation.h"
#include "model/ZentroviaItem.h"

#include <cstdint>
#include <optional>
#include <string>

namespace tovrin {

// One session of this computer with the service, as its session file holds it. Its keys are
// its field names; the nested records keep their own keys. No validity check of its own:
// the batch state and the allocation have theirs.
struct ZentroviaSessionState {
    std::string sessionID;
    std::string deviceID;
    std::optional<std::string> credentialSlot;
    std::optional<std::string> pendingCredentialSlot;
    std::optional<ZentroviaItem> currentLibrary;
    std::optional<KVTBatchState> kvtBatchState;
    std::optional<ZentroviaAllocation> allocation;
    std::int64_t positionInBatch = 0;
    std::int64_t displayCount = 0;
    std::optional<Date> lastSyncedAt;
    std::string lastError;

    // The text a session carries once its batch has been isolated.
    static constexpr const char* isolatedBatchMessage = "旧学习批次需要重新同步，暂不显示或上报其中的内容。";

    // No defaults: a required key absent or null, a wrong type or a nested record that fails
    // throws DecodingError. Unknown keys are ignored.
    static ZentroviaSessionState decodeOrThrow(const JSONValue& value);
    static std::optional<ZentroviaSessionState> decode(const JSONValue& value);
    // Optional fields only when present; dates in whole seconds.
    JSONValue encode() const;

    // The same session with another batch state, or none. The state is not checked.
    ZentroviaSessionState replacingKVTBatchState(std::optional<KVTBatchState> state) const;

    // The same session with its batch emptied and marked for a fresh start, when the batch
    // may no longer be shown or reported: it is the batch a rejected report was made for, or
    // (without a report) a fresh start is forced or the batch is unusable. Otherwise, and
    // when the batch already requires a fresh start, the session unchanged.
    ZentroviaSessionState isolatingIneligibleKVTBatch(
        const std::optional<KVTProgressRequest>& rejectedProgress, bool forceBootstrap) const;

    friend bool operator==(const ZentroviaSessionState& lhs, const ZentroviaSessionState& rhs);
};

} // namespace tovrin
