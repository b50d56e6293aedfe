/*
 * Keeps a process-wide, mutex-guarded multiset of kind and name pairs: construction adds one,
 * destruction removes one, and a lookup asks whether one is left.
 */
#include "Platform/Image/ScopedUnavailable.h"

#include <mutex>
#include <set>
#include <utility>

namespace platform {

namespace {
std::mutex mutex;
std::multiset<std::pair<ScopedUnavailable::Kind, std::string>>& names()
{
    static std::multiset<std::pair<ScopedUnavailable::Kind, std::string>> set;
    return set;
}
} // namespace

ScopedUnavailable::ScopedUnavailable(Kind kind, std::string name) : kind_(kind), name_(std::move(name))
{
    std::lock_guard lock(mutex);
    names().emplace(kind_, name_);
}

ScopedUnavailable::~ScopedUnavailable()
{
    std::lock_guard lock(mutex);
    // Erases through an iterator so that one entry goes; erasing by value would drop all equal
    // pairs and end an overlapping scope early.
    names().erase(names().find({kind_, name_}));
}

bool ScopedUnavailable::isUnavailable(Kind kind, const std::string& name)
{
    std::lock_guard lock(mutex);
    return names().count({kind, name}) > 0;
}

} // namespace platform
