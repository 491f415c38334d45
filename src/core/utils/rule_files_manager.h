#pragma once

#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <source_location>
#include <stdexcept>

namespace solvane {

class RuleFileError : public std::runtime_error {
public:
    explicit RuleFileError(const QString& message,
                           std::source_location origin = std::source_location::current());
    // Where the failure was raised: "function (file:line)".
    QString trace() const { return trace_; }

private:
    QString trace_;
};

// Copies the rule-set files shipped in the asset bundle into the engine's working folder, once.
class RuleFilesManager {
public:
    static const QStringList& ruleFileNames();
    static QString defaultAssetRoot() { return QStringLiteral(":/assets/files/rules"); }

    // Completes once all five files are present; fails with the first error met (after logging it).
    // `assetRoot` is the folder holding the shipped files (the asset bundle unless a test says otherwise).
    static QCoro::Task<> ensureRuleFiles(QString assetRoot = defaultAssetRoot());

    // LOCALAPPDATA\sing-box\working\files\rules (not created).
    static QCoro::Task<QString> getTargetDirectory();

private:
    static QCoro::Task<> copyRuleFile(QString name, QString directory, QString assetRoot);
};

} // namespace solvane
