// Instantiate: the features read, the module created and registered, its
// pins read into the layout, the routes and parameters made, the order of
// the first pin changes fixed, and the module opened.
#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/log/log.h>
#include <lv2/options/options.h>
#include <lv2/parameters/parameters.h>
#include <lv2/patch/patch.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <optional>
#include <string>

#include "se_sdk/lv2/Adapter.h"
#include "se_sdk/lv2/Registry.h"

// The host's pin count, fixed when the bundle is built (0: the descriptions).
#ifndef SE_LV2_PIN_COUNT
#define SE_LV2_PIN_COUNT 0
#endif
// The ranges of the float pins' controls, as the bundle's Turtle declares
// them: se_add_module's LV2_RANGES, each a string followed by a comma.
#ifndef SE_LV2_RANGES
#define SE_LV2_RANGES
#endif

namespace se::lv2 {

namespace {

// More descriptions than any module has, so that a module that never
// refuses an index cannot keep the adapter reading.
constexpr int32_t kMaxPinDescriptions = 1024;

std::string TextOf(const char* text) { return text != nullptr ? std::string(text) : std::string(); }

std::optional<std::string> OptionalText(const char* text) {
    return text != nullptr ? std::optional<std::string>(text) : std::nullopt;
}

Ranges BuiltRanges() {
    constexpr const char* kRanges[] = {SE_LV2_RANGES nullptr};
    Ranges ranges;
    // The bundle's generator refused the build for a range that is not one.
    for (const char* const* range = kRanges; *range != nullptr; ++range) AddRange(*range, &ranges);
    return ranges;
}

}  // namespace

LV2_Handle Adapter::Instantiate(double rate, const LV2_Feature* const* features) {
    auto* adapter = new (std::nothrow) Adapter;
    if (adapter == nullptr) return nullptr;
    if (!adapter->Open(rate, features)) {
        delete adapter;
        return nullptr;
    }
    return adapter;
}

bool Adapter::Open(double rate, const LV2_Feature* const* features) {
    const ReportLog::NotRealTime instantiating(m_reports);
    const int32_t block_length = ReadFeatures(features);
    if (!CreateModule()) return false;
    const Described described = ReadPins();
    m_layout = MakeLayout(described.pins, SE_LV2_PIN_COUNT, BuiltRanges());
    MakeRoutes(described.variables);
    MakeParameters();
    MakeStartOrder(described.pins);
    StartModule(rate, block_length);
    return true;
}

int32_t Adapter::ReadFeatures(const LV2_Feature* const* features) {
    m_map = static_cast<const LV2_URID_Map*>(FeatureData(features, LV2_URID__map));
    m_make_path = static_cast<const LV2_State_Make_Path*>(FeatureData(features, LV2_STATE__makePath));
    m_reports.Open(static_cast<const LV2_Log_Log*>(FeatureData(features, LV2_LOG__log)), m_map);
    int32_t nominal = 0;
    int32_t maximum = 0;
    if (m_map != nullptr) {
        auto map = [this](const char* uri) { return m_map->map(m_map->handle, uri); };
        m_urids = Urids{map(LV2_ATOM__Path),         map(LV2_ATOM__String),
                        map(LV2_ATOM__URID),         map(LV2_ATOM__Int),
                        map(LV2_ATOM__Object),       map(LV2_ATOM__Blank),
                        map(LV2_ATOM__Sequence),     map(LV2_PATCH__Set),
                        map(LV2_PATCH__Get),         map(LV2_PATCH__property),
                        map(LV2_PATCH__value),       map(LV2_BUF_SIZE__maxBlockLength),
                        map(LV2_BUF_SIZE__nominalBlockLength), map(LV2_PARAMETERS__sampleRate)};
        lv2_atom_forge_init(&m_forge, const_cast<LV2_URID_Map*>(m_map));
        ReadOptions(static_cast<const LV2_Options_Option*>(FeatureData(features, LV2_OPTIONS__options)),
                    &nominal, &maximum);
    }
    const int32_t block_length = nominal > 0 ? nominal : maximum > 0 ? maximum : kDefaultBlockLength;
    m_capacity = static_cast<uint32_t>(std::max(block_length, maximum));
    return block_length;
}

bool Adapter::CreateModule() {
    m_record = SeLv2ModuleMain(&HostEntry);
    if (m_record == nullptr) return false;
    if (!Register(m_record, this)) {
        Request(m_record, RequestClose);
        m_record = nullptr;
        return false;
    }
    // Reports only where they are heard: a module told nothing makes none.
    if (m_reports.Offered()) Request(m_record, RequestHostFeatures, 0, HostFeatureReports);
    return true;
}

// host/ reads the descriptions too (HostedInstance.cpp), for the bundle's
// generator among others; the kit never uses host/, and host/ shares only
// the protocol header with the kit, so that each reading is checked by the
// other: the Turtle written from host/'s, the ports run from this one.
Adapter::Described Adapter::ReadPins() const {
    Described described;
    for (int32_t index = 0; index < kMaxPinDescriptions; ++index) {
        PinDescription pin;
        std::memset(&pin, 0, sizeof pin);
        if (Request(m_record, RequestPinDescription, index, 0, &pin) != 1) break;
        described.variables.push_back(pin.datatype == DatatypeAudio ? pin.variable : nullptr);
        described.pins.push_back(PinFacts{index, pin.direction, pin.datatype, TextOf(pin.name),
                                          OptionalText(pin.default_text), OptionalText(pin.extra_text),
                                          pin.flags});
    }
    return described;
}

// Pins get their first values as a host of the kit gives them: the
// parameters first, then the inputs, each in pin order, so that a file
// named by an input is read into the parameters' state.
void Adapter::MakeStartOrder(const std::vector<PinFacts>& described) {
    for (int32_t pass = 0; pass < 2; ++pass) {
        for (int32_t pin = 0; pin < m_layout.pin_count; ++pin) {
            const bool parameter = pin < static_cast<int32_t>(described.size()) &&
                                   described[static_cast<size_t>(pin)].direction == DirectionParameter;
            if (parameter != (pass == 0)) continue;
            for (size_t port = 0; port < m_layout.ports.size(); ++port) {
                const PortKind kind = m_layout.ports[port].kind;
                if (m_layout.ports[port].pin == pin && kind != PortKind::AudioIn &&
                    kind != PortKind::AudioOut)
                    m_start_order.push_back(static_cast<int32_t>(port));
            }
            for (size_t k = 0; k < m_layout.parameters.size(); ++k) {
                if (m_layout.parameters[k].pin == pin) m_start_order.push_back(~static_cast<int32_t>(k));
            }
        }
    }
}

void Adapter::StartModule(double rate, int32_t block_length) {
    Request(m_record, RequestSetSampleRate, 0, 0, nullptr, static_cast<float>(rate));
    Request(m_record, RequestSetBlockSize, 0, block_length);
    Request(m_record, RequestOpen);
    Request(m_record, RequestResume);
}

Adapter::~Adapter() {
    if (m_record == nullptr) return;
    const ReportLog::NotRealTime cleaning_up(m_reports);
    Request(m_record, RequestClose);  // the module saves what outlives it
    Unregister(this);
}

}  // namespace se::lv2
