// The window benchmark's references: the smallest Qt Quick programs that draw (a) the window's first text in
// the font the window uses for it (the splash's Chinese line needs the system's CJK font), and (b) with
// --form, a login form made of the same Material controls the window's login page uses (two fields, a check
// box and a button, the keyboard focus in the first field): what Qt's controls cost by themselves, with none
// of the client's work. It links Qt only, none of the client's libraries or resources; the style comes from
// QT_QUICK_CONTROLS_STYLE. Prints "first-frame" once its first frame is on screen (with --form: with the
// focus in the field), idles as long as the window does before its memory is read, then prints "rss-kb N".
#include "process_memory.h"

#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QTimer>

#include <cstdio>

int main(int argc, char** argv) {
    QGuiApplication application(argc, argv);
    QStringList arguments = application.arguments().mid(1);
    const bool form = arguments.removeAll(QStringLiteral("--form")) > 0;
    if (arguments.size() != 1) {
        std::fprintf(stderr, "usage: window_bare_reference [--form] IDLE_MS\n");
        return 64;
    }
    const int idleMs = arguments.at(0).toInt();
    QQmlApplicationEngine engine;
    if (form)
        engine.loadData("import QtQuick\nimport QtQuick.Controls\nimport QtQuick.Layouts\n"
                        "ApplicationWindow { width: 420; height: 780; visible: true\n"
                        "ColumnLayout { anchors.centerIn: parent; width: 320\n"
                        "Label { text: \"欢迎登录\"; font.pixelSize: 24 }\n"
                        "TextField { Layout.fillWidth: true; placeholderText: \"邮箱\"; focus: true }\n"
                        "TextField { Layout.fillWidth: true; placeholderText: \"密码\"; "
                        "echoMode: TextInput.Password }\n"
                        "CheckBox { text: \"记住密码\" }\n"
                        "Button { Layout.fillWidth: true; text: \"登录\"; highlighted: true } } }");
    else
        engine.loadData("import QtQuick\nWindow { width: 420; height: 780; visible: true\n"
                        "Text { anchors.centerIn: parent; text: \"启动中...\" } }");
    auto* window = engine.rootObjects().isEmpty()
                       ? nullptr
                       : qobject_cast<QQuickWindow*>(engine.rootObjects().constFirst());
    if (!window)
        return 1;
    // The form's first frame counts once the focus is in its field, as the window's login page does.
    QObject::connect(window, &QQuickWindow::frameSwapped, window, [window, form, idleMs] {
        if (form && !window->activeFocusItem())
            return;
        std::printf("first-frame\n");
        std::fflush(stdout);
        QTimer::singleShot(idleMs, [] {
            std::printf("rss-kb %lld\n", static_cast<long long>(solvane::bench::residentKb()));
            solvane::bench::dumpLargestMappings();
            QCoreApplication::quit();
        });
        QObject::disconnect(window, &QQuickWindow::frameSwapped, window, nullptr);
    });
    return QGuiApplication::exec();
}
