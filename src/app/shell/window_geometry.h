#pragma once

#include <QRect>
#include <QSize>

class QWindow;

namespace solvane {
class PreferenceStore;
}

namespace solvane::app {

// The window's size and position, remembered between runs in the preference store.
class WindowGeometry {
public:
    static constexpr QSize kDefaultSize{420, 780};
    static constexpr QSize kMinimumSize{360, 640};

    // Applies the remembered geometry when it is sane (at least the minimum size, on some screen);
    // otherwise the default size, centred.
    static void restore(QWindow& window, const PreferenceStore& preferences);
    static void save(const QWindow& window, PreferenceStore& preferences);
};

} // namespace solvane::app
