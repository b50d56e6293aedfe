#pragma once

#include <string>

namespace platform {

// While alive, the named filter (`Filter::make`) or kernel (`ColorKernel::named`) is absent, as
// if the platform had none of that name: lets callers' fallbacks be exercised.
class ScopedUnavailable {
public:
    enum class Kind { filter, kernel };

    ScopedUnavailable(Kind kind, std::string name);
    ~ScopedUnavailable();
    ScopedUnavailable(const ScopedUnavailable&) = delete;
    ScopedUnavailable& operator=(const ScopedUnavailable&) = delete;

    static bool isUnavailable(Kind kind, const std::string& name);

private:
    Kind kind_;
    std::string name_;
};

} // namespace platform
