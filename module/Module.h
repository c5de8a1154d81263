// The "ZR Rukel" memory module: a FIFO queue of float slots that steps on
// each rising edge of Next and shows its front value on Output.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "se_sdk/DataFile.h"
#include "se_sdk/OutputSleep.h"
#include "se_sdk/SEModule_base.h"

// Pin indices of the module's pin table.
enum ModulePin : int32_t {
    PinInput = 0,
    PinNext = 1,
    PinFileName = 2,
    PinClear = 3,
    PinOutput = 4,
    PinQueueLength = 5,
};
inline constexpr int32_t kModulePinCount = 6;
// [guide:file-name-capacity]
// The room the queue gives the host for the File Name text, terminating
// zero included: what it has always given, so a longer name is cut as it
// always was.
inline constexpr int32_t kFileNameCapacity = 300;
// [guide:end]

class Module : public SEModule_base {
public:
    explicit Module(HostCallback host);
    ~Module() override;

    void OnPinChange(SEPin* pin) override;
    void Open() override;
    void Close() override;
    // The data file written now, as at close (RequestSaveData).
    bool SaveData() override;
    bool GetModuleDescription(ModuleDescription* desc) override;
    bool GetPinDescription(int32_t index, PinDescription* desc) override;

    // Block routines.
    void ProcessStreaming(int32_t bufferOffset, int32_t sampleFrames);
    void ProcessStatic(int32_t bufferOffset, int32_t sampleFrames);

    // Queue engine.
    void StepQueue(float value);
    void ResizeSlots();
    void ClearSlots();

    // Data file. SaveFile is true when the file holds the queue, or there
    // is nothing to keep in one (no queue yet, no File Name).
    bool SaveFile();
    void LoadFile();

    float* m_input;
    float* m_next;
    float m_prev_next;
    float* m_output;
    float m_output_value;
    float m_length_param;
    int32_t m_length;
    int32_t m_prev_length;
    int32_t m_clear;
    intptr_t m_file_name_pin;
    float* m_slots;
    int32_t m_write;
    int32_t m_read;
    se::OutputSleep m_sleep;  // the Output status and the sleep countdown
    char m_file_name[kFileNameCapacity];  // the File Name pin's text, as the host copied it

    // ---- Data file state (module/ModuleDataFile.cpp) ----
    // The text of the last load is kept until the first Queue Length change
    // after it, so that a growing queue can take the values that the shorter
    // length had no room for.
    void ForgetKeptLoad();                     // a step or clear happened; frees nothing
    void ReapplyKeptLoad(int32_t old_length);  // after a Queue Length resize

    // [guide:data-file-member]
    // The file every load, save and delete goes to, named by the File Name
    // pin's text at each of its changes.
    se::DataFile m_data_file;
    // [guide:end]
    // The text of the last load, applied again while m_kept_load_valid.
    std::string m_kept_text;
    bool m_kept_load_valid = false;

private:
    // Reports the data file's last failure: `format` takes the file's name,
    // then the reason, eg: "could not read %s: %s".
    void ReportFileFailure(const char* format);
    // Reads the write index and the slot values from a loaded text.
    void ApplyLoadedText(std::string_view text);
    // Releases the kept text.
    void DropKeptLoad();
};
