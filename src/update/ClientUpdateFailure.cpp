/*
 * Maps each failure kind named in the switch to its fixed user-visible message, returned as a
 * pointer to a string literal that stays valid for the life of the program. A value that no case
 * names falls through past the switch.
 */
#include "update/ClientUpdateFailure.h"

namespace tovrin {

const char* ClientUpdateFailure::description(Kind kind) noexcept
{
    switch (kind) {
    case Kind::invalidResponse:
        return "更新信息不完整，请稍后重新检查。";
    case Kind::untrustedURL:
        return "更新包地址不可用，请稍后重新检查。";
    case Kind::unexpectedResponse:
        return "未能下载更新包，请稍后重试。";
    case Kind::sizeMismatch:
        return "更新包大小不符，请重新下载。";
    case Kind::checksumMismatch:
        return "更新包校验失败，请重新下载。";
    case Kind::cannotOpenPackage:
        return "更新包已下载，但未能打开。请重试。";
    case Kind::cannotInstall:
        return "无法准备自动更新。请确认应用位于可写目录，并重新检查更新；旧应用保持不变。";
    }
    return "";
}

} // namespace tovrin
