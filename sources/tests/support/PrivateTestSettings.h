#pragma once
// Settings of one test program kept in a temporary folder of its own, under an
// application name that carries the process id, so that programs running side
// by side, and the user's own settings, never meet.

#include <gtest/gtest.h>

#include <QString>

namespace qv::test {

// Points QSettings at a fresh folder that lives until the process ends, named
// after NAME ("quorvanta-test-NAME", "NAME-<pid>"). With navigationHistory,
// every new source gets TestNavigationHistory as well.
void usePrivateTestSettings(const QString& name, bool navigationHistory = true);

// The same as a test environment, for programs that set up nothing else.
class PrivateTestSettings final : public ::testing::Environment {
public:
    explicit PrivateTestSettings(QString name, bool navigationHistory = true)
        : name_(std::move(name)), navigationHistory_(navigationHistory)
    {
    }
    void SetUp() override { usePrivateTestSettings(name_, navigationHistory_); }

private:
    QString name_;
    bool navigationHistory_;
};

} // namespace qv::test
