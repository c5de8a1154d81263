// Gain: Output is Input times the Level parameter. The smallest complete
// module of the kit, and the template a new module starts from: its
// descriptions, a block routine for streaming and one for static input, and
// the status of its output with the request to sleep.
#include <cstdint>

#include "se_sdk/OutputSleep.h"
#include "se_sdk/PinTable.h"
#include "se_sdk/SEModule_base.h"
#include "se_sdk/SEModule_main.h"

namespace {

enum GainPin : int32_t { PinInput = 0, PinOutput = 1, PinLevel = 2 };

constexpr char kAbout[] =
    "Scales a signal\n"
    "\tInput: the signal\n"
    "\tOutput: Input times Level\n"
    "\tLevel parameter: the factor, 1 leaves the signal as it is\n";

}  // namespace

// [guide:template-class]
class Gain : public SEModule_base {
public:
    explicit Gain(HostCallback host) : SEModule_base(host) {}

    bool GetModuleDescription(ModuleDescription* desc) override {
        desc->name = "Gain";
        desc->unique_id = "se-kit template Gain";
        desc->about = kAbout;
        return true;
    }
// [guide:end]

    // [guide:template-pin-description]
    bool GetPinDescription(int32_t index, PinDescription* desc) override {
        return se::DescribePin(kPins, *this, index, desc);
    }
    // [guide:end]

    // [guide:template-open]
    void Open() override {
        SEModule_base::Open();  // takes the clock, builds the pins
        SetProcess(SE_ROUTINE(Gain::ProcessStreaming));
    }
    // [guide:end]

    // [guide:template-status]
    void OnPinChange(SEPin*) override {
        const bool input_streams = se::AnyStreams(*this, PinInput, PinInput);
        SetProcess(m_sleep.Report(*this, PinOutput, input_streams)
                       ? SE_ROUTINE(Gain::ProcessStatic)
                       : SE_ROUTINE(Gain::ProcessStreaming));
    }
    // [guide:end]

    // [guide:template-process]
    void ProcessStreaming(int32_t bufferOffset, int32_t sampleFrames) {
        if (m_input == nullptr || m_output == nullptr) return;
        const float* input = m_input + bufferOffset;
        float* output = m_output + bufferOffset;
        for (int32_t i = 0; i < sampleFrames; ++i) output[i] = input[i] * m_level;
    }

    // Output is steady: after a block's worth of frames with nothing queued,
    // the host may stop calling until the next event.
    void ProcessStatic(int32_t bufferOffset, int32_t sampleFrames) {
        ProcessStreaming(bufferOffset, sampleFrames);
        m_sleep.CountDown(*this, sampleFrames);
    }
    // [guide:end]

private:
    // [guide:template-pins]
    float* m_input = nullptr;   // the host keeps these pointing at the current blocks
    float* m_output = nullptr;
    float m_level = 1.0f;       // the parameter; its pin stores every change here
    se::OutputSleep m_sleep;    // the Output status and the sleep countdown

    // One row per pin, in index order; after the members it names.
    static constexpr se::PinRow<Gain> kPins[] = {
        {se::Variable<&Gain::m_input>, DirectionInput, DatatypeAudio, "Input", "0"},
        {se::Variable<&Gain::m_output>, DirectionOutput, DatatypeAudio, "Output", nullptr},
        {se::Variable<&Gain::m_level>, DirectionParameter, DatatypeFloat, "Level", "1"},
    };
    // [guide:end]
};

// [guide:template-main]
SE_MODULE_MAIN(Gain)
// [guide:end]
