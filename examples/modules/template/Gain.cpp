// Gain: Output is Input times the Gain parameter. The smallest complete
// module of the kit, and the template a new module starts from: its
// descriptions, a block routine for streaming and one for static input, and
// the status of its output with the request to sleep.
#include <cstdint>

#include "se_sdk/SEModule_base.h"
#include "se_sdk/SEModule_main.h"

namespace {

enum GainPin : int32_t { PinInput = 0, PinOutput = 1, PinGain = 2 };

constexpr char kAbout[] =
    "Gain\n"
    "\tInput: the signal\n"
    "\tOutput: Input times Gain\n"
    "\tGain parameter: the factor, 1 leaves the signal as it is\n";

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

    bool GetPinDescription(int32_t index, PinDescription* desc) override {
        switch (index) {
            case PinInput:
                desc->variable = &m_input;
                desc->direction = DirectionInput;
                desc->datatype = DatatypeAudio;
                desc->name = "Input";
                desc->default_text = "0";
                return true;
            case PinOutput:
                desc->variable = &m_output;
                desc->direction = DirectionOutput;
                desc->datatype = DatatypeAudio;
                desc->name = "Output";
                return true;
            case PinGain:
                desc->variable = &m_gain;
                desc->direction = DirectionParameter;
                desc->datatype = DatatypeFloat;
                desc->name = "Gain";
                desc->default_text = "1";
                return true;
            default:
                return false;
        }
    }

    // [guide:template-open]
    void Open() override {
        SEModule_base::Open();  // takes the clock, builds the pins
        SetProcess(SE_ROUTINE(Gain::ProcessStreaming));
    }
    // [guide:end]

    // [guide:template-status]
    void OnPinChange(SEPin*) override {
        // No Output pin, no status; Input, whose index is lower, exists whenever Output does.
        if (PinCount() <= PinOutput) return;
        const bool streaming = Pin(PinInput)->m_status == StatusStreaming;
        Pin(PinOutput)->SendStatus(SampleClock(), streaming ? StatusStreaming : StatusStatic);
        if (streaming) {
            SetProcess(SE_ROUTINE(Gain::ProcessStreaming));
        } else {
            m_sleep_countdown = BlockSize();
            SetProcess(SE_ROUTINE(Gain::ProcessStatic));
        }
    }
    // [guide:end]

    // [guide:template-process]
    void ProcessStreaming(int32_t bufferOffset, int32_t sampleFrames) {
        if (m_input == nullptr || m_output == nullptr) return;
        const float* input = m_input + bufferOffset;
        float* output = m_output + bufferOffset;
        for (int32_t i = 0; i < sampleFrames; ++i) output[i] = input[i] * m_gain;
    }

    // Output is steady: after a block's worth of frames with nothing queued,
    // the host may stop calling until the next event.
    void ProcessStatic(int32_t bufferOffset, int32_t sampleFrames) {
        ProcessStreaming(bufferOffset, sampleFrames);
        m_sleep_countdown -= sampleFrames;
        if (m_sleep_countdown <= 0 && IsIdle()) CallHost(HostSleep);
    }
    // [guide:end]

private:
    float* m_input = nullptr;   // the host keeps these pointing at the current blocks
    float* m_output = nullptr;
    float m_gain = 1.0f;        // the parameter; its pin stores every change here
    int32_t m_sleep_countdown = 0;
};

// [guide:template-main]
SE_MODULE_MAIN(Gain)
// [guide:end]
