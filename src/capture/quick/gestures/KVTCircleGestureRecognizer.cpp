/*
 * Recognises a roughly circular loop drawn by the pointer. consume keeps a sliding history of
 * timed samples, breaks it on gaps, jumps or non-increasing time, and after each sample looks back
 * for the shortest tail forming a closed loop of usable size. isRound checks that tail in its own
 * ellipse frame: it rotates the points onto the principal axes, scales the loop onto a unit
 * circle, and demands about one turn in one direction, close to the ring and fast enough for the
 * sensitivity's window. A hit clears the history and leaves the loop's box in recognizedBounds_.
 */
#include "capture/quick/gestures/KVTCircleGestureRecognizer.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tovrin {

namespace {

constexpr double maximumGap = 0.28;
constexpr double maximumCircleJump = 500;
constexpr std::size_t minimumSamples = 8;
constexpr std::size_t slowMinimumSamples = 12;
constexpr double minimumSpan = 0.22;
constexpr double quickSpan = 0.325;
constexpr double minimumLongSide = 32;
constexpr double minimumShortSide = 12;
constexpr double maximumClosure = 0.5;
constexpr double quarterTurn = 1.5707963267948966;

using Vector = GesturePoint;

Vector operator-(Vector a, Vector b)
{
    return {a.x - b.x, a.y - b.y};
}
double length(Vector v)
{
    return std::hypot(v.x, v.y);
}
double cross(Vector a, Vector b)
{
    return a.x * b.y - a.y * b.x;
}
double dot(Vector a, Vector b)
{
    return a.x * b.x + a.y * b.y;
}

// Bounding box kept as its edges while it grows.
struct Box {
    double minX, minY, maxX, maxY;
    void extend(GesturePoint p)
    {
        minX = std::min(minX, p.x);
        minY = std::min(minY, p.y);
        maxX = std::max(maxX, p.x);
        maxY = std::max(maxY, p.y);
    }
    GestureRect rect() const { return {minX, minY, maxX - minX, maxY - minY}; }
};

bool hasLoopProportions(double width, double height)
{
    return std::max(width, height) >= minimumLongSide && std::min(width, height) >= minimumShortSide;
}

} // namespace

KVTCircleGestureRecognizer::KVTCircleGestureRecognizer(KVTShakeSensitivity sensitivity)
    : sensitivity_(sensitivity)
{
    // One extra slot because a sample is appended before the history is trimmed to maximumSamples.
    // scratch_ holds the three arrays that isRound lays out in one buffer.
    samples_.reserve(maximumSamples + 1);
    scratch_.reserve(3 * maximumSamples);
}

double KVTCircleGestureRecognizer::timeWindow(KVTShakeSensitivity sensitivity) noexcept
{
    switch (sensitivity) {
    case KVTShakeSensitivity::high:
        return 2.0;
    case KVTShakeSensitivity::medium:
        return 0.5591397849462366;
    case KVTShakeSensitivity::low:
        return 0.325;
    case KVTShakeSensitivity::off:
        break;
    }
    return 0;
}

void KVTCircleGestureRecognizer::reset() noexcept
{
    samples_.clear();
    recognizedBounds_.reset();
}

bool KVTCircleGestureRecognizer::consume(GesturePoint point, double time)
{
    // Non-finite input would poison the box and the moment sums, so it drops the whole history.
    if (sensitivity_ == KVTShakeSensitivity::off || !std::isfinite(point.x) || !std::isfinite(point.y)
        || !std::isfinite(time)) {
        reset();
        return false;
    }
    recognizedBounds_.reset();
    if (!samples_.empty()) {
        const Sample& previous = samples_.back();
        // Time that does not increase, a pause over maximumGap seconds, or a jump of
        // maximumCircleJump or more on either axis starts a fresh history with this sample.
        if (!(time > previous.time) || time - previous.time > maximumGap
            || std::abs(point.x - previous.point.x) >= maximumCircleJump
            || std::abs(point.y - previous.point.y) >= maximumCircleJump) {
            samples_.clear();
        }
    }
    const double window = timeWindow(sensitivity_);
    // Samples are in time order, so the first one at most window seconds older than the new one
    // marks the cut.
    const auto firstKept = std::find_if(
        samples_.begin(), samples_.end(), [&](const Sample& sample) { return !(time - sample.time > window); });
    samples_.erase(samples_.begin(), firstKept);
    samples_.push_back({point, time});
    if (samples_.size() > maximumSamples) {
        samples_.erase(
            samples_.begin(), samples_.begin() + static_cast<std::ptrdiff_t>(samples_.size() - maximumSamples));
    }
    const std::size_t n = samples_.size();
    if (n < minimumSamples) {
        return false;
    }

    // The shortest loop that ends at the newest sample.
    Box box{point.x, point.y, point.x, point.y};
    // Walks back from the second-newest sample, growing the box as it goes, so the first start
    // that passes every test gives the shortest loop.
    for (std::size_t k = n - 1; k-- > 0;) {
        const Sample& start = samples_[k];
        box.extend(start.point);
        const double span = time - start.time;
        if (span < minimumSpan) {
            continue;
        }
        const std::size_t count = n - k;
        // Slower loops need more points: 8 up to quickSpan seconds, 12 beyond that.
        if (count < (span <= quickSpan ? minimumSamples : slowMinimumSamples)) {
            continue;
        }
        const GestureRect rect = box.rect();
        if (!hasLoopProportions(rect.width, rect.height)) {
            continue;
        }
        // Closure is measured in half-box units. In a 100 by 60 box, a start 20 left of the end
        // gives 20 / 50 = 0.4, which is within maximumClosure.
        const double closureX = (start.point.x - point.x) / (rect.width / 2);
        const double closureY = (start.point.y - point.y) / (rect.height / 2);
        if (std::sqrt(closureX * closureX + closureY * closureY) > maximumClosure) {
            continue;
        }
        if (!isRound(&samples_[k], count, rect, window)) {
            continue;
        }
        // Clearing stops the same loop from being reported again on the next sample.
        samples_.clear();
        recognizedBounds_ = rect;
        return true;
    }
    return false;
}

bool KVTCircleGestureRecognizer::isRound(const Sample* s, std::size_t m, const GestureRect& box, double window)
{
    // 1. The ellipse frame: the axis of the second moments of the closed polyline (exact line
    // integrals along each segment), relative to the box's centre.
    const double ox = box.x + box.width / 2;
    const double oy = box.y + box.height / 2;
    // Each segment adds its exact integrals of 1, x, y, x², y² and xy along its length, and the
    // modulo closes the polyline from the last sample back to the first. theta is the angle of the
    // covariance's principal axis.
    double lambda = 0, sx = 0, sy = 0, sxx = 0, syy = 0, sxy = 0;
    for (std::size_t i = 0; i < m; ++i) {
        const GesturePoint& from = s[i].point;
        const GesturePoint& to = s[(i + 1) % m].point;
        const double px = from.x - ox, py = from.y - oy;
        const double qx = to.x - ox, qy = to.y - oy;
        const double l = std::hypot(qx - px, qy - py);
        lambda += l;
        sx += l * (px + qx) / 2;
        sy += l * (py + qy) / 2;
        sxx += l * (px * px + px * qx + qx * qx) / 3;
        syy += l * (py * py + py * qy + qy * qy) / 3;
        sxy += l * (2 * px * py + px * qy + py * qx + 2 * qx * qy) / 6;
    }
    if (lambda == 0) {
        return false;
    }
    const double mx = sx / lambda;
    const double my = sy / lambda;
    const double cxx = sxx / lambda - mx * mx;
    const double cyy = syy / lambda - my * my;
    const double cxy = sxy / lambda - mx * my;
    const double theta = std::atan2(2 * cxy, cxx - cyy) / 2;
    const double cosT = std::cos(theta);
    const double sinT = std::sin(theta);

    // 2. Every sample in the frame, and the frame's rectangle.
    scratch_.resize(3 * m);
    Vector* const uv = scratch_.data();
    Vector* const n = uv + m;
    Vector* const p = n + m;

    // u runs along the principal axis and v across it; the rotated extent must still pass the size
    // test.
    double minU = INFINITY, minV = INFINITY, maxU = -INFINITY, maxV = -INFINITY;
    for (std::size_t i = 0; i < m; ++i) {
        const double dx = s[i].point.x - ox;
        const double dy = s[i].point.y - oy;
        uv[i] = {dx * cosT + dy * sinT, dy * cosT - dx * sinT};
        minU = std::min(minU, uv[i].x);
        maxU = std::max(maxU, uv[i].x);
        minV = std::min(minV, uv[i].y);
        maxV = std::max(maxV, uv[i].y);
    }
    const double width = maxU - minU;
    const double height = maxV - minV;
    if (!hasLoopProportions(width, height)) {
        return false;
    }

    // 3. Normalised positions: an ellipse filling the rectangle becomes the unit circle.
    const double cu = minU + width / 2;
    const double cv = minV + height / 2;
    const auto normalised = [&](Vector q) { return Vector{(q.x - cu) / (width / 2), (q.y - cv) / (height / 2)}; };
    for (std::size_t i = 0; i < m; ++i) {
        n[i] = normalised(uv[i]);
        if (i == 0 || i == m - 1) {
            p[i] = n[i];
        } else {
            // A three-point moving average, with the end points left raw so closure and direction
            // compare the true ends.
            p[i] = normalised({(uv[i - 1].x + uv[i].x + uv[i + 1].x) / 3, (uv[i - 1].y + uv[i].y + uv[i + 1].y) / 3});
        }
    }

    // 4. Closure of the smoothed path.
    if (length(p[0] - p[m - 1]) > maximumClosure) {
        return false;
    }

    // 5. The loop leaves and comes back in about the same direction.
    const Vector ds{-(3 * n[0].x - 4 * n[1].x + n[2].x), -(3 * n[0].y - 4 * n[1].y + n[2].y)};
    const Vector de{3 * n[m - 1].x - 4 * n[m - 2].x + n[m - 3].x, 3 * n[m - 1].y - 4 * n[m - 2].y + n[m - 3].y};
    const double lengths = length(ds) * length(de);
    if (!(lengths > 0) || dot(ds, de) / lengths < 0.5) {
        return false;
    }

    // 6. Walk the smoothed path around the centre.
    const auto onRing = [](Vector v) {
        const double r = length(v);
        return r >= 0.55 && r <= 1.5;
    };
    if (!onRing(p[0])) {
        return false;
    }
    double path = 0, area = 0, radialError = 0, totalTurn = 0, netTurn = 0;
    for (std::size_t i = 1; i < m; ++i) {
        if (!onRing(p[i])) {
            return false;
        }
        // The signed angle swept about the centre between neighbouring points. area collects the
        // shoelace sum, which is twice the enclosed area.
        const double turn = std::atan2(cross(p[i - 1], p[i]), dot(p[i - 1], p[i]));
        if (std::abs(turn) > quarterTurn) {
            return false;
        }
        const double step = length(p[i] - p[i - 1]);
        path += step;
        area += cross(p[i - 1], p[i]);
        const double radius = length(p[i]) - 1;
        radialError += radius * radius * step;
        totalTurn += std::abs(turn);
        netTurn += turn;
    }

    // 7. About one turn, one way round, close to the ring.
    const double absNet = std::abs(netTurn);
    // A full turn is 2π ≈ 6.28 rad, so 5.85 to 7 allows slightly short or overlapping loops. At
    // least 85% of the turning must go the net way, and the length-weighted RMS distance from the
    // ring must stay within 0.22.
    if (!(path > 0) || !(totalTurn > 0) || absNet < 5.85 || absNet > 7 || absNet / totalTurn < 0.85
        || std::sqrt(radialError / path) > 0.22) {
        return false;
    }

    // 8. Pace of one full turn.
    if ((2 * std::numbers::pi / absNet) * (s[m - 1].time - s[0].time) > window) {
        return false;
    }

    // 9. Roundness: four pi times the enclosed area over the squared perimeter.
    const double closing = length(p[0] - p[m - 1]);
    // The closing chord completes the polygon. Since the shoelace sum is twice the area, 2π times
    // it over the squared perimeter is the isoperimetric ratio, which is 1 for a perfect circle.
    const double enclosed = std::abs(area + cross(p[m - 1], p[0]));
    return 2 * std::numbers::pi * enclosed / ((path + closing) * (path + closing)) >= 0.86;
}

} // namespace tovrin
