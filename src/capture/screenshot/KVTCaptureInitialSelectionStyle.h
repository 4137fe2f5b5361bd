#pragma once

namespace tovrin {

// The kind of gesture that started a screenshot session; it only sizes the first selection.
enum class KVTCaptureInitialSelectionStyle { circle, horizontalShake };

} // namespace tovrin
