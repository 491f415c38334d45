#pragma once

// The kit's embedded key-value database of named boxes: one SQLite file (WAL), one table of (box, key,
// value) rows. Every put and remove commits on its own (or with the others of one transaction), so a process
// that dies keeps everything committed.

#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

struct sqlite3;

namespace solvane::chat {

class ChatBoxDatabase {
public:
    // The database of `path`, opened once per process and shared (openDB); throws std::runtime_error when
    // it cannot be opened.
    static std::shared_ptr<ChatBoxDatabase> open(const QString& path);
    // The client's chat store: "chat/chat.sqlite" under the application's local data folder.
    static QString defaultPath();
    ~ChatBoxDatabase();
    ChatBoxDatabase(const ChatBoxDatabase&) = delete;
    ChatBoxDatabase& operator=(const ChatBoxDatabase&) = delete;

    void put(const QString& box, const QString& key, const QString& value);
    // Runs `work` as one commit: all of its puts and removes are kept, or none when it throws. Called inside
    // another's work, it joins that transaction.
    void inTransaction(const std::function<void()>& work);
    std::optional<QString> get(const QString& box, const QString& key) const;
    void remove(const QString& box, const QString& key);
    bool isEmpty(const QString& box) const;
    // Every entry of the box, in key order.
    std::vector<std::pair<QString, QString>> entries(const QString& box) const;
    // Keys of the box whose value equals `value`.
    std::vector<QString> keysWithValue(const QString& box, const QString& value) const;
    // A window of numeric keys: those below `below` (all when none), the `limit` greatest of them (all when
    // none).
    struct KeyWindow {
        std::optional<qint64> below;
        std::optional<int> limit;
    };
    // In one query: the values of `itemBox` under the keys that `mappingBox` maps to `value`, greatest
    // numeric key first, within `window`.
    std::vector<QString> itemsMappedTo(const QString& itemBox, const QString& mappingBox,
                                       const QString& value, KeyWindow window = {}) const;

private:
    explicit ChatBoxDatabase(const QString& path);

    sqlite3* db_ = nullptr;
    bool inTransaction_ = false;
};

} // namespace solvane::chat
