/*
 * Checks that the three sync states map to their raw texts and back, and that reading accepts only
 * those exact texts, with no case folding or trimming.
 */
#include "model/ClientSyncState.h"

#include <gtest/gtest.h>

using namespace tovrin;

namespace {

TEST(ClientSyncState, ReadsOnlyTheExactRawValues)
{
    for (const auto state : {ClientSyncState::connecting, ClientSyncState::ready, ClientSyncState::blocked}) {
        EXPECT_EQ(clientSyncStateFromRawValue(rawValue(state)), state);
    }
    EXPECT_EQ(rawValue(ClientSyncState::ready), "ready");
    EXPECT_EQ(rawValue(ClientSyncState::blocked), "blocked");
    EXPECT_EQ(rawValue(ClientSyncState::connecting), "connecting");
    for (const char* text : {"Ready", "", " ready", "READY", "ready "}) {
        EXPECT_FALSE(clientSyncStateFromRawValue(text)) << text;
    }
}

} // namespace
