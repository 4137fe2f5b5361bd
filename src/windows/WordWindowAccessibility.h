#pragma once

#include <QAccessibleWidget>
#include <QPointer>

#include <array>

namespace tovrin {

class FollowPanelView;

// Registers (once; main thread) the accessible interfaces of the word windows' own widgets:
// the painted follow card with one element per shown text, the painted texts as static texts,
// and the drawn-only pieces (the grip, the exclusion markers, the divider) that assistive
// technology must not present. Every such widget calls it from its constructor.
void installWordWindowAccessibility();

// The follow card for assistive technology: a group named by the word whose children are the
// card's texts (FollowPanelView::accessibleElements), each a static text.
class FollowPanelAccessible : public QAccessibleWidget {
public:
    explicit FollowPanelAccessible(FollowPanelView* view);
    ~FollowPanelAccessible() override;

    FollowPanelAccessible(const FollowPanelAccessible&) = delete;
    FollowPanelAccessible& operator=(const FollowPanelAccessible&) = delete;

    QString text(QAccessible::Text kind) const override;
    int childCount() const override;
    QAccessibleInterface* child(int index) const override;
    int indexOfChild(const QAccessibleInterface* child) const override;
    QAccessibleInterface* childAt(int x, int y) const override;

private:
    FollowPanelView* view() const;

    // Child interfaces by position, made on first use and owned by Qt's accessibility cache
    // (released here by id).
    mutable std::array<QAccessible::Id, 3> childIDs_{};
};

// A widget that draws only and is hidden from assistive technology: no role, no name, marked
// invisible, no children.
class KVTIgnoredAccessible : public QAccessibleWidget {
public:
    explicit KVTIgnoredAccessible(QWidget* widget);

    QAccessible::State state() const override;
    QString text(QAccessible::Text kind) const override;
    int childCount() const override { return 0; }
    QAccessibleInterface* child(int) const override { return nullptr; }
};

} // namespace tovrin
