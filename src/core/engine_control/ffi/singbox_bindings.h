#pragma once

#include <QLibrary>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <stdexcept>

namespace solvane {

// The library cannot be opened from any of its candidate places.
class UnsupportedOperationError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// An export is missing, an entry is bound twice, or a returned text cannot be decoded.
class BindingError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The ten C exports of the core library as typed, callable entries. Texts passed in are NUL-terminated UTF-8
// owned by the caller; texts returned belong to the caller and are read and released with fromCString.
class SingBoxBindings {
public:
    using SetupFn = std::int32_t (*)(const char*, const char*, const char*);
    using TextFn = char* (*)();
    using FreeStringFn = void (*)(char*);
    using NewServiceFn = void* (*)(const char*);
    using ServiceFn = std::int32_t (*)(void*);
    using SelectOutboundFn = std::int32_t (*)(void*, const char*, const char*);

    // "libbox-amd64.dll" on Windows, "libbox-amd64.so" elsewhere.
    static QString libraryFileName();
    // The places tried, in order: the bare name, then below "lib/" and "../lib/".
    static QStringList candidates();

    // Opens the library and binds every export.
    static std::unique_ptr<SingBoxBindings> create();
    // The opened library. Each candidate is tried against the application's folder first, then as the loader
    // takes it: a name with a folder part relative to the current folder, a bare name through its own search.
    static std::unique_ptr<QLibrary> loadLibrary();

    // Binds all ten entries; throws BindingError naming the first missing export.
    explicit SingBoxBindings(std::unique_ptr<QLibrary> library);

    // Decodes a text returned by the library and releases it, also when decoding fails: malformed UTF-8
    // throws BindingError after the release; a null pointer (nothing to release) throws BindingError.
    static QString fromCString(char* text, const SingBoxBindings& bindings);

    qint64 setup(const char* basePath, const char* workingPath, const char* tempPath) const;
    char* getVersion() const;
    char* getLastError() const;
    void freeString(char* text) const;
    void* newService(const char* configJson) const;
    qint64 startService(void* service) const;
    qint64 stopService(void* service) const;
    qint64 pauseService(void* service) const;
    qint64 resumeService(void* service) const;
    qint64 selectOutbound(void* service, const char* groupTag, const char* outboundTag) const;

    QString fileName() const { return library_->fileName(); }

private:
    template <class Fn> class Entry {
    public:
        void assign(const char* name, Fn function) {
            if (function_)
                throw BindingError(std::string("Entry ") + name + " has already been bound");
            function_ = function;
        }
        Fn operator*() const { return function_; }

    private:
        Fn function_ = nullptr;
    };

    template <class Fn> void bind(Entry<Fn>& entry, const char* entryName, const char* exportName);
    void initializeFunctions();

    std::unique_ptr<QLibrary> library_;
    Entry<SetupFn> setup_;
    Entry<TextFn> getVersion_;
    Entry<TextFn> getLastError_;
    Entry<FreeStringFn> freeString_;
    Entry<NewServiceFn> newService_;
    Entry<ServiceFn> startService_;
    Entry<ServiceFn> stopService_;
    Entry<ServiceFn> pauseService_;
    Entry<ServiceFn> resumeService_;
    Entry<SelectOutboundFn> selectOutbound_;
};

} // namespace solvane
