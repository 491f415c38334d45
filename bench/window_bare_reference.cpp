// The window benchmark's reference: the smallest Qt Quick program that draws the window's first text in the
// font the window uses for it (the splash's Chinese line needs the system's CJK font). It links Qt only, none
// of the client's libraries or resources. Prints "first-frame" once its first frame is on screen, idles as
// long as the window does before its memory is read, then prints "rss-kb N".
#include "process_memory.h"

#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QTimer>

#include <cstdio>

int main(int argc, char** argv) {
    QGuiApplication application(argc, argv);
    if (application.arguments().size() != 2) {
        std::fprintf(stderr, "usage: window_bare_reference IDLE_MS\n");
        return 64;
    }
    const int idleMs = application.arguments().at(1).toInt();
    QQmlApplicationEngine engine;
    engine.loadData("import QtQuick\nWindow { width: 420; height: 780; visible: true\n"
                    "Text { anchors.centerIn: parent; text: \"启动中...\" } }");
    auto* window = engine.rootObjects().isEmpty()
                       ? nullptr
                       : qobject_cast<QQuickWindow*>(engine.rootObjects().constFirst());
    if (!window)
        return 1;
    QObject::connect(
        window, &QQuickWindow::frameSwapped, window,
        [idleMs] {
            std::printf("first-frame\n");
            std::fflush(stdout);
            QTimer::singleShot(idleMs, [] {
                std::printf("rss-kb %lld\n", static_cast<long long>(solvane::bench::residentKb()));
                solvane::bench::dumpLargestMappings();
                QCoreApplication::quit();
            });
        },
        Qt::SingleShotConnection);
    return QGuiApplication::exec();
}
