#include "engine_control/ffi/singbox_bindings.h"

#include <QCoreApplication>
#include <QDir>
#include <QStringDecoder>

#include <cstring>

namespace solvane {
namespace {

// A failed load returns null instead of throwing, which lets loadLibrary() go on to the next
// place.
std::unique_ptr<QLibrary> tryOpen(const QString& path) {
    auto library = std::make_unique<QLibrary>(path);
    if (library->load())
        return library;
    return nullptr;
}

} // namespace

QString SingBoxBindings::libraryFileName() {
#ifdef Q_OS_WIN
    return QStringLiteral("libbox-amd64.dll");
#else
    return QStringLiteral("libbox-amd64.so");
#endif
}

QStringList SingBoxBindings::candidates() {
    const QString name = libraryFileName();
    return {name, QStringLiteral("lib/") + name, QStringLiteral("../lib/") + name};
}

std::unique_ptr<SingBoxBindings> SingBoxBindings::create() {
    return std::make_unique<SingBoxBindings>(loadLibrary());
}

std::unique_ptr<QLibrary> SingBoxBindings::loadLibrary() {
    const QString applicationDir =
        QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QString();
    for (const QString& candidate : candidates()) {
        if (!applicationDir.isEmpty()) {
            if (auto library = tryOpen(QDir(applicationDir).absoluteFilePath(candidate)))
                return library;
        }
        // The loader takes a name with a folder part relative to the current folder and searches its own
        // paths for a bare name. The folder-part case is made absolute here so that it names one file.
        const bool hasFolder = candidate.contains(QLatin1Char('/'));
        if (auto library = tryOpen(hasFolder ? QDir::current().absoluteFilePath(candidate) : candidate))
            return library;
    }
    throw UnsupportedOperationError(
        QCoreApplication::translate(
            "SingBoxBindings",
            "Could not load %1. Make sure the DLL is in the application directory or system PATH.")
            .arg(libraryFileName())
            .toStdString());
}

SingBoxBindings::SingBoxBindings(std::unique_ptr<QLibrary> library) : library_(std::move(library)) {
    initializeFunctions();
}

template <class Fn>
void SingBoxBindings::bind(Entry<Fn>& entry, const char* entryName, const char* exportName) {
    // The cast below is unchecked: Fn must match the export's real C signature, or calls through
    // the entry are undefined behaviour.
    const QFunctionPointer symbol = library_->resolve(exportName);
    if (!symbol)
        throw BindingError(QStringLiteral("Cannot resolve symbol \"%1\" in %2")
                               .arg(QString::fromLatin1(exportName), library_->fileName())
                               .toStdString());
    entry.assign(entryName, reinterpret_cast<Fn>(symbol));
}

void SingBoxBindings::initializeFunctions() {
    bind(setup_, "setup", "LibboxSetup");
    bind(getVersion_, "getVersion", "LibboxGetVersion");
    bind(getLastError_, "getLastError", "LibboxGetLastError");
    bind(freeString_, "freeString", "LibboxFreeString");
    bind(newService_, "newService", "LibboxNewService");
    bind(startService_, "startService", "LibboxStartService");
    bind(stopService_, "stopService", "LibboxStopService");
    bind(pauseService_, "pauseService", "LibboxPauseService");
    bind(resumeService_, "resumeService", "LibboxResumeService");
    bind(selectOutbound_, "selectOutbound", "LibboxSelectOutbound");
}

QString SingBoxBindings::fromCString(char* text, const SingBoxBindings& bindings) {
    if (!text)
        throw BindingError("Cannot decode a null text pointer");
    // Stateless makes a sequence cut off at the end of the text count as an error instead of being
    // held back for a further call.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // Decoding happens when the result is converted to QString, so the error flag is read after
    // this line. The QString owns its characters, which allows the release below.
    const QString decoded = decoder(QByteArrayView(text, qsizetype(std::strlen(text))));
    const bool malformed = decoder.hasError();
    // Released before the throw so that malformed text does not leak; the pointer is dead from
    // here on.
    bindings.freeString(text);
    if (malformed)
        throw BindingError("Returned text is not valid UTF-8");
    return decoded;
}

// The exports return 32-bit codes, widened here to qint64 without changing their value; the
// callers treat 0 as success.
qint64 SingBoxBindings::setup(const char* basePath, const char* workingPath, const char* tempPath) const {
    return (*setup_)(basePath, workingPath, tempPath);
}
char* SingBoxBindings::getVersion() const {
    return (*getVersion_)();
}
char* SingBoxBindings::getLastError() const {
    return (*getLastError_)();
}
void SingBoxBindings::freeString(char* text) const {
    (*freeString_)(text);
}
void* SingBoxBindings::newService(const char* configJson) const {
    return (*newService_)(configJson);
}
qint64 SingBoxBindings::startService(void* service) const {
    return (*startService_)(service);
}
qint64 SingBoxBindings::stopService(void* service) const {
    return (*stopService_)(service);
}
qint64 SingBoxBindings::pauseService(void* service) const {
    return (*pauseService_)(service);
}
qint64 SingBoxBindings::resumeService(void* service) const {
    return (*resumeService_)(service);
}
qint64 SingBoxBindings::selectOutbound(void* service, const char* groupTag, const char* outboundTag) const {
    return (*selectOutbound_)(service, groupTag, outboundTag);
}

} // namespace solvane
