// opts:options: the host's nominal or maximum block length, read at
// instantiate and whenever the host sets it again.
#include <lv2/options/options.h>

#include "se_sdk/lv2/Adapter.h"

namespace se::lv2 {

void Adapter::ReadOptions(const LV2_Options_Option* options, int32_t* nominal,
                          int32_t* maximum) const {
    for (; options != nullptr && options->key != 0; ++options) {
        if (options->type != m_urids.atom_int || options->size != sizeof(int32_t)) continue;
        const int32_t value = *static_cast<const int32_t*>(options->value);
        if (value <= 0) continue;
        if (options->key == m_urids.nominal_block) *nominal = value;
        if (options->key == m_urids.max_block) *maximum = value;
    }
}

uint32_t Adapter::SetOptions(const LV2_Options_Option* options) {
    if (m_map == nullptr) return LV2_OPTIONS_ERR_UNKNOWN;
    int32_t nominal = 0;
    int32_t maximum = 0;
    ReadOptions(options, &nominal, &maximum);
    // The blocks keep their size; longer runs are cut to it.
    const int32_t block_length = nominal > 0 ? nominal : maximum;
    if (block_length > 0) Request(m_record, RequestSetBlockSize, 0, block_length);
    return LV2_OPTIONS_SUCCESS;
}

}  // namespace se::lv2
