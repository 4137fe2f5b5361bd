#pragma once

#include <QColor>

namespace tovrin::KVTWebPresentation {

// The background behind the hosted pages, the loading view and the failure view.
inline QColor background()
{
    return QColor::fromRgbF(0.96f, 0.97f, 0.95f, 1.0f);
}

} // namespace tovrin::KVTWebPresentation
