// CPU cost of following the pointer on a real X server: a child of this program moves the pointer
// through XTest at 250 Hz for a fixed time while this process runs one phase; the phase's CPU time
// (all threads: user + system) is compared with a bare reference measured in the same run:
//   - the follow card (pointer source, controller, window moves) against a bare Qt program that
//     reads raw motion on an xcb connection of its own and moves a plain 240 × 54 frameless
//     window beside the pointer; goal at most 1.5x;
//   - the bottom-left corner trigger against a bare listener that reads raw motion and tests the
//     position against a corner square; goal at most 1.5x.
// Needs a display: run it under `xvfb-run -a` (or in an X session). Each phase runs twice, in
// alternation with its reference, and the lower of the two counts.
#include "model/AppSettings.h"
#include "model/WordDisplay.h"
#include "platform/x11/X11RawInput.h"
#include "windows/BottomLeftCornerService.h"
#include "windows/FloatingPanelController.h"
#include "windows/WordWindowTasks.h"

#include <QApplication>
#include <QCursor>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QSocketNotifier>
#include <QTest>
#include <QWidget>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <memory>
#include <string>

#include <sys/resource.h>
#include <xcb/xcb.h>
#include <xcb/xinput.h>
#include <xcb/xtest.h>

using namespace tovrin;

namespace {

constexpr int driveHertz = 250;
constexpr double phaseSeconds = 4.0;

// The child's part: moves the pointer around a circle at 250 Hz for `seconds`, each move sent
// when its time comes (absolute deadlines, so the rate holds on a busy machine).
int drive(double seconds)
{
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection)) {
        std::fprintf(stderr, "driver: no display\n");
        return 1;
    }
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    const double centreX = screen->width_in_pixels / 2.0;
    const double centreY = screen->height_in_pixels / 2.0;
    const double radius = std::min(centreX, centreY) * 0.6;
    timespec next{};
    clock_gettime(CLOCK_MONOTONIC, &next);
    const long step = 1000000000L / driveHertz;
    const int moves = static_cast<int>(seconds * driveHertz);
    for (int index = 0; index < moves; ++index) {
        const double angle = index * 0.02;
        xcb_test_fake_input(connection, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, screen->root,
            static_cast<std::int16_t>(centreX + radius * std::cos(angle)),
            static_cast<std::int16_t>(centreY + radius * std::sin(angle)), 0);
        xcb_flush(connection);
        next.tv_nsec += step;
        if (next.tv_nsec >= 1000000000L) {
            next.tv_nsec -= 1000000000L;
            ++next.tv_sec;
        }
        clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr);
    }
    xcb_disconnect(connection);
    return 0;
}

// This process's CPU time so far (every thread), in seconds.
double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Raw motion of the master devices on an xcb connection of its own, read when its socket is
// readable, and one pointer read per batch, passed on when it moved: the least any pointer source
// on X must do.
class BareRawMotion {
public:
    explicit BareRawMotion(std::function<void(QPoint)> onPointer)
        : connection_(xcb_connect(nullptr, nullptr))
        , onPointer_(std::move(onPointer))
    {
        const xcb_query_extension_reply_t* extension = xcb_get_extension_data(connection_, &xcb_input_id);
        if (xcb_connection_has_error(connection_) || !extension || !extension->present) {
            std::fprintf(stderr, "no XInput on the display\n");
            std::exit(1);
        }
        opcode_ = extension->major_opcode;
        std::free(
            xcb_input_xi_query_version_reply(connection_, xcb_input_xi_query_version(connection_, 2, 2), nullptr));
        struct {
            xcb_input_event_mask_t header;
            std::uint32_t bits;
        } selection{{XCB_INPUT_DEVICE_ALL_MASTER, 1}, XCB_INPUT_XI_EVENT_MASK_RAW_MOTION};
        xcb_input_xi_select_events(
            connection_, xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root, 1, &selection.header);
        xcb_flush(connection_);
        notifier_ = std::make_unique<QSocketNotifier>(xcb_get_file_descriptor(connection_), QSocketNotifier::Read);
        QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] { read(); });
    }

    ~BareRawMotion()
    {
        notifier_.reset();
        xcb_disconnect(connection_);
    }

private:
    void read()
    {
        bool moved = false;
        while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
            const auto* generic = reinterpret_cast<const xcb_ge_generic_event_t*>(event);
            moved = moved
                || ((event->response_type & 0x7f) == XCB_GE_GENERIC && generic->extension == opcode_
                    && generic->event_type == XCB_INPUT_RAW_MOTION);
            std::free(event);
        }
        if (!moved) {
            return;
        }
        const QPoint pointer = QCursor::pos();
        if (pointer != last_) {
            last_ = pointer;
            onPointer_(pointer);
        }
    }

    xcb_connection_t* connection_;
    std::function<void(QPoint)> onPointer_;
    QPoint last_{-1, -1};
    std::uint8_t opcode_ = 0;
    std::unique_ptr<QSocketNotifier> notifier_;
};

struct Phase {
    double cpuPercent = 0; // of one core
    double positionsPerSecond = 0;
};

// Runs the event loop while the driver moves the pointer; `positions` counts what the phase
// delivered.
Phase measure(const int& positions)
{
    const int before = positions;
    QProcess driver;
    driver.setProgram(QCoreApplication::applicationFilePath());
    driver.setArguments({QStringLiteral("--drive"), QString::number(phaseSeconds)});
    driver.setProcessChannelMode(QProcess::ForwardedChannels);
    QEventLoop loop;
    QObject::connect(&driver, &QProcess::finished, &loop, &QEventLoop::quit);
    const double cpuBefore = cpuSeconds();
    QElapsedTimer wall;
    wall.start();
    driver.start();
    loop.exec();
    const double seconds = static_cast<double>(wall.nsecsElapsed()) / 1e9;
    const double cpu = cpuSeconds() - cpuBefore;
    return {100.0 * cpu / seconds, (positions - before) / seconds};
}

Phase bareFollower()
{
    int positions = 0;
    QWidget window(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    window.setAttribute(Qt::WA_ShowWithoutActivating);
    window.resize(240, 54);
    window.show();
    BareRawMotion motion([&](QPoint pointer) {
        ++positions;
        window.move(pointer + QPoint(50, 40));
    });
    return measure(positions);
}

Phase cardFollowing()
{
    int positions = 0;
    FloatingPanelController controller(X11RawInput::open());
    AppSettings settings;
    settings.followCursor = true;
    settings.flashOnWordChange = false;
    controller.apply(settings);
    WordDisplay word;
    word.word = "serendipity";
    word.phonetic = "ˌserənˈdɪpəti";
    word.meaning = "n. the finding of pleasant things by chance";
    controller.show(word, false, true);
    if (!QTest::qWaitFor([] { return wordwindows::pendingWaits() == 0; })) {
        std::fprintf(stderr, "the card never settled\n");
    }
    QObject counter;
    QObject::connect(controller.followPanel()->windowHandle(), &QWindow::xChanged, &counter, [&] { ++positions; });
    const Phase phase = measure(positions);
    controller.setTemporarilyHidden(true);
    return phase;
}

Phase bareListener()
{
    int positions = 0;
    int entries = 0;
    BareRawMotion motion([&](QPoint pointer) {
        ++positions;
        entries += pointer.x() < 5 && pointer.y() > 595 ? 1 : 0;
    });
    return measure(positions);
}

Phase cornerTrigger()
{
    int entries = 0;
    BottomLeftCornerService corner([&] { ++entries; }, X11RawInput::open());
    corner.apply(true);
    // The service delivers no positions of its own; its cost is what counts here.
    const int none = 0;
    return measure(none);
}

Phase idle()
{
    const int none = 0;
    return measure(none);
}

// The lower CPU share of two runs of each of two phases, run in alternation.
std::pair<Phase, Phase> alternate(const std::function<Phase()>& reference, const std::function<Phase()>& ours)
{
    Phase bestReference{1e9, 0};
    Phase bestOurs{1e9, 0};
    for (int round = 0; round < 2; ++round) {
        const Phase r = reference();
        const Phase o = ours();
        bestReference = r.cpuPercent < bestReference.cpuPercent ? r : bestReference;
        bestOurs = o.cpuPercent < bestOurs.cpuPercent ? o : bestOurs;
    }
    return {bestReference, bestOurs};
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && std::strcmp(argv[1], "--drive") == 0) {
        return drive(std::atof(argv[2]));
    }
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication application(argc, argv);
    if (!X11RawInput::open()) {
        std::fprintf(stderr, "needs an X server with XInput 2.2 (run it under xvfb-run -a)\n");
        return 1;
    }
    std::printf("each phase: %.1f s of XTest moves at %d Hz\n\n", phaseSeconds, driveHertz);
    const Phase quiet = idle();
    std::printf("idle:                          %5.1f %% of a core\n", quiet.cpuPercent);
    const auto [bare, card] = alternate(bareFollower, cardFollowing);
    std::printf("bare follower (raw + window):  %5.1f %% of a core, %6.0f positions/s\n", bare.cpuPercent,
        bare.positionsPerSecond);
    std::printf(
        "follow card:                   %5.1f %% of a core, %6.0f moves/s\n", card.cpuPercent, card.positionsPerSecond);
    std::printf("ratio:                         %5.2fx (goal: at most 1.50x)\n\n", card.cpuPercent / bare.cpuPercent);
    const auto [listener, corner] = alternate(bareListener, cornerTrigger);
    std::printf("bare listener (raw only):      %5.1f %% of a core, %6.0f positions/s\n", listener.cpuPercent,
        listener.positionsPerSecond);
    std::printf("corner trigger:                %5.1f %% of a core\n", corner.cpuPercent);
    std::printf(
        "ratio:                         %5.2fx (goal: at most 1.50x)\n", corner.cpuPercent / listener.cpuPercent);
    return 0;
}
