// What the web shell module exports beside its entry: the tag of the build it belongs to, which
// the program reads and compares with its own before it calls anything of the module.

#include "app/mainwindow/WebShellModule.h"

#include "WebShellBuildTag.h"

extern "C" Q_DECL_EXPORT const char tovrinWebShellBuildTag[] = TOVRIN_WEB_SHELL_BUILD_TAG;
