/*
 * Hosts one page of the main window as three layers shown at once: the loading view, the failure
 * view and the surface's widget. The coordinator drives navigation from the inputs the container
 * pushes (entry address, route token, retry token) and reports navigation states back. Those
 * states decide which overlay is raised and whether the page takes input. Retry and page switch
 * both raise the retry token, so the pushed inputs differ even when the address stays the same.
 */
#include "app/mainwindow/ZentroviaWebContainer.h"

#include "app/AppRuntime.h"
#include "app/mainwindow/KVTWebFailureView.h"
#include "app/mainwindow/KVTWebLoadingView.h"
#include "app/mainwindow/WebSurface.h"
#include "app/mainwindow/ZentroviaPages.h"

#include <QStackedLayout>

namespace tovrin {

ZentroviaWebContainer::ZentroviaWebContainer(AppRuntime& runtime, std::unique_ptr<WebSurface> surface, QWidget* window,
    QUrl entryURL, qint64 routeRequestToken, QWidget* parent)
    : QWidget(parent)
    , runtime_(runtime)
    , surface_(std::move(surface))
    , entryURL_(std::move(entryURL))
    , routeRequestToken_(routeRequestToken)
{
    layers_ = new QStackedLayout(this);
    // With StackAll every layer stays visible, so showState hides and raises the overlays itself
    // instead of switching the current widget.
    layers_->setStackingMode(QStackedLayout::StackAll);
    loadingView_ = new KVTWebLoadingView(this);
    failureView_ = new KVTWebFailureView(this);
    layers_->addWidget(loadingView_);
    layers_->addWidget(failureView_);
    layers_->addWidget(surface_->widget());
    connect(failureView_, &KVTWebFailureView::reloadRequested, this, &ZentroviaWebContainer::retry);
    connect(failureView_, &KVTWebFailureView::switchPageRequested, this, &ZentroviaWebContainer::switchPage);

    coordinator_ = std::make_unique<SettingsWebCoordinator>(
        runtime_, *surface_, window, SettingsWebCoordinator::Inputs{entryURL_, routeRequestToken_, retryToken_});
    connect(
        coordinator_.get(), &SettingsWebCoordinator::navigationStateChanged, this, &ZentroviaWebContainer::showState);
    // The container starts as loading, before the coordinator has reported any state.
    showState(SettingsWebNavigationState::loading());
}

ZentroviaWebContainer::~ZentroviaWebContainer()
{
    // The coordinator lets go of the surface before the surface goes.
    coordinator_.reset();
    if (surface_) {
        // The surface's widget leaves the layout before the surface that owns it is destroyed.
        layers_->removeWidget(surface_->widget());
    }
    surface_.reset();
}

void ZentroviaWebContainer::setRoute(const QUrl& entryURL, qint64 routeRequestToken)
{
    entryURL_ = entryURL;
    routeRequestToken_ = routeRequestToken;
    pushInputs();
}

void ZentroviaWebContainer::retry()
{
    showState(SettingsWebNavigationState::loading());
    ++retryToken_;
    pushInputs();
}

void ZentroviaWebContainer::switchPage()
{
    showState(SettingsWebNavigationState::loading());
    const QUrl console = ZentroviaPages::console(runtime_);
    // The switch toggles between two pages: from the console it goes to home, and from any other
    // page (home or a settings route) it goes to the console.
    entryURL_ = entryURL_ == console ? ZentroviaPages::home(runtime_) : console;
    ++retryToken_;
    pushInputs();
    // The window keeps the new address, so a container made after a close and reopen starts on the
    // switched page.
    Q_EMIT entryURLChanged(entryURL_);
}

void ZentroviaWebContainer::pushInputs()
{
    coordinator_->setInputs(SettingsWebCoordinator::Inputs{entryURL_, routeRequestToken_, retryToken_});
}

void ZentroviaWebContainer::showState(const SettingsWebNavigationState& state)
{
    navigationState_ = state;
    QWidget* page = surface_->widget();
    const bool ready = state.kind == SettingsWebNavigationState::Kind::ready;
    // While the page is not ready, clicks pass through it and it takes no focus, leaving input to
    // the overlay above it.
    page->setAttribute(Qt::WA_TransparentForMouseEvents, !ready);
    page->setFocusPolicy(ready ? Qt::StrongFocus : Qt::NoFocus);
    switch (state.kind) {
    case SettingsWebNavigationState::Kind::loading:
        failureView_->hide();
        loadingView_->show();
        loadingView_->raise();
        break;
    case SettingsWebNavigationState::Kind::ready:
        loadingView_->hide();
        failureView_->hide();
        break;
    case SettingsWebNavigationState::Kind::failed:
        loadingView_->hide();
        failureView_->setMessage(state.message);
        // The failure view is told whether the page that failed is the console.
        failureView_->setShowingConsole(entryURL_ == ZentroviaPages::console(runtime_));
        failureView_->show();
        failureView_->raise();
        break;
    }
}

} // namespace tovrin
