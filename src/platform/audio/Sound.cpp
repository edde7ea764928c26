/*
 * Decodes sound files into interleaved 16-bit samples through the sound file library, and writes
 * samples out as a 16-bit PCM WAV image built in memory. readSoundFile bounds the frame count
 * before allocating, and trims the result to the frames actually read. writeWavFile hands the
 * whole image to one atomic file write. FileSoundLoader reads on a global queue, posts each result
 * back to the loop, and tracks the reads in a group that its destructor waits on.
 */
#include "platform/audio/Sound.h"

#include <algorithm>
#include <string>
#include <utility>

#include "platform/audio/SoundFileLibrary.h"
#include "platform/foundation/FileSystem.h"

namespace platform::audio {

namespace {

Error audioError(long code, std::string message) {
    return Error{kErrorDomain, code, std::move(message)};
}

// Appends the low size bytes of value, lowest first: 0x12345678 with size 2 appends 0x78, then
// 0x56.
void putLittleEndian(std::string& out, std::uint32_t value, int size) {
    for (int i = 0; i < size; ++i) {
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
    }
}

}  // namespace

Result<std::shared_ptr<const Sound>> readSoundFile(const std::filesystem::path& path) {
    const auto& library = SoundFileLibrary::shared();
    if (!library) {
        return audioError(1, "cannot read " + path.string() + ": " + library.error().message);
    }
    const SoundFileLibrary& sndfile = *library;
    SF_INFO info{};
    SNDFILE* file = sndfile.open(path.c_str(), SFM_READ, &info);
    if (file == nullptr) {
        // sf_strerror with a null file gives the error of the last failed open.
        return audioError(1, "cannot read " + path.string() + ": " + sndfile.strerror(nullptr));
    }
    auto sound = std::make_shared<Sound>();
    sound->sampleRate = info.samplerate;
    sound->channels = info.channels;
    // Checked before sizing the buffer. kMaxFrames is ten minutes at 48 kHz, 28,800,000 frames,
    // and more than eight channels is refused.
    if (info.frames <= 0 || info.samplerate <= 0 || info.channels <= 0 || info.channels > 8 ||
        static_cast<std::size_t>(info.frames) > kMaxFrames) {
        sndfile.close(file);
        return audioError(2, "no usable duration in " + path.string());
    }
    sound->samples.resize(static_cast<std::size_t>(info.frames) *
                          static_cast<std::size_t>(info.channels));
    // The library converts whatever the file stores into 16-bit frames.
    const sf_count_t read = sndfile.readShortFrames(file, sound->samples.data(), info.frames);
    sndfile.close(file);
    // A short read keeps only the whole frames read. A negative count counts as none and leaves an
    // empty sound.
    sound->samples.resize(static_cast<std::size_t>(std::max<sf_count_t>(read, 0)) *
                          static_cast<std::size_t>(info.channels));
    return std::shared_ptr<const Sound>(std::move(sound));
}

Result<void> writeWavFile(const std::filesystem::path& path, const Sound& sound) {
    if (sound.channels <= 0 || sound.sampleRate <= 0) {
        return audioError(3, "a sound without channels or rate");
    }
    // Two bytes per sample; the header's size fields are 32 bits wide.
    const auto dataSize = static_cast<std::uint32_t>(sound.samples.size() * 2);
    const auto channels = static_cast<std::uint32_t>(sound.channels);
    const auto rate = static_cast<std::uint32_t>(sound.sampleRate);
    std::string out;
    out.reserve(44 + dataSize);
    out += "RIFF";
    // The RIFF size counts everything after its own eight bytes, 36 header bytes plus the data:
    // 1000 samples give 2000 + 36 = 2036.
    putLittleEndian(out, 36 + dataSize, 4);
    out += "WAVEfmt ";
    putLittleEndian(out, 16, 4);
    putLittleEndian(out, 1, 2);  // PCM
    putLittleEndian(out, channels, 2);
    putLittleEndian(out, rate, 4);
    // Byte rate, then block align: 44100 Hz stereo gives 176400 bytes per second and 4 bytes per
    // frame.
    putLittleEndian(out, rate * channels * 2, 4);
    putLittleEndian(out, channels * 2, 2);
    putLittleEndian(out, 16, 2);
    out += "data";
    putLittleEndian(out, dataSize, 4);
    // Each sample's two's-complement bit pattern, low byte first.
    for (const std::int16_t sample : sound.samples) {
        putLittleEndian(out, static_cast<std::uint16_t>(sample), 2);
    }
    return fs::writeFileAtomically(path, out);
}

FileSoundLoader::~FileSoundLoader() {
    // Blocks until every read under way has posted its result, so none posts after the loader is
    // gone.
    reads_.wait();
}

void FileSoundLoader::load(const std::filesystem::path& path, Completion completion) {
    RunLoop* const loop = &loop_;
    // The task holds only the loop pointer, the path and the completion; the file is read off the
    // caller's thread, and the completion runs on the loop.
    reads_.async(
        DispatchQueue::global(), [loop, path, completion = std::move(completion)]() mutable {
            auto result = readSoundFile(path);
            loop->post([completion = std::move(completion), result = std::move(result)]() mutable {
                completion(std::move(result));
            });
        });
}

}  // namespace platform::audio
