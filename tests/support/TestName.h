// The running test's name, for the files it makes: eg
// "DataFileEndToEnd.SavesText_2"; a parameterised name's '/' becomes '_'.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace test_support {

inline std::string TestFileName() {
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(test->test_suite_name()) + "." + test->name();
    std::replace(name.begin(), name.end(), '/', '_');
    return name;
}

}  // namespace test_support
