/*
 * Keeps one process-wide OutputDefaults, created on first use.
 */
#include "core/engine/output_defaults.h"

namespace sound {

OutputDefaults& output_defaults()
{
    static OutputDefaults defaults;
    return defaults;
}

}  // namespace sound
