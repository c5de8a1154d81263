// The value modhost sends at frame 0 for a choice pin the scenario leaves
// alone: its default text names the default choice by index, also where the
// choices' names are numbers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Scenario.h"
#include "se_sdk/se_protocol.h"

namespace modhost {
namespace {

struct DefaultChoiceCase {
    const char* name;
    const char* choices;
    const char* default_text;
    int32_t choice;
};

class DefaultChoice : public testing::TestWithParam<DefaultChoiceCase> {};

TEST_P(DefaultChoice, IsSentAsTheIndexTheDefaultTextGives) {
    const DefaultChoiceCase& c = GetParam();
    sehost::PinInfo pin;
    pin.index = 0;
    pin.direction = DirectionParameter;
    pin.datatype = DatatypeEnum;
    pin.name = "Divide by";
    pin.default_text = c.default_text;
    pin.extra_text = c.choices;

    std::string error;
    const auto parsed = ParseScenario("frames = 1\n", "test", &error);
    ASSERT_NE(parsed, nullptr) << error;
    Scenario scenario;
    ASSERT_TRUE(ResolveScenario(*parsed, {pin}, ".", &scenario, &error)) << error;
    ASSERT_EQ(scenario.initial.size(), 1u);
    EXPECT_EQ(scenario.initial[0].choice, c.choice);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DefaultChoice,
    testing::Values(DefaultChoiceCase{"Index", "No,Yes", "1", 1},
                    DefaultChoiceCase{"IndexAmongNumberNames", "1,2,4,8", "1", 1},
                    DefaultChoiceCase{"IndexZeroAmongNumberNames", "2,1", "0", 0},
                    DefaultChoiceCase{"Name", "No,Yes", "Yes", 1},
                    DefaultChoiceCase{"NeitherIsTheFirst", "No,Yes", "Maybe", 0}),
    [](const testing::TestParamInfo<DefaultChoiceCase>& param) { return param.param.name; });

}  // namespace
}  // namespace modhost
