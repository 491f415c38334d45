#include "pages/chat_message_list.h"

#include <QDateTime>
#include <QHash>

#include <algorithm>
#include <iterator>
#include <limits>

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
    case ChatMessageStatus::Failed:
        return QStringLiteral("failed");
    }
    return {};
}

ChatMessageList::ChatMessageList(QObject* parent) : QAbstractListModel(parent) {}

int ChatMessageList::rowCount(const QModelIndex& parent) const {
    // A flat list: a valid parent is a row, and rows have no children.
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
        return nameOf_ ? nameOf_(m.author) : m.author.displayName();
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
    // The last row is inclusive: three new messages are rows 0 to 2.
    beginInsertRows({}, 0, int(block.size()) - 1);
    messages_.insert(messages_.begin(), std::make_move_iterator(block.begin()),
                     std::make_move_iterator(block.end()));
    endInsertRows();
    emit countChanged();
}

// Updates known rows in place, then adds the new ones by the mildest change that fits: all on top,
// all at the bottom, or a full re-sort with a model reset.
void ChatMessageList::merge(std::vector<ChatViewMessage> incoming) {
    // The server keeps whole seconds: within one second the server's ids tell the order, and what the server
    // lists counts as newer than a row without an id (a message on its way) of the same second.
    const auto second = [](const ChatViewMessage& m) { return m.createdMs / 1000; };
    // Example: id "12" at 5900 ms and id "15" at 5100 ms both fall in second 5, so "15" counts as
    // newer. An id that is no number gets the lowest value and sorts as the oldest of its second.
    const auto order = [&](const ChatViewMessage& m) {
        bool ok = false;
        const qint64 id = m.id.toLongLong(&ok);
        return std::pair{second(m), ok ? id : std::numeric_limits<qint64>::min()};
    };
    const auto newerFirst = [&](const ChatViewMessage& a, const ChatViewMessage& b) {
        return order(a) > order(b);
    };
    // Sorted first so that `fresh` ends up newest first too; the checks on its front and back
    // below depend on that.
    std::stable_sort(incoming.begin(), incoming.end(), newerFirst);
    QHash<QString, int> rows; // id → row; -1 for an id met earlier in `incoming`
    rows.reserve(qsizetype(messages_.size() + incoming.size()));
    for (size_t i = 0; i < messages_.size(); ++i)
        rows.insert(messages_[i].id, int(i));
    std::vector<ChatViewMessage> fresh;
    for (auto& message : incoming) {
        const auto known = rows.constFind(message.id);
        if (known == rows.constEnd()) {
            // The row numbers in `rows` stay valid through this loop because new messages are only
            // collected in `fresh`, not yet added to the model.
            rows.insert(message.id, -1);
            fresh.push_back(std::move(message));
            continue;
        }
        // A repeated new id: the copy that sorted first, the newer one, has been taken already.
        if (*known < 0)
            continue;
        ChatViewMessage& row = messages_[size_t(*known)];
        // Done before the comparison, so that a missing status alone doesn't count as a change and
        // trigger a needless repaint.
        if (!message.status)
            message.status = row.status;
        if (row != message) {
            row = std::move(message);
            emit dataChanged(index(*known), index(*known));
        }
    }
    if (fresh.empty())
        return;
    // True if even the oldest new message is not older than the top row: with rows of seconds 10
    // and 9, new ones of 12 and 11 go on top. Equal order also goes on top.
    if (messages_.empty() || !newerFirst(messages_.front(), fresh.back())) {
        prepend(std::move(fresh));
        return;
    }
    // The reverse case, older history: with a last row of second 9, new ones of 5 and 4 go below
    // it.
    if (newerFirst(messages_.back(), fresh.front())) {
        beginInsertRows({}, count(), count() + int(fresh.size()) - 1);
        messages_.insert(messages_.end(), std::make_move_iterator(fresh.begin()),
                         std::make_move_iterator(fresh.end()));
        endInsertRows();
        emit countChanged();
        return;
    }
    // Some fall between the rows: every row to its place by time.
    beginResetModel();
    messages_.insert(messages_.end(), std::make_move_iterator(fresh.begin()),
                     std::make_move_iterator(fresh.end()));
    // On equal order the stable sort keeps present rows ahead of the new ones. It also moves rows
    // that putNewest() had placed against their time.
    std::stable_sort(messages_.begin(), messages_.end(), newerFirst);
    endResetModel();
    emit countChanged();
}

void ChatMessageList::putNewest(ChatViewMessage message) {
    if (const int row = rowOf(message.id); row >= 0) {
        if (!message.status)
            message.status = messages_[size_t(row)].status;
        replace(row, std::move(message));
        return;
    }
    // The time isn't compared, so a sender's wrong clock can't push a live message out of sight.
    prepend({std::move(message)});
}

void ChatMessageList::remove(int row) {
    if (row < 0 || row >= count())
        return;
    beginRemoveRows({}, row, row);
    messages_.erase(messages_.begin() + row);
    endRemoveRows();
    emit countChanged();
}

void ChatMessageList::clear() {
    beginResetModel();
    messages_.clear();
    endResetModel();
    emit countChanged();
}

// A row out of range is ignored. The count stays the same, so only dataChanged is sent, without
// roles, which means all of them.
void ChatMessageList::replace(int row, ChatViewMessage message) {
    if (row < 0 || row >= count())
        return;
    messages_[size_t(row)] = std::move(message);
    emit dataChanged(index(row), index(row));
}

void ChatMessageList::authorNamesChanged() {
    if (count() > 0)
        emit dataChanged(index(0), index(count() - 1), {AuthorNameRole});
}

int ChatMessageList::rowOf(const QString& id) const {
    for (size_t i = 0; i < messages_.size(); ++i)
        if (messages_[i].id == id)
            return int(i);
    return -1;
}

} // namespace solvane::app
