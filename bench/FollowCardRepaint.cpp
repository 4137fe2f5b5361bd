// Repaint of the follow card for a new word: the model's three writes, the card's layout and
// its painting into an image, against a bare QPainter that draws the same three texts in the
// same fonts into an image of the same size (the least any card must do). Prints both and the
// ratio; the goal is at most 2.5x. Runs without a display (offscreen) unless one is chosen.
#include "support/Reporting.h"
#include "windows/FollowPanelModel.h"
#include "windows/FollowPanelView.h"
#include "windows/KVTPhoneticLabel.h"
#include "windows/PanelFont.h"

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <array>
#include <cstdio>
#include <optional>
#include <string>

using namespace tovrin;

namespace {

struct Word {
    QString word;
    QString phonetic;
    QString meaning;
};

// Words in turn, so that every repaint lays out a new card.
const std::array<Word, 4>& words()
{
    static const std::array<Word, 4> list{{
        {"apple", "ˈæpəl", "n. 苹果；苹果树；苹果公司的产品。一种常见的水果。"},
        {"international", "ˌɪntərˈnæʃənəl", "adj. 国际的；世界的 n. 国际比赛；国际组织"},
        {"serendipity", "ˌserənˈdɪpəti", "n. 意外发现珍奇事物的本领；机缘凑巧"},
        {"run", "rʌn", "v. 跑；奔；经营；运转 n. 跑步；一段时间"},
    }};
    return list;
}

AppSettings settings(FloatingDisplayMode mode = FloatingDisplayMode::twoLine)
{
    AppSettings settings;
    settings.displayMode = mode;
    return settings;
}

constexpr double multilineWidth = 300;

// The card: write the word into the model, lay the card out, paint it. The two-line layout
// (the default) keeps its fixed width; the single layout's width follows each word.
void cardRepaint(benchmark::State& state, FloatingDisplayMode mode)
{
    FollowPanelModel model;
    model.setSettings(settings(mode));
    if (mode == FloatingDisplayMode::twoLine) {
        model.setMultilineWidth(multilineWidth);
    }
    FollowPanelView view(&model);
    QImage image(640, 120, QImage::Format_ARGB32_Premultiplied);
    std::size_t index = 0;
    for (auto _ : state) {
        const Word& word = words()[index++ % words().size()];
        model.setWord(word.word);
        model.setPhonetic(word.phonetic);
        model.setMeaning(word.meaning);
        view.resize(view.sizeHint());
        image.fill(Qt::transparent);
        view.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        benchmark::DoNotOptimize(image.constBits());
    }
}

// The reference: the same three texts in the same fonts and an image of the same size.
void barePainter(benchmark::State& state)
{
    const AppSettings s = settings();
    const QFont wordFont = panelFont(s.fontFamily, s.fontSize);
    const QFont phoneticFont = KVTPhoneticLabel::font(s.fontSize);
    const QFont meaningFont = panelFont(s.fontFamily, meaningFontSize(s));
    QImage image(640, 120, QImage::Format_ARGB32_Premultiplied);
    std::size_t index = 0;
    for (auto _ : state) {
        const Word& word = words()[index++ % words().size()];
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setFont(wordFont);
        painter.setPen(Qt::yellow);
        painter.drawText(QPointF(12, 30), word.word);
        painter.setFont(phoneticFont);
        painter.drawText(QPointF(120, 30), "[" + word.phonetic + "]");
        painter.setFont(meaningFont);
        painter.drawText(QRectF(12, 40, multilineWidth - 24, 60), Qt::TextWordWrap, word.meaning);
        painter.end();
        benchmark::DoNotOptimize(image.constBits());
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication application(argc, argv);

    benchmark::RegisterBenchmark("bare QPainter, three texts", barePainter)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("follow card: write, layout, paint", cardRepaint, FloatingDisplayMode::twoLine)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("  single layout (width per word)", cardRepaint, FloatingDisplayMode::single)
        ->Unit(benchmark::kMicrosecond);
    benchmark::Initialize(&argc, argv);
    bench::RecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    const auto bare = bench::timeOf(reporter, "bare QPainter, three texts");
    const auto ours = bench::timeOf(reporter, "follow card: write, layout, paint");
    const auto single = bench::timeOf(reporter, "  single layout (width per word)");
    if (bare && ours) {
        std::printf("\nbare QPainter, three texts:        %10.1f us\n", *bare / 1000);
        std::printf("follow card: write, layout, paint: %10.1f us\n", *ours / 1000);
        std::printf("ratio:                             %10.2fx (goal: at most 2.50x)\n", *ours / *bare);
        if (single) {
            std::printf("ratio, single layout:              %10.2fx\n", *single / *bare);
        }
    }
    return 0;
}
