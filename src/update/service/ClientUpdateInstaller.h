#pragma once

#include "update/service/ClientUpdateHandoff.h"
#include "update/service/RunningUpdateHelper.h"

#include "update/ClientUpdateOffer.h"

#include <QString>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace tovrin {

// The client's side of installing a verified package: checks the running bundle's seal,
// stages the update installer and the installation request in a private folder beside the
// bundle, starts the installer and waits until it reports that everything verified. Main
// thread; the blocking work runs on a worker thread.
namespace ClientUpdateInstaller {

inline constexpr const char* installerInBundle = "Contents/Helpers/TovrinUpdater";
inline constexpr const char* installerName = "TovrinUpdater";

// The installed bundle of the running program: three folders above /proc/self/exe, with
// symbolic links resolved; empty when it cannot be told.
QString runningApplication();

// Stages and starts the installer for the package and waits for its "READY": gives the
// running installer. `application` is the installed bundle (the running one when none).
// Throws ClientUpdateFailure cannotInstall, whatever went wrong; a started installer is then
// released. The staging folder is never removed here.
QCoro::Task<std::shared_ptr<RunningUpdateHelper>> startInstaller(
    QString packagePath, ClientUpdateOffer offer, std::optional<QString> application = std::nullopt);

// `startInstaller`, giving the hand-off: `commit` authorises the installer and, only when
// that worked, calls `quit`; `cancel` releases it.
QCoro::Task<ClientUpdateHandoff> prepare(QString packagePath, ClientUpdateOffer offer, std::function<void()> quit,
    std::optional<QString> application = std::nullopt);

} // namespace ClientUpdateInstaller

} // namespace tovrin
