// A separate process over the kit's local store, for the restart and kill tests:
//   chat_store_probe write DB KEY FIRST COUNT   saves messages FIRST.. (created_at alternating between
//   integer
//                                               seconds and ISO text, out of order), printing each id once
//                                               saved
//   chat_store_probe read DB KEY                 prints the stored messages' ids, newest first
#include "chat_kit/local_storage.h"

#include <QCoreApplication>
#include <QDateTime>

#include <cstdio>

using namespace solvane::chat;

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 4)
        return 64;
    LocalStorage storage(ChatBoxDatabase::open(args[2]), args[3]);
    if (args[1] == QLatin1String("write") && args.size() == 6) {
        const qint64 first = args[4].toLongLong();
        const qint64 count = args[5].toLongLong();
        const qint64 base = 1'700'000'000;
        for (qint64 id = first; id < first + count; ++id) {
            ChatwootMessage message;
            message.id = id;
            message.content = QStringLiteral("message %1").arg(id);
            message.messageType = int(id % 2);
            // Times run backwards in blocks of ten, so id order and time order differ.
            const qint64 seconds = base + (id / 10) * 100 + (9 - id % 10) * 5;
            message.createdAt = id % 2 == 0 ? Json(seconds)
                                            : Json(QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC)
                                                       .toString(Qt::ISODate)
                                                       .toStdString());
            storage.messagesDao.saveMessage(message);
            std::printf("%lld\n", static_cast<long long>(id));
            std::fflush(stdout);
        }
        return 0;
    }
    if (args[1] == QLatin1String("read")) {
        for (const auto& m : storage.messagesDao.getMessages())
            std::printf("%lld\n", static_cast<long long>(m.id));
        return 0;
    }
    return 64;
}
