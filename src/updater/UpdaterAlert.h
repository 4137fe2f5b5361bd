#pragma once

namespace tovrin {

// Shows the installer's failure alert ("更新未完成" with its informative text and one button)
// from a child process of its own and waits until that child has ended, so that a missing
// display or a crash of the window system cannot change how the installer ends.
void showFailureAlert();

} // namespace tovrin
