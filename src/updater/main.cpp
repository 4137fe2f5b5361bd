// TovrinUpdater: replaces the installed client bundle with a verified new one and starts it.
// The client starts a copy of this program in a staging folder beside the bundle, with the
// path of the installation request as its one argument.

#include "updater/Updater.h"
#include "updater/UpdaterEnvironment.h"

#include <string>
#include <vector>

int main(int argc, char** argv)
{
    const std::vector<std::string> arguments(argv, argv + argc);
    tovrin::UpdaterEnvironment environment = tovrin::UpdaterEnvironment::real();
    return tovrin::runUpdater(arguments, environment);
}
