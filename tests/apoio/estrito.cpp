// Linked into every test program that uses the stand-in: each test starts with no violation
// of the framework's rules counted and fails when one was counted by its end. The last
// releases off their owner's thread are a figure, printed when there are any.
#include <cstdio>

#include <gtest/gtest.h>

#include "standin/standin.h"

namespace {

class Estrito final : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override {
        standin::zerarViolacoes();
        standin::zerarLiberacoesForaDaDona();
    }
    // Runs before the result printer's, so a failure here is the test's own.
    void OnTestEnd(const ::testing::TestInfo&) override {
        long v = standin::violacoes();
        EXPECT_EQ(0, v) << "calls the framework refuses; the first: " << standin::primeiraViolacao();
        if (long l = standin::liberacoesForaDaDona())
            std::printf("[ estrito  ] last releases off the owner's thread: %ld\n", l);
    }
};

const bool instalado = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new Estrito);
    return true;
}();

}  // namespace
