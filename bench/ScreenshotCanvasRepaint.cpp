// Cost of repainting the screenshot editor after one pointer move: a 1440 × 900 point
// canvas over a 2880 × 1800 pixel capture (a screen of scale 2) with 50 annotations of every
// kind, against a window of the same size whose whole paint is one drawImage of the same
// capture. Both repaint what they marked for repainting through the window system's backing
// store at scale 2 (the offscreen platform): the whole window for the reference, what the
// move changed for the editor. Prints both and the ratio; the goal is at most 3×.

#include "capture/screenshot/CaptureCanvasView.h"
#include "support/Reporting.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QWindow>

#include <cstdio>
#include <memory>
#include <optional>
#include <string>

using namespace tovrin;

namespace {

const QSizeF logicalSize(1440, 900);
const QSize pixelSize(2880, 1800);

// A capture with detail everywhere: ramps and a checkerboard.
QImage capture()
{
    QImage image(pixelSize, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            line[x] = qRgb(x * 255 / image.width(), y * 255 / image.height(), ((x / 32 + y / 32) % 2) * 160 + 40);
        }
    }
    return image;
}

// 50 annotations spread over a large selection: 20 arrows, 15 rectangles, 8 texts and 7
// mosaics.
std::vector<CaptureAnnotation> annotations()
{
    std::vector<CaptureAnnotation> list;
    const auto add = [&](CaptureTool tool, int index, QSizeF size) {
        CaptureAnnotation a;
        a.id = QUuid::createUuid();
        a.tool = tool;
        a.start = QPointF(120 + (index * 137) % 1100, 120 + (index * 89) % 600);
        a.end = a.start + QPointF(size.width(), size.height());
        a.color = QColor::fromRgb(0xF0, 0x3E, 0x3E);
        a.lineWidth = index % 2 ? 3 : 6;
        a.fontSize = 24;
        a.pixelSize = 16;
        if (tool == CaptureTool::text) {
            a.text = QStringLiteral("标注文字 annotation %1 wraps in its box").arg(index);
        }
        list.push_back(a);
    };
    int index = 0;
    for (int i = 0; i < 20; ++i) {
        add(CaptureTool::arrow, index++, {160, 90});
    }
    for (int i = 0; i < 15; ++i) {
        add(CaptureTool::rectangle, index++, {180, 110});
    }
    for (int i = 0; i < 8; ++i) {
        add(CaptureTool::text, index++, {260, 80});
    }
    for (int i = 0; i < 7; ++i) {
        add(CaptureTool::mosaic, index++, {150, 100});
    }
    return list;
}

// Shows `window` and lets the platform expose it, so that a repaint really paints.
void showExposed(QWidget& window)
{
    window.show();
    while (!window.windowHandle() || !window.windowHandle()->isExposed()) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
    }
}

// The reference: a window that paints the capture and nothing else.
class BareView : public QWidget {
public:
    explicit BareView(QImage source)
        : source_(std::move(source))
    {
        setAttribute(Qt::WA_OpaquePaintEvent);
        setFixedSize(logicalSize.toSize());
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(QRectF(QPointF(0, 0), logicalSize), source_);
    }

private:
    QImage source_;
};

void bareDrawImage(benchmark::State& state)
{
    BareView view(capture());
    showExposed(view);
    for (auto _ : state) {
        view.update();
        QCoreApplication::processEvents();
    }
}

void canvasRepaintAfterPointerMove(benchmark::State& state)
{
    CaptureCanvasView canvas(
        capture(), logicalSize, QRectF(100, 100, 1240, 700), [] {}, [](std::optional<QImage>, CaptureExportAction) {});
    canvas.model().setAnnotations(annotations());
    showExposed(canvas);
    bool alternate = false;
    for (auto _ : state) {
        // Alternately over an arrow's shaft and over empty ground: the hover test runs over
        // every annotation and the highlight changes each time.
        alternate = !alternate;
        const QPointF at = alternate ? QPointF(700, 450) : QPointF(1300, 140);
        QMouseEvent move(QEvent::MouseMove, at, canvas.mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(&canvas, &move);
        QCoreApplication::processEvents();
    }
}

} // namespace

int main(int argc, char** argv)
{
    // Windows painted at scale 2 without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_SCALE_FACTOR", "2");
    QApplication application(argc, argv);
    benchmark::RegisterBenchmark("bare drawImage", bareDrawImage)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("canvas repaint after a pointer move", canvasRepaintAfterPointerMove)
        ->Unit(benchmark::kMillisecond);

    benchmark::Initialize(&argc, argv);
    bench::RecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    const auto bare = bench::timeOf(reporter, "bare drawImage");
    const auto ours = bench::timeOf(reporter, "canvas repaint after a pointer move");
    if (bare && ours) {
        std::printf("\n2880 × 1800 capture, 50 annotations\n");
        std::printf("bare drawImage:                      %8.2f ms\n", *bare / 1e6);
        std::printf("canvas repaint after a pointer move: %8.2f ms\n", *ours / 1e6);
        std::printf("ratio:                               %8.2fx (goal: at most 3x)\n", *ours / *bare);
    }
    return 0;
}
