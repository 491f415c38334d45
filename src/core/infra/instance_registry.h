/*
 * Keeps one shared object per type for the whole process and finds it again by that type. Pointers
 * are stored with their type erased, so put and get must name the same T.
 */
#pragma once

#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <typeindex>

namespace solvane {

class RegistryError : public std::logic_error {
public:
    using std::logic_error::logic_error;
};

// Process-wide objects registered once by the composition root and looked up by type.
class InstanceRegistry {
public:
    static InstanceRegistry& global();

    template <class T> void put(std::shared_ptr<T> instance) {
        const std::type_index key(typeid(T));
        if (!instance)
            throw RegistryError(std::string("Cannot register a null instance of ") + key.name());
        if (entries_.contains(key))
            throw RegistryError(std::string("An instance of ") + key.name() + " is already registered");
        entries_.emplace(key, std::move(instance));
    }

    // The reference does not keep the object alive: after remove or clear it is valid only while
    // somebody else owns the object.
    template <class T> T& get() const {
        const auto it = entries_.find(std::type_index(typeid(T)));
        if (it == entries_.end())
            throw RegistryError(std::string("No instance registered for type ") + typeid(T).name());
        // The cast is exact because put stored a T pointer under this same key. An object
        // registered as a derived class is not found under its base.
        return *static_cast<T*>(it->second.get());
    }

    template <class T> bool has() const { return entries_.contains(std::type_index(typeid(T))); }

    template <class T> void remove() { entries_.erase(std::type_index(typeid(T))); }

    void clear() { entries_.clear(); }

private:
    std::map<std::type_index, std::shared_ptr<void>> entries_;
};

} // namespace solvane
