#include "pages/chat_message_list.h"

#include <QDateTime>

#include <iterator>

namespace solvane::app {

QString ChatViewUser::displayName() const {
    QStringList parts;
    if (firstName && !firstName->isEmpty())
        parts << *firstName;
    if (lastName && !lastName->isEmpty())
        parts << *lastName;
    return parts.join(QLatin1Char(' '));
}

QString statusName(ChatMessageStatus status) {
    switch (status) {
    case ChatMessageStatus::Sending:
        return QStringLiteral("sending");
    case ChatMessageStatus::Sent:
        return QStringLiteral("sent");
    case ChatMessageStatus::Delivered:
        return QStringLiteral("delivered");
    }
    return {};
}

ChatMessageList::ChatMessageList(QObject* parent) : QAbstractListModel(parent) {}

int ChatMessageList::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : count();
}

QVariant ChatMessageList::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() < 0 || index.row() >= count())
        return {};
    const ChatViewMessage& m = messages_[size_t(index.row())];
    switch (role) {
    case IdRole:
        return m.id;
    case AuthorIdRole:
        return m.author.id;
    case AuthorNameRole:
        return m.author.displayName();
    case IsOwnRole:
        return m.author.id == ownUserId_;
    case TextRole:
        return m.text;
    case CreatedMsRole:
        return m.createdMs;
    case TimeTextRole: {
        const QDateTime when = QDateTime::fromMSecsSinceEpoch(m.createdMs);
        const bool today = when.date() == QDate::currentDate();
        return when.toString(today ? QStringLiteral("HH:mm") : QStringLiteral("MM-dd HH:mm"));
    }
    case StatusRole:
        return m.status ? statusName(*m.status) : QString();
    case AttachmentTypeRole:
        return m.attachmentType.value_or(QString());
    default:
        return {};
    }
}

QHash<int, QByteArray> ChatMessageList::roleNames() const {
    return {{IdRole, "messageId"},      {AuthorIdRole, "authorId"}, {AuthorNameRole, "authorName"},
            {IsOwnRole, "isOwn"},       {TextRole, "text"},         {CreatedMsRole, "createdMs"},
            {TimeTextRole, "timeText"}, {StatusRole, "status"},     {AttachmentTypeRole, "attachmentType"}};
}

void ChatMessageList::prepend(std::vector<ChatViewMessage> block) {
    if (block.empty())
        return;
    beginInsertRows({}, 0, int(block.size()) - 1);
    messages_.insert(messages_.begin(), std::make_move_iterator(block.begin()),
                     std::make_move_iterator(block.end()));
    endInsertRows();
    emit countChanged();
}

void ChatMessageList::replaceAll(std::vector<ChatViewMessage> messages) {
    beginResetModel();
    messages_ = std::move(messages);
    endResetModel();
    emit countChanged();
}

void ChatMessageList::clear() {
    replaceAll({});
}

void ChatMessageList::replace(int row, ChatViewMessage message) {
    if (row < 0 || row >= count())
        return;
    messages_[size_t(row)] = std::move(message);
    emit dataChanged(index(row), index(row));
}

int ChatMessageList::rowOf(const QString& id) const {
    for (size_t i = 0; i < messages_.size(); ++i)
        if (messages_[i].id == id)
            return int(i);
    return -1;
}

} // namespace solvane::app
