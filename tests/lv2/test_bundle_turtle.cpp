// What an LV2 host reads of each bundle's Turtle beyond the ports' types:
// a description for LV2 users, the licence, the maintainer and the version
// of the project, a comment on every port and parameter, and the queue's
// presets as lilv loads them for a host.
#include <gtest/gtest.h>
#include <lilv/lilv.h>
#include <lv2/core/lv2.h>
#include <lv2/patch/patch.h>
#include <lv2/presets/presets.h>
#include <lv2/urid/urid.h>

#include <map>
#include <ostream>
#include <string>

#include "LilvHost.h"

namespace {

constexpr char kLicense[] = "https://spdx.org/licenses/MIT";  // LICENSE
constexpr char kComment[] = "http://www.w3.org/2000/01/rdf-schema#comment";

// A node lilv made, freed with its owner.
struct Node {
    // A null node is accepted, because lilv_node_free does nothing on null. A lookup that finds
    // nothing can therefore be wrapped directly and tested afterwards through Text.
    LilvNode* node;
    explicit Node(LilvNode* made) : node(made) {}
    ~Node() { lilv_node_free(node); }
    // A copy would hold the same pointer and free it a second time, so copying is ruled out.
    Node(const Node&) = delete;
    Node& operator=(const Node&) = delete;
};

// Null reads as an empty string, so a missing node and an empty literal both fail the same empty()
// checks. It copies the text and takes no ownership, so it suits nodes borrowed from a collection
// as well as those held by a Node.
std::string Text(const LilvNode* node) { return node != nullptr ? lilv_node_as_string(node) : ""; }

struct BundleCase {
    const char* name;
    const char* dir;
};

// googletest finds this by argument-dependent lookup and prints the case by name rather than as
// raw bytes.
void PrintTo(const BundleCase& bundle, std::ostream* out) { *out << bundle.name; }

class BundleTurtle : public ::testing::TestWithParam<BundleCase> {};

TEST_P(BundleTurtle, DescribesThePluginItsPortsAndParametersForLv2Users) {
    // Declared before any Node, so it is destroyed after them: nodes belong to a world and must be
    // freed while that world still exists.
    const lv2test::Bundle bundle(GetParam().dir);
    const LilvPlugin* plugin = bundle.Plugin();
    ASSERT_NE(plugin, nullptr);
    LilvWorld* world = bundle.World();
    auto uri = [world](const char* text) { return lilv_new_uri(world, text); };
    const Node comment(uri(kComment));

    // The collection belongs to the caller, but its first node is only borrowed from it. The text
    // is copied into a string before the collection is freed.
    LilvNodes* descriptions = lilv_plugin_get_value(plugin, comment.node);
    const std::string description = descriptions != nullptr ? Text(lilv_nodes_get_first(descriptions)) : "";
    lilv_nodes_free(descriptions);
    EXPECT_FALSE(description.empty());
    EXPECT_EQ(description.find('\t'), std::string::npos) << description;
    // A long Turtle literal keeps the indentation of its source lines. A single line break passes,
    // but a continuation line indented by two spaces or a tab fails.
    EXPECT_EQ(description.find("  "), std::string::npos) << description;

    const Node license_uri(uri("http://usefulinc.com/ns/doap#license"));
    LilvNodes* licenses = lilv_plugin_get_value(plugin, license_uri.node);
    EXPECT_EQ(licenses != nullptr ? Text(lilv_nodes_get_first(licenses)) : "", kLicense);
    lilv_nodes_free(licenses);
    // Unlike the borrowed nodes above, this one is new and owned by the caller, so a Node holds
    // it.
    const Node author(lilv_plugin_get_author_name(plugin));
    EXPECT_FALSE(Text(author.node).empty()) << "no doap:maintainer with a foaf:name";

    // The two numbers come from the build, so a bundle whose Turtle was generated for another
    // minor or micro version fails here.
    const std::pair<const char*, int> versions[] = {{LV2_CORE__minorVersion, SE_VERSION_MINOR},
                                                    {LV2_CORE__microVersion, SE_VERSION_MICRO}};
    for (const auto& [property, expected] : versions) {
        const Node predicate(uri(property));
        LilvNodes* values = lilv_plugin_get_value(plugin, predicate.node);
        const LilvNode* value = values != nullptr ? lilv_nodes_get_first(values) : nullptr;
        // The order matters: null is ruled out first, then the type, and only then is the number
        // read. A version written as a quoted string is not an integer node and fails even if its
        // digits match.
        EXPECT_TRUE(value != nullptr && lilv_node_is_int(value) && lilv_node_as_int(value) == expected)
            << property << " " << Text(value);
        lilv_nodes_free(values);
    }

    for (uint32_t index = 0; index < lilv_plugin_get_num_ports(plugin); ++index) {
        // The port and its symbol are borrowed from the plugin and must not be freed, while the
        // comment from lilv_port_get is a new node.
        const LilvPort* port = lilv_plugin_get_port_by_index(plugin, index);
        const Node port_comment(lilv_port_get(plugin, port, comment.node));
        EXPECT_FALSE(Text(port_comment.node).empty())
            << "port " << Text(lilv_port_get_symbol(plugin, port)) << " has no comment";
    }
    const Node writable(uri(LV2_PATCH__writable));
    LilvNodes* parameters = lilv_plugin_get_value(plugin, writable.node);
    // A plugin that declares no writable parameters passes, as the loop then has nothing to visit.
    LILV_FOREACH (nodes, it, parameters) {
        const LilvNode* parameter = lilv_nodes_get(parameters, it);
        // The null object is a wildcard: the call returns a new node for whatever comment the
        // parameter has.
        const Node parameter_comment(lilv_world_get(world, parameter, comment.node, nullptr));
        EXPECT_FALSE(Text(parameter_comment.node).empty()) << Text(parameter) << " has no comment";
    }
    lilv_nodes_free(parameters);
}

// The generator ends each test name with the bundle's name, such as Module, instead of an index.
// googletest needs these names to be unique and free of spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(Bundles, BundleTurtle,
                         ::testing::Values(BundleCase{"Module", MODULE_BUNDLE}, BundleCase{"Gain", GAIN_BUNDLE},
                                           BundleCase{"Steps", STEPS_BUNDLE}),
                         [](const ::testing::TestParamInfo<BundleCase>& test) { return test.param.name; });

// The queue's presets as a host loads them: one Queue Length each.
TEST(BundleTurtle, QueuePresetsSetTheQueueLength) {
    const lv2test::Bundle bundle(MODULE_BUNDLE);
    ASSERT_NE(bundle.Plugin(), nullptr);
    LilvWorld* world = bundle.World();
    lv2test::UridMap map;
    const Node preset_class(lilv_new_uri(world, LV2_PRESETS__Preset));
    const Node label(lilv_new_uri(world, "http://www.w3.org/2000/01/rdf-schema#label"));
    // This finds the resources of the preset class that are related to the plugin. The manifest
    // usually gives little more than their existence, so each is loaded before it is read.
    LilvNodes* presets = lilv_plugin_get_related(bundle.Plugin(), preset_class.node);
    std::map<std::string, float> lengths;
    LILV_FOREACH (nodes, it, presets) {
        const LilvNode* preset = lilv_nodes_get(presets, it);
        // Loads the files the preset refers to through rdfs:seeAlso. It has to come before the
        // label and the state are read, since both may be stated only there.
        lilv_world_load_resource(world, preset);
        const Node name(lilv_world_get(world, preset, label.node, nullptr));
        LilvState* state = lilv_state_new_from_world(world, map.Feature(), preset);
        ASSERT_NE(state, nullptr) << Text(preset);
        // The presets set ports only; a stored property would be state beyond the queue's length.
        EXPECT_EQ(lilv_state_get_num_properties(state), 0u);
        // The lambda captures nothing, so it converts to the C callback lilv expects, and the
        // float to fill travels through the data pointer. Indexing the map creates the entry as 0
        // first, so a preset that never sets queue_length shows up as 0 and fails the comparison
        // below.
        lilv_state_emit_port_values(
            state,
            [](const char* symbol, void* data, const void* value, uint32_t size, uint32_t) {
                if (std::string(symbol) == "queue_length" && size == sizeof(float)) {
                    *static_cast<float*>(data) = *static_cast<const float*>(value);
                }
            },
            &lengths[Text(name.node)]);
        lilv_state_free(state);
    }
    lilv_nodes_free(presets);
    const std::map<std::string, float> expected = {
        {"Sample and hold: 1 slot", 1.0f}, {"Shift register: 8 slots", 8.0f}, {"Shift register: 32 slots", 32.0f}};
    // Comparing whole maps also catches a missing, extra or renamed preset, while the order in
    // which lilv lists them does not matter.
    EXPECT_EQ(lengths, expected);
}

}  // namespace
