// Steps: a step sequencer whose steps are audio inputs. Each rising edge of
// Clock moves to the next step; Output plays the current step's input,
// either following it frame by frame or holding the value it had when the
// step began. The host's pin count decides how many steps there are: the
// last pin, Step, repeats.
#include <cstdint>

#include "se_sdk/OutputSleep.h"
#include "se_sdk/PinTable.h"
#include "se_sdk/SEModule_base.h"
#include "se_sdk/SEModule_main.h"

namespace {

// [guide:steps-pin-indices]
enum StepsPin : int32_t {
    PinClock = 0,
    PinOrder = 1,
    PinHold = 2,
    PinThreshold = 3,
    PinOutput = 4,
    PinFirstStep = 5,  // Step; the pins the host counts beyond it repeat it
};
// [guide:end]

enum Order : int16_t { Forward = 0, Backward = 1, PingPong = 2 };

constexpr char kAbout[] =
    "Steps: a step sequencer whose steps are audio inputs\n"
    "\n"
    "\tClock: each rise above Threshold moves to the next step.\n"
    "\tOrder parameter: Forward, Backward, or Ping-pong (up and down,\n"
    "\t\tthe end steps played once).\n"
    "\tHold parameter: off, Output follows the current step's input;\n"
    "\t\ton, it holds the value the input had when the step began.\n"
    "\tThreshold parameter: the level Clock must rise above.\n"
    "\tOutput: the current step.\n"
    "\tStep: the first step's input. Add pins for more steps.\n"
    "\n"
    "\tA message from the host jumps to the step it names, 1 for the first.\n";

}  // namespace

class Steps : public SEModule_base {
public:
    explicit Steps(HostCallback host) : SEModule_base(host) {}

    bool GetModuleDescription(ModuleDescription* desc) override {
        desc->name = "Steps";
        desc->unique_id = "se-kit examples Steps";
        desc->about = kAbout;
        return true;
    }

    bool GetPinDescription(int32_t index, PinDescription* desc) override {
        return se::DescribePin(kPins, *this, index, desc);
    }

    // [guide:steps-open]
    void Open() override {
        SEModule_base::Open();
        // Known from here on: the host's count decides the steps.
        m_steps = PinCount() > PinFirstStep ? PinCount() - PinFirstStep : 0;
        if (m_step >= m_steps) m_step = 0;
        SetProcess(SE_ROUTINE(Steps::ProcessStreaming));
    }
    // [guide:end]

    // [guide:steps-pin-change]
    void OnPinChange(SEPin* pin) override {
        // Hold switched on holds the current step's value from this frame.
        if (pin->Index() == PinHold && m_hold) m_sample_pending = true;
        ReportOutput();
    }
    // [guide:end]

    // [guide:steps-message]
    void OnMessageEvent(uint32_t, int32_t value, int16_t) override {
        if (value < 1 || value > m_steps) return;
        m_step = value - 1;
        m_sample_pending = true;
        ReportOutput();
    }
    // [guide:end]

    // [guide:steps-process]
    void ProcessStreaming(int32_t bufferOffset, int32_t sampleFrames) {
        if (m_clock == nullptr || m_output == nullptr) return;
        const float* clock = m_clock + bufferOffset;
        float* output = m_output + bufferOffset;
        const float* step = StepInput(m_step);
        for (int32_t i = 0; i < sampleFrames; ++i) {
            const bool high = clock[i] > m_threshold;
            if (high && !m_clock_high) {
                Advance();
                step = StepInput(m_step);
                m_sample_pending = true;
            }
            m_clock_high = high;
            if (step != nullptr && (!m_hold || m_sample_pending)) {
                m_value = step[bufferOffset + i];
                m_sample_pending = false;
            }
            output[i] = m_value;
        }
    }

    void ProcessStatic(int32_t bufferOffset, int32_t sampleFrames) {
        ProcessStreaming(bufferOffset, sampleFrames);
        m_sleep.CountDown(*this, sampleFrames);
    }
    // [guide:end]

private:
    // [guide:steps-status]
    // Output streams while Clock streams, and while it follows a step input
    // that streams; otherwise it changes at most once, at this frame.
    void ReportOutput() {
        const bool input_streams =
            se::AnyStreams(*this, PinClock, PinClock) ||
            (!m_hold && se::AnyStreams(*this, PinFirstStep, PinFirstStep + m_steps - 1));
        SetProcess(m_sleep.Report(*this, PinOutput, input_streams)
                       ? SE_ROUTINE(Steps::ProcessStatic)
                       : SE_ROUTINE(Steps::ProcessStreaming));
    }
    // [guide:end]

    // [guide:steps-repeated-samples]
    // A step pin's sample block, from the address its storage holds.
    const float* StepInput(int32_t step) {
        if (step >= m_steps) return nullptr;
        return *static_cast<float* const*>(Pin(PinFirstStep + step)->Variable());
    }
    // [guide:end]

    void Advance() {
        if (m_steps < 2) return;
        switch (m_order) {
            case Backward:
                m_step = m_step == 0 ? m_steps - 1 : m_step - 1;
                m_rising = false;
                break;
            case PingPong:
                if (m_rising && m_step + 1 == m_steps) m_rising = false;
                else if (!m_rising && m_step == 0) m_rising = true;
                m_step += m_rising ? 1 : -1;
                break;
            default:  // Forward, and any choice index the host may send beyond the list
                m_step = m_step + 1 == m_steps ? 0 : m_step + 1;
                m_rising = true;
                break;
        }
    }

    // Pin variables: the host writes the sample-block addresses, the pins
    // store the parameters' values.
    float* m_clock = nullptr;
    float* m_output = nullptr;
    int16_t m_order = Forward;
    bool m_hold = false;
    float m_threshold = 0.0f;

    int32_t m_steps = 0;            // step pins, from the host's pin count
    int32_t m_step = 0;             // the current step, 0 for the first
    bool m_rising = true;           // Ping-pong's heading
    bool m_clock_high = false;      // Clock was above Threshold at the last frame
    bool m_sample_pending = true;   // the next frame takes the step's value
    float m_value = 0.0f;           // on Output
    se::OutputSleep m_sleep;        // the Output status and the sleep countdown

    // [guide:steps-pins]
    static constexpr se::PinRow<Steps> kPins[] = {
        {se::Variable<&Steps::m_clock>, DirectionInput, DatatypeAudio, "Clock", "0"},
        {se::Variable<&Steps::m_order>, DirectionParameter, DatatypeEnum, "Order", "0",
         "Forward,Backward,Ping-pong"},
        {se::Variable<&Steps::m_hold>, DirectionParameter, DatatypeBool, "Hold", "0"},
        {se::Variable<&Steps::m_threshold>, DirectionParameter, DatatypeFloat, "Threshold", "0"},
        {se::Variable<&Steps::m_output>, DirectionOutput, DatatypeAudio, "Output", nullptr},
        // No variable: each step pin keeps its sample block's address in its
        // own storage, this one and every repeat alike.
        {nullptr, DirectionInput, DatatypeAudio, "Step", "0", nullptr, FlagRepeating},
    };
    // [guide:end]
};

SE_MODULE_MAIN(Steps)
