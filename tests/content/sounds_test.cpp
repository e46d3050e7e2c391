// Every sound is a well-formed MP3 stream of the right length that carries audible data.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>

#include "content/content_files.h"

namespace content_test {
namespace {

// Walks MP3 files frame by frame, without decoding any sound, to measure their length and tell
// silence from data. scan skips a leading ID3 tag, then asks parseHeader for the frame at the
// current offset and steps on by that frame's length until no whole frame follows. codedBits looks
// into each counted frame for coded data. The parameterized test compares the resulting totals
// with the limits given for each file.
struct FrameHeader {
    bool mpeg1 = true;
    bool mono = true;
    bool crc = false;
    int sampleRate = 0;
    int samples = 0;  // per frame
    int length = 0;   // bytes, header included
};

// Gives nothing when fewer than four bytes remain or when they are not a Layer III header with a
// computable length. scan relies on that to end its loop.
std::optional<FrameHeader> parseHeader(const std::string& s, std::size_t at) {
    if (at + 4 > s.size()) return std::nullopt;
    // The cast matters where char is signed: a 0xFF byte would read as -1 and never match the sync
    // test.
    const auto b = [&](std::size_t i) { return std::uint8_t(s[at + i]); };
    if (b(0) != 0xFF || (b(1) & 0xE0) != 0xE0) return std::nullopt;
    const int version = (b(1) >> 3) & 3;  // 0 = 2.5, 2 = 2, 3 = 1
    const int layer = (b(1) >> 1) & 3;    // 1 = layer III
    const int bitrateIndex = b(2) >> 4;
    const int rateIndex = (b(2) >> 2) & 3;
    // Version 1 and rate index 3 are reserved, and bitrate index 15 is invalid. Index 0 means free
    // format, whose frame length cannot be worked out from the header.
    if (version == 1 || layer != 1 || bitrateIndex == 0 || bitrateIndex == 15 || rateIndex == 3)
        return std::nullopt;
    static const int kbps1[] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};
    static const int kbps2[] = {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160};
    static const int rates[] = {44100, 48000, 32000};
    FrameHeader h;
    h.mpeg1 = version == 3;
    h.crc = (b(1) & 1) == 0;
    h.mono = (b(3) >> 6) == 3;
    // The table holds the MPEG-1 rates; version 2 halves them and 2.5 quarters them, so 44100
    // becomes 22050 or 11025.
    h.sampleRate = rates[rateIndex] / (version == 3 ? 1 : version == 2 ? 2 : 4);
    h.samples = h.mpeg1 ? 1152 : 576;
    const int bitrate = (h.mpeg1 ? kbps1 : kbps2)[bitrateIndex] * 1000;
    const int padding = (b(2) >> 1) & 1;
    // The integer division drops the fraction, and the padding byte makes up for it in some
    // frames. At 128 kbit/s and 44100 Hz, 144 * 128000 / 44100 gives 417, or 418 with padding.
    h.length = (h.mpeg1 ? 144 : 72) * bitrate / h.sampleRate + padding;
    return h;
}

// Reads `count` bits from byte offset `at`, starting `bit` bits in.
unsigned bits(const std::string& s, std::size_t at, int& bit, int count) {
    // Takes the highest bit first and leaves `bit` just past the field, so successive calls read
    // successive fields. With bit = 9 the next bit comes from the second byte, shifted down by 6.
    unsigned v = 0;
    for (int i = 0; i < count; ++i, ++bit) {
        const std::uint8_t byte = std::uint8_t(s[at + bit / 8]);
        v = (v << 1) | ((byte >> (7 - bit % 8)) & 1);
    }
    return v;
}

// Sum of the Huffman-coded bits of a frame's granules: zero for digital silence.
unsigned codedBits(const std::string& s, std::size_t at, const FrameHeader& h) {
    // The side information follows the 4-byte header and, when present, a 2-byte checksum. scan
    // has already made sure that the whole frame is in the string.
    const std::size_t side = at + 4 + (h.crc ? 2 : 0);
    const int channels = h.mono ? 1 : 2;
    int bit = 0;
    // These reads drop their results and serve to move `bit` forward. Each width must be right, or
    // part2_3_length is read from the wrong place.
    bits(s, side, bit, h.mpeg1 ? 9 : 8);                                // main_data_begin
    bits(s, side, bit, h.mpeg1 ? (h.mono ? 5 : 3) : (h.mono ? 1 : 2));  // private bits
    if (h.mpeg1) bits(s, side, bit, 4 * channels);                      // scfsi
    unsigned total = 0;
    for (int granule = 0; granule < (h.mpeg1 ? 2 : 1); ++granule) {
        for (int ch = 0; ch < channels; ++ch) {
            total += bits(s, side, bit, 12);  // part2_3_length
            // Skips the rest of this channel's record, 59 bits in MPEG-1 and 63 otherwise. For
            // MPEG-1 mono the total is 9 + 5 + 4 + 2 * 59 = 136 bits, exactly the 17 bytes of its
            // side information.
            bits(s, side, bit, h.mpeg1 ? 47 : 51);
        }
    }
    return total;
}

struct Stream {
    int frames = 0;
    int framesWithData = 0;
    double seconds = 0;
    bool endsCleanly = false;
};

Stream scan(const std::string& s) {
    std::size_t at = 0;
    // The tag has a 10-byte header whose size field keeps 7 bits in each of four bytes. Size bytes
    // 0, 0, 2, 1 mean 2 * 128 + 1 = 257, so the frames start at 267.
    if (s.compare(0, 3, "ID3") == 0 && s.size() > 10) {
        at = 10 + ((std::size_t(s[6] & 0x7F) << 21) | (std::size_t(s[7] & 0x7F) << 14) |
                   (std::size_t(s[8] & 0x7F) << 7) | std::size_t(s[9] & 0x7F));
    }
    Stream stream;
    while (const auto h = parseHeader(s, at)) {
        // A frame cut off by the end of the file is not counted, and `at` stays in front of it, so
        // endsCleanly comes out false.
        if (at + h->length > s.size()) break;
        ++stream.frames;
        stream.seconds += double(h->samples) / h->sampleRate;
        if (codedBits(s, at, *h) > 0) ++stream.framesWithData;
        at += h->length;
    }
    // Accepts the exact end of the file or a closing 128-byte ID3v1 tag. The length is tested
    // first, which keeps compare from being given an offset past the end.
    stream.endsCleanly = at == s.size() || (at + 128 == s.size() && s.compare(at, 3, "TAG") == 0);
    return stream;
}

struct Sound {
    const char* file;
    double minSeconds;
    double maxSeconds;
};

// GoogleTest finds this by argument-dependent lookup and shows the file name in place of the
// struct's raw bytes.
void PrintTo(const Sound& sound, std::ostream* out) {
    *out << sound.file;
}

class SoundFile : public testing::TestWithParam<Sound> {};

TEST_P(SoundFile, IsAnAudibleMp3OfItsLength) {
    const Sound& want = GetParam();
    const Stream stream = scan(readFile(contentDir() / want.file));
    ASSERT_GE(stream.frames, 3) << "no MP3 frames";
    EXPECT_TRUE(stream.endsCleanly) << "frames do not chain to the end of the file";
    EXPECT_GE(stream.seconds, want.minSeconds);
    EXPECT_LE(stream.seconds, want.maxSeconds);
    // At least half of the frames must hold data, rounded up: 5 frames need 3. Silence at the
    // start or end is therefore tolerated.
    EXPECT_GE(stream.framesWithData * 2, stream.frames) << "mostly silent";
}

INSTANTIATE_TEST_SUITE_P(
    Sounds, SoundFile,
    testing::Values(Sound{"bg.mp3", 20, 35}, Sound{"bee.mp3", 0.3, 3}, Sound{"btn.mp3", 0.05, 0.5},
                    Sound{"btn_levelup.mp3", 0.2, 2}, Sound{"btn_speed_up_apply.mp3", 0.2, 2},
                    Sound{"egg.mp3", 0.1, 2}, Sound{"honey_pass.mp3", 0.1, 1.5},
                    Sound{"jar.mp3", 0.1, 1.5}, Sound{"tap_bee_back.mp3", 0.1, 1.5},
                    Sound{"upgrade.mp3", 0.2, 2}),
    [](const testing::TestParamInfo<Sound>& info) {
        // Test names may hold letters, digits and underscores, so the four characters of ".mp3"
        // are cut off and other characters replaced: "btn_levelup.mp3" becomes btn_levelup. The
        // names must also stay distinct.
        const std::string name = info.param.file;
        std::string out;
        for (char c : name.substr(0, name.size() - 4)) out += std::isalnum(c) ? c : '_';
        return out;
    });

}  // namespace
}  // namespace content_test
