#pragma once

#include <QString>

#include <atomic>
#include <mutex>

// One protected constant: a text of the cloud protocols that is kept scrambled in the
// cloud profile and turned into text once, on first use, under a once-only guard.
class ProtectedConstant {
public:
    explicit ProtectedConstant(const char* name) noexcept : m_name(name) { }
    ProtectedConstant(const ProtectedConstant&) = delete;
    ProtectedConstant& operator=(const ProtectedConstant&) = delete;

    // The text; builds it on the first call from any thread.
    const QString& operator()() const;

    const char* name() const noexcept { return m_name; }
    // How many times the text was built (0 before first use, then 1).
    int builds() const noexcept { return m_builds.load(); }

private:
    const char* m_name;
    mutable std::once_flag m_once;
    mutable QString m_text;
    mutable std::atomic<int> m_builds{0};
};

namespace constants {
#define TOVREN_CONSTANT(name) extern const ProtectedConstant name;
#include "cloudcore/constants.def"
#include "cloudcore/optionalconstants.def"
#undef TOVREN_CONSTANT
} // namespace constants
