// One QApplication for the whole test program, made before the first test
// and destroyed after the last.
#include <QApplication>
#include <gtest/gtest.h>
#include <memory>

namespace {

class QtApplicationEnvironment : public testing::Environment {
public:
    void SetUp() override { application = std::make_unique<QApplication>(argc, argv); }
    void TearDown() override { application.reset(); }

private:
    // QApplication keeps references to both for its whole life.
    int argc = 1;
    char programName[16] = "widget_test";
    char* argv[2] = {programName, nullptr};
    std::unique_ptr<QApplication> application;
};

testing::Environment* const environment =
    testing::AddGlobalTestEnvironment(new QtApplicationEnvironment);

} // namespace
