// What the host learns of the module: its description and its pin table.
#include "module/Module.h"

#include "ProjectVersion.h"

namespace {

constexpr char kName[] = "ZR Rukel";
constexpr char kUniqueId[] = "vextrom ZRRukel";
constexpr char kAbout[] =
    "ZR Rukel memory module V" ZR_RUKEL_VERSION "\n"
    "Copyright (c) 2026 the ZR Rukel memory module authors\n"
    "Questions and reports: the project's issue tracker\n"
    "\n"
    "Summary:A block of memory slots organized as a fixed-length FIFO queue.\n"
    "\tOnce the queue is full, values move through in lock-step. When a value\n"
    "\tis added at the back, one comes off of the front.\n"
    "\n"
    "\tInput: Value to be stored\n"
    "\n"
    "\tNext: Moves all values forward one step in the queue, discarding the frontmost\n"
    "\t\tvalue, and writes the Input value to the back end of the  queue.\n"
    "\n"
    "\tFile Name: Should be used to give the module's data file\n"
    "\t\ta unique name.\n"
    "\n"
    "\tClear: Deletes the saved file and resets all slots to 0.\n"
    "\n"
    "\tOutput: Provides the value currently at the front of the queue.\n"
    "\n"
    "\tQueue Length parameter: Sets the length of the queue.\n";

constexpr int32_t kFlagTextFile = 0x10;    // File Name: the host offers a file chooser
constexpr int32_t kFlagAudioInput = 0x200;  // Input and Next

}  // namespace

bool Module::GetModuleDescription(ModuleDescription* desc) {
    desc->name = kName;
    desc->unique_id = kUniqueId;
    desc->about = kAbout;
    return true;
}

bool Module::GetPinDescription(int32_t index, PinDescription* desc) {
    switch (index) {
        case PinInput:
            desc->variable = &m_input;
            desc->direction = DirectionInput;
            desc->datatype = DatatypeAudio;
            desc->name = "Input";
            desc->default_text = "0";
            desc->flags = kFlagAudioInput;
            return true;
        case PinNext:
            desc->variable = &m_next;
            desc->direction = DirectionInput;
            desc->datatype = DatatypeAudio;
            desc->name = "Next";
            desc->default_text = "0";
            desc->flags = kFlagAudioInput;
            return true;
        case PinFileName:
            desc->variable = &m_file_name_pin;
            desc->direction = DirectionInput;
            desc->datatype = DatatypeText;
            desc->name = "File Name";
            desc->default_text = "RukelData.txt";
            desc->extra_text = "txt";
            desc->flags = kFlagTextFile;
            return true;
        case PinClear:
            desc->variable = &m_clear;
            desc->direction = DirectionInput;
            desc->datatype = DatatypeEnum;
            desc->name = "Clear";
            desc->default_text = "0";
            desc->extra_text = "No,Yes";
            return true;
        case PinOutput:
            desc->variable = &m_output;
            desc->direction = DirectionOutput;
            desc->datatype = DatatypeAudio;
            desc->name = "Output";
            desc->default_text = nullptr;
            return true;
        case PinQueueLength:
            desc->variable = &m_length_param;
            desc->direction = DirectionParameter;
            desc->datatype = DatatypeFloat;
            desc->name = "Queue Length";
            desc->default_text = "2";
            return true;
        default:
            return false;
    }
}
