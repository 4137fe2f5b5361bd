#pragma once

#include <string_view>

namespace tovrin {

// True when the text may go out as the value of a request header: it holds no ASCII control
// character (NUL to US, tab included, and DEL) and no C1 control written in UTF-8 (U+0080 to
// U+009F), so no value can end its header line or begin another one.
bool isSendableHeaderValue(std::string_view value) noexcept;

} // namespace tovrin
