// What the host learns of the module: its description and its pin table.
#include "module/Module.h"

#include "ProjectVersion.h"
#include "se_sdk/PinTable.h"

namespace {

constexpr char kName[] = "ZR Rukel";
constexpr char kUniqueId[] = "vextrom ZRRukel";
// Adjacent literals join at compile time, so ZR_RUKEL_VERSION must itself expand to a string
// literal; a number there would not compile.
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

// Row order is the pin numbering: a row's position must equal its ModulePin value, since
// OnPinChange switches on those indices. Queue Length, for example, is row 5 and PinQueueLength is
// 5; swapping two rows would send a change to the wrong case. The defaults agree with the
// constructor: "2" matches m_length_param and m_length, and "0" for Clear stays below the m_clear
// > 0 test that deletes the file.
constexpr se::PinRow<Module> kPins[kModulePinCount] = {
    {se::Variable<&Module::m_input>, DirectionInput, DatatypeAudio, "Input", "0", nullptr,
     FlagAudioInput},
    {se::Variable<&Module::m_next>, DirectionInput, DatatypeAudio, "Next", "0", nullptr,
     FlagAudioInput},
    // [guide:file-name-row]
    {se::Variable<&Module::m_file_name_pin>, DirectionInput, DatatypeText, "File Name",
     "RukelData.txt", "txt", FlagFileName},
    // [guide:end]
    {se::Variable<&Module::m_clear>, DirectionInput, DatatypeEnum, "Clear", "0", "No,Yes"},
    {se::Variable<&Module::m_output>, DirectionOutput, DatatypeAudio, "Output", nullptr},
    {se::Variable<&Module::m_length_param>, DirectionParameter, DatatypeFloat, "Queue Length",
     "2"},
};

}  // namespace

// The texts have static storage, so they outlive every module instance and nobody frees them.
// `desc` must not be null.
bool Module::GetModuleDescription(ModuleDescription* desc) {
    desc->name = kName;
    desc->unique_id = kUniqueId;
    desc->about = kAbout;
    return true;
}

// One constant table serves all instances; `*this` supplies the object whose members the rows'
// member pointers select.
bool Module::GetPinDescription(int32_t index, PinDescription* desc) {
    return se::DescribePin(kPins, *this, index, desc);
}
