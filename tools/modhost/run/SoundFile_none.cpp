// Sound files in a build without libsndfile (mingw has none): every
// operation fails with the reason.
#include "SoundFile.h"

namespace modhost {

namespace {
constexpr const char* kNoLibrary = "this build of modhost has no libsndfile";
}  // namespace

bool SoundFilesAvailable() { return false; }

bool ReadSoundFile(const std::string&, SoundFileContents*, std::string* error) {
    *error = kNoLibrary;
    return false;
}

std::unique_ptr<SoundFileWriter> CreateWavFile(const std::string&, int, int, std::string* error) {
    *error = kNoLibrary;
    return nullptr;
}

}  // namespace modhost
