// A module's pins as a table: one row per pin, in index order, and the
// answer to the host's pin-description request taken from it.
//
//     static constexpr se::PinRow<Gain> kPins[] = {
//         {se::Variable<&Gain::m_input>, DirectionInput, DatatypeAudio, "Input", "0"},
//         ...
//     };
//     bool GetPinDescription(int32_t index, PinDescription* desc) override {
//         return se::DescribePin(kPins, *this, index, desc);
//     }
//
// The table is placed after the members it names: a static member's
// initializer sees only what is declared before it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "se_sdk/se_protocol.h"

namespace se {

template <class Module>
struct PinRow {
    // The instance's variable for the pin, or null: the pin keeps its value
    // in its own storage (see SEPin::Variable).
    void* (*variable)(Module& module);
    int32_t direction;         // PinDirection
    int32_t datatype;          // PinDatatype
    const char* name;          // eg: "Queue Length"
    const char* default_text;  // written as it stands, null too, eg: "2"
    const char* extra_text = nullptr;  // written when not null: choices, a file extension
    int32_t flags = 0;                 // written when not 0: PinFlags
};

namespace detail {
template <class Member>
struct MemberOf;
template <class Module, class Type>
struct MemberOf<Type Module::*> {
    using Class = Module;
};
}  // namespace detail

// The address of `member` in the instance asked: a PinRow's variable.
template <auto member>
void* Variable(typename detail::MemberOf<decltype(member)>::Class& module) {
    return &(module.*member);
}

// Writes row `index` of `table` into `desc` and answers true; answers false
// and writes nothing for an index beyond the table (how Open finds its end).
// The record's last word, and an extra text or flags the row does not give,
// stay as the host left them.
template <class Module, size_t count>
bool DescribePin(const PinRow<Module> (&table)[count], Module& module, int32_t index,
                 PinDescription* desc) {
    if (index < 0 || static_cast<size_t>(index) >= count) return false;
    const PinRow<Module>& row = table[index];
    desc->variable = row.variable != nullptr ? row.variable(module) : nullptr;
    desc->direction = row.direction;
    desc->datatype = row.datatype;
    desc->name = row.name;
    desc->default_text = row.default_text;
    if (row.extra_text != nullptr) desc->extra_text = row.extra_text;
    if (row.flags != 0) desc->flags = row.flags;
    return true;
}

}  // namespace se
