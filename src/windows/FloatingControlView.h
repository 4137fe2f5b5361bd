#pragma once

#include "windows/FloatingControlModel.h"
#include "windows/KVTControlButton.h"
#include "windows/KVTDivider.h"
#include "windows/KVTDragHandle.h"
#include "windows/KVTHoverScrollView.h"
#include "windows/KVTMeaningArticle.h"
#include "windows/PanelColors.h"

#include <QList>
#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <functional>

class QVBoxLayout;

namespace tovrin {

// The content of the floating control window, drawn from a FloatingControlModel.
//
// Compact: a 177 × 32 control bar (grip, open main window, previous, pause or resume, next,
// show or hide the follow card, look-up). Expanded: the same bar centred on top (or, with the
// playback controls hidden, a 24-high strip with the grip and the look-up button), a divider
// and the scrollable article (KVTMeaningArticle in a KVTHoverScrollView). With the playback
// controls hidden and not expanded it shows nothing. A rounded background (radius 12) of the
// background colour with a faint outline in the control colour.
//
// Tooltips: in the compact bar every control button says "澄屿", when expanded its own help
// text; the look-up buttons always say "查询当前单词或词组". Accessible names are the help
// texts. Markers keep edge resizing off the bar, the strip's grip and look-up, and the speak
// button, and window dragging off every button. The view only reads the model and calls the
// actions; it keeps no state of its own.
class FloatingControlView : public QWidget {
    Q_OBJECT
public:
    // What the buttons do; each may be empty.
    struct Actions {
        std::function<void()> onMenu;
        std::function<void()> onPrevious;
        std::function<void()> onTogglePause;
        std::function<void()> onNext;
        std::function<void()> onToggleFollowVisibility;
        std::function<void()> onSpeak;
        std::function<void()> onLookup;
    };

    // The product name every compact control button shows as its tooltip.
    static constexpr const char* compactToolTip = "澄屿";
    static constexpr const char* lookupHelpText = "查询当前单词或词组";

    static constexpr int controlBarWidth = 177;
    static constexpr int controlBarHeight = 32;
    static constexpr int dragStripHeight = 24;
    static constexpr int expandedMinimumHeight = 112;

    // Shows `model`, which must outlive the view or be destroyed with it.
    FloatingControlView(FloatingControlModel* model, Actions actions, QWidget* parent = nullptr);

    FloatingControlModel* model() const noexcept { return model_; }

    // The font of the window's texts at `size`, by the settings' family (see panelFont).
    QFont panelFont(std::int64_t size) const;
    const FloatingControlColors& colors() const noexcept { return colors_; }

    // The pieces, for the controller's decisions and for tests.
    QWidget* controlBar() const noexcept { return controlBar_; }
    QWidget* dragStrip() const noexcept { return dragStrip_; }
    QWidget* meaningContent() const noexcept { return meaningContent_; }
    KVTDragHandle* barDragHandle() const noexcept { return barHandle_; }
    KVTDragHandle* stripDragHandle() const noexcept { return stripHandle_; }
    // The bar's buttons in order: menu, previous, pause, next, follow, look-up.
    const QList<KVTControlButton*>& barButtons() const noexcept { return barButtons_; }
    KVTControlButton* barLookupButton() const noexcept { return barButtons_.back(); }
    KVTControlButton* stripLookupButton() const noexcept { return stripLookup_; }
    KVTHoverScrollView* scrollView() const noexcept { return scrollView_; }
    KVTMeaningArticle* article() const noexcept { return article_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    KVTControlButton* makeBarButton(
        const QString& symbolName, const QString& help, std::function<void()> Actions::*action, QWidget* parent);
    void applySettings();
    void applyLayout();
    void applyToolTips();
    void applyTexts();
    void applyFollowVisibility();
    void applyLookup();
    void applySpeak();

    QPointer<FloatingControlModel> model_;
    Actions actions_;
    FloatingControlColors colors_;

    QVBoxLayout* column_;
    QWidget* controlBar_;
    KVTDragHandle* barHandle_;
    QList<KVTControlButton*> barButtons_;
    QWidget* dragStrip_;
    KVTDragHandle* stripHandle_;
    KVTControlButton* stripLookup_;
    QWidget* meaningContent_;
    KVTDivider* divider_;
    KVTHoverScrollView* scrollView_;
    KVTMeaningArticle* article_;
};

} // namespace tovrin
