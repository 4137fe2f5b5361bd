#pragma once

namespace tovrin {

// Which recogniser the quick capture service feeds.
enum class KVTQuickCaptureGestureMode { circle, horizontalShake };

} // namespace tovrin
