/*
 * Gives SampleFolderSource its behaviour: it keeps a folder and a theory flag and passes both to
 * load_sample_dir.
 */
#include "core/sound/note_source.h"

#include "core/sound/sample_loading.h"

#include <utility>

namespace sound {

SampleFolderSource::SampleFolderSource(std::string dir, bool use_theory)
    : dir_(std::move(dir)), use_theory_(use_theory)
{
}

SampleMap SampleFolderSource::load(int target_fs, LoadControl& control)
{
    return load_sample_dir(dir_, target_fs, use_theory_, &control);
}

}  // namespace sound
