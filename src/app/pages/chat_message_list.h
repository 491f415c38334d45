#pragma once

// What the chat view shows: its users and messages, and the list model the QML view reads (row 0 is the
// newest message, drawn next to the input).

#include <QAbstractListModel>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace solvane::app {

// An author as the chat view shows it.
struct ChatViewUser {
    QString id;
    std::optional<QString> firstName;
    std::optional<QString> lastName;
    std::optional<QString> imageUrl;

    // First and last name joined by a space; empty when there is no name.
    QString displayName() const;
    bool operator==(const ChatViewUser&) const = default;
};

// The sending state of a message the user typed on this page; messages from the kit have none. Sending, Sent
// and Delivered only move forward; Failed (the send's request failed) can be retried.
enum class ChatMessageStatus { Sending, Sent, Delivered, Failed };

QString statusName(ChatMessageStatus status);

struct ChatViewMessage {
    QString id;
    ChatViewUser author;
    qint64 createdMs = 0; // milliseconds since the epoch
    QString text;
    std::optional<ChatMessageStatus> status;
    // The first attachment's file type ("image", "file", …) when the message has attachments.
    std::optional<QString> attachmentType;

    bool operator==(const ChatViewMessage&) const = default;
};

class ChatMessageList : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Role {
        IdRole = Qt::UserRole + 1,
        AuthorIdRole,
        AuthorNameRole,
        IsOwnRole, // written by the page's user
        TextRole,
        CreatedMsRole,
        TimeTextRole, // "HH:mm", with the date ("MM-dd HH:mm") when it is not today
        StatusRole,   // "sending", "sent", "delivered", "failed" or empty
        AttachmentTypeRole,
    };

    explicit ChatMessageList(QObject* parent = nullptr);

    void setOwnUserId(const QString& id) { ownUserId_ = id; }
    // How a row names its author; the author's display name when none is set.
    void setNameOf(std::function<QString(const ChatViewUser&)> nameOf) { nameOf_ = std::move(nameOf); }
    // Every row's author name is to be read again (the interface language changed).
    void authorNamesChanged();

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    int count() const { return int(messages_.size()); }
    const std::vector<ChatViewMessage>& messages() const { return messages_; }

    // Puts each message in by id: a known id updates its row (a sending state the row has stays when the
    // message brings none), a new one is placed by its time among the rows (newest first). Nothing shown is
    // dropped.
    void merge(std::vector<ChatViewMessage> incoming);
    // A message as it happens: a known id updates its row (keeping its sending state), a new one becomes the
    // newest row whatever its time says.
    void putNewest(ChatViewMessage message);
    void remove(int row);
    void clear();
    // Replaces the message at `row` (same place).
    void replace(int row, ChatViewMessage message);
    // The first row whose message has this id, or -1.
    int rowOf(const QString& id) const;

signals:
    void countChanged();

private:
    // `block` goes before the current rows, in its order.
    void prepend(std::vector<ChatViewMessage> block);

    std::vector<ChatViewMessage> messages_;
    QString ownUserId_;
    std::function<QString(const ChatViewUser&)> nameOf_;
};

} // namespace solvane::app
