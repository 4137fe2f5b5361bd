/*
 * Supplies Qt accessibility interfaces for the word windows' custom widgets through one factory
 * that matches class names. The follow card becomes a group whose children are small interfaces,
 * one per shown text, registered in Qt's accessibility cache by id and remade when the cache no
 * longer has them. Each child reads its name and rectangle live from
 * FollowPanelView::accessibleElements at its index, so it follows the card's current content.
 * Draw-only pieces get an interface that reports itself invisible and nameless, and painted texts
 * become plain static-text widgets.
 */
#include "windows/WordWindowAccessibility.h"

#include "windows/FollowPanelView.h"

#include <QWindow>

namespace tovrin {

namespace {

// One text of the follow card, by its position among the shown texts.
class FollowCardTextAccessible : public QAccessibleInterface {
public:
    FollowCardTextAccessible(FollowPanelView* view, int index)
        : view_(view)
        , index_(index)
    { }

    // The QPointer turns null when the view is destroyed, so a child that outlives its card
    // reports invalid instead of reading a deleted view; an index past the current element count
    // is also invalid.
    bool isValid() const override { return view_ && index_ < view_->accessibleElements().size(); }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return view_ ? view_->window()->windowHandle() : nullptr; }
    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(view_.data()); }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessible::Role role() const override { return QAccessible::StaticText; }
    void setText(QAccessible::Text, const QString&) override { }

    QString text(QAccessible::Text kind) const override
    {
        if (kind != QAccessible::Name || !isValid()) {
            return {};
        }
        return view_->accessibleElements().at(index_).name;
    }

    QRect rect() const override
    {
        if (!isValid()) {
            return {};
        }
        const QRect local = view_->accessibleElements().at(index_).rect.toAlignedRect();
        // Elements are in view-local coordinates; mapping the top-left corner to global gives a
        // screen rectangle of the same size.
        return QRect(view_->mapToGlobal(local.topLeft()), local.size());
    }

    QAccessible::State state() const override
    {
        QAccessible::State state;
        state.readOnly = true;
        state.invisible = !view_ || !view_->isVisible();
        return state;
    }

private:
    QPointer<FollowPanelView> view_;
    int index_;
};

QAccessibleInterface* wordWindowFactory(const QString& className, QObject* object)
{
    // Names include the namespace; any class not listed here gets nullptr, which leaves the widget
    // to Qt's other factories and default interfaces.
    if (className == QLatin1String("tovrin::FollowPanelView")) {
        return new FollowPanelAccessible(static_cast<FollowPanelView*>(object));
    }
    if (className == QLatin1String("tovrin::KVTPanelMarker") || className == QLatin1String("tovrin::KVTDragHandle")
        || className == QLatin1String("tovrin::KVTDivider")) {
        return new KVTIgnoredAccessible(static_cast<QWidget*>(object));
    }
    if (className == QLatin1String("tovrin::KVTTextBlock") || className == QLatin1String("tovrin::KVTPhoneticLabel")) {
        // Named by their accessible name (the text, or "音标 " + the IPA).
        return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::StaticText);
    }
    return nullptr;
}

} // namespace

void installWordWindowAccessibility()
{
    // The function-local static runs the lambda once, however many widget constructors call this,
    // so the factory is installed a single time.
    static const bool installed = [] {
        QAccessible::installFactory(wordWindowFactory);
        return true;
    }();
    (void)installed;
}

FollowPanelAccessible::FollowPanelAccessible(FollowPanelView* view)
    : QAccessibleWidget(view, QAccessible::Grouping)
{ }

FollowPanelAccessible::~FollowPanelAccessible()
{
    // The cache, not this object, holds the children, so those still registered are deleted here;
    // ids that were never made or are already released are skipped.
    for (QAccessible::Id id : childIDs_) {
        if (id != 0 && QAccessible::accessibleInterface(id) != nullptr) {
            QAccessible::deleteAccessibleInterface(id);
        }
    }
}

FollowPanelView* FollowPanelAccessible::view() const
{
    return static_cast<FollowPanelView*>(widget());
}

QString FollowPanelAccessible::text(QAccessible::Text kind) const
{
    if (kind == QAccessible::Name && view() && view()->model()) {
        return view()->model()->word();
    }
    return QAccessibleWidget::text(kind);
}

int FollowPanelAccessible::childCount() const
{
    return view() ? static_cast<int>(view()->accessibleElements().size()) : 0;
}

QAccessibleInterface* FollowPanelAccessible::child(int index) const
{
    // Positions beyond the fixed id array get no child, even if the view lists more elements.
    if (index < 0 || index >= childCount() || static_cast<std::size_t>(index) >= childIDs_.size()) {
        return nullptr;
    }
    QAccessible::Id& id = childIDs_[static_cast<std::size_t>(index)];
    // An id of 0 means the child was never made; a stored id whose interface is gone from the
    // cache is remade at the same index.
    if (id == 0 || QAccessible::accessibleInterface(id) == nullptr) {
        id = QAccessible::registerAccessibleInterface(new FollowCardTextAccessible(view(), index));
    }
    return QAccessible::accessibleInterface(id);
}

int FollowPanelAccessible::indexOfChild(const QAccessibleInterface* child) const
{
    for (std::size_t index = 0; index < childIDs_.size(); ++index) {
        if (childIDs_[index] != 0 && QAccessible::accessibleInterface(childIDs_[index]) == child) {
            return static_cast<int>(index);
        }
    }
    return -1;
}

QAccessibleInterface* FollowPanelAccessible::childAt(int x, int y) const
{
    // Makes each child on demand and returns the first whose global rectangle holds the point, so
    // overlapping texts resolve to the lowest index.
    for (int index = 0; index < childCount(); ++index) {
        QAccessibleInterface* element = child(index);
        if (element && element->rect().contains(x, y)) {
            return element;
        }
    }
    return nullptr;
}

KVTIgnoredAccessible::KVTIgnoredAccessible(QWidget* widget)
    : QAccessibleWidget(widget, QAccessible::NoRole)
{ }

QAccessible::State KVTIgnoredAccessible::state() const
{
    QAccessible::State state = QAccessibleWidget::state();
    state.invisible = true;
    state.focusable = false;
    return state;
}

QString KVTIgnoredAccessible::text(QAccessible::Text) const
{
    return {};
}

} // namespace tovrin
