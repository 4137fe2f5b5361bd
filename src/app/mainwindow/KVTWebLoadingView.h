#pragma once

#include <QWidget>

namespace tovrin {

// The loading view: the application's icon (64 x 64), the title "澄屿" and a busy indicator
// labelled "正在载入…", centred on the shell's background. One accessible element.
class KVTWebLoadingView : public QWidget {
    Q_OBJECT

public:
    explicit KVTWebLoadingView(QWidget* parent = nullptr);
};

} // namespace tovrin
