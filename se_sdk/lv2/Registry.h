// The record of each instance and its adapter, by which the host callback
// finds its adapter from the record it is called with: without a lock,
// since it is called in `run`.
#pragma once

#include "se_sdk/se_protocol.h"

namespace se::lv2 {

class Adapter;

// Records `record` as `adapter`'s; false when no slot could be made.
bool Register(ModuleRecord* record, Adapter* adapter);
void Unregister(Adapter* adapter);
// The adapter of `record`, or null.
Adapter* Find(ModuleRecord* record);

}  // namespace se::lv2
