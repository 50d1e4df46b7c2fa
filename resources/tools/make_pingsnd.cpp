// Writes the program's ping sound: a RIFF WAVE file, PCM, mono, 11025 samples/s, 8 bits,
// 19674 samples (about 1.8 s). A soft-attacked, decaying sine with a faint octave partial,
// faded to silence at the end.
//
// The output must be the same byte for byte on every machine, because the committed
// resources/PINGSND.wav is checked against it. So no libm is used (its last bits differ
// between versions): sines come from a two-term recurrence and the constants from short
// series, all in plain IEEE double arithmetic with contraction off (see CMakeLists.txt).
//
// Usage: make_pingsnd OUTPUT.wav

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <vector>

namespace {
constexpr uint32_t SampleRate = 11025;
constexpr uint32_t SampleCount = 19674;
constexpr double Pi = 3.14159265358979323846;

// Series valid for the small arguments used here (|x| < 2).
double SeriesSin(double x) {
    double term = x, sum = x;
    for (int k = 1; k < 20; ++k) {
        term = -term * x * x / ((2 * k) * (2 * k + 1));
        sum += term;
    }
    return sum;
}

double SeriesCos(double x) {
    double term = 1, sum = 1;
    for (int k = 1; k < 20; ++k) {
        term = -term * x * x / ((2 * k - 1) * (2 * k));
        sum += term;
    }
    return sum;
}

double SeriesExp(double x) {
    double term = 1, sum = 1;
    for (int k = 1; k < 30; ++k) {
        term = term * x / k;
        sum += term;
    }
    return sum;
}

// A sine of the given frequency whose amplitude falls by e every decaySeconds.
class DecayingSine {
public:
    DecayingSine(double frequency, double amplitude, double decaySeconds) {
        const double w = 2 * Pi * frequency / SampleRate;
        twoCos_ = 2 * SeriesCos(w);
        previous_ = -SeriesSin(w); // sin of sample -1
        current_ = 0;              // sin of sample 0
        amplitude_ = amplitude;
        decay_ = SeriesExp(-1.0 / (decaySeconds * SampleRate));
    }

    double Next() {
        const double value = current_ * amplitude_;
        const double next = twoCos_ * current_ - previous_;
        previous_ = current_;
        current_ = next;
        amplitude_ *= decay_;
        return value;
    }

private:
    double twoCos_, previous_, current_, amplitude_, decay_;
};

// 0 at t <= 0, 1 at t >= 1, smooth in between.
double SmoothStep(double t) {
    if (t <= 0)
        return 0;
    if (t >= 1)
        return 1;
    return t * t * (3 - 2 * t);
}

std::vector<uint8_t> MakeSamples() {
    constexpr double AttackSeconds = 0.006;
    constexpr double FadeSeconds = 0.35;
    DecayingSine tone(1568.0, 96.0, 0.36);   // G6
    DecayingSine octave(3136.0, 20.0, 0.12); // brightens the strike, gone quickly

    std::vector<uint8_t> samples(SampleCount);
    for (uint32_t n = 0; n < SampleCount; ++n) {
        const double t = double(n) / SampleRate;
        const double remaining = double(SampleCount - 1 - n) / SampleRate;
        const double envelope = SmoothStep(t / AttackSeconds) * SmoothStep(remaining / FadeSeconds);
        const double value = (tone.Next() + octave.Next()) * envelope;
        // Round half away from zero without libm; the peak stays well inside 1..255.
        const int offset = value >= 0 ? int(value + 0.5) : -int(-value + 0.5);
        int sample = 128 + offset;
        if (sample < 0)
            sample = 0;
        if (sample > 255)
            sample = 255;
        samples[n] = uint8_t(sample);
    }
    return samples;
}

void PutU32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(v >> (8 * i)));
}

void PutU16(std::vector<uint8_t>& out, uint16_t v) {
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}

void PutTag(std::vector<uint8_t>& out, const char (&tag)[5]) {
    out.insert(out.end(), tag, tag + 4);
}

std::vector<uint8_t> MakeWave(const std::vector<uint8_t>& samples) {
    const uint16_t channels = 1, bitsPerSample = 8;
    const uint16_t blockAlign = channels * bitsPerSample / 8;
    std::vector<uint8_t> out;
    PutTag(out, "RIFF");
    PutU32(out, uint32_t(4 + (8 + 16) + (8 + samples.size())));
    PutTag(out, "WAVE");
    PutTag(out, "fmt ");
    PutU32(out, 16);
    PutU16(out, 1); // PCM
    PutU16(out, channels);
    PutU32(out, SampleRate);
    PutU32(out, SampleRate * blockAlign);
    PutU16(out, blockAlign);
    PutU16(out, bitsPerSample);
    PutTag(out, "data");
    PutU32(out, uint32_t(samples.size()));
    out.insert(out.end(), samples.begin(), samples.end());
    return out; // the sample count is even, so no pad byte
}
} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT.wav\n", argv[0]);
        return 2;
    }
    const std::vector<uint8_t> wave = MakeWave(MakeSamples());
    std::ofstream file(argv[1], std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(wave.data()), std::streamsize(wave.size()));
    file.close();
    if (!file) {
        std::fprintf(stderr, "%s: cannot write %s\n", argv[0], argv[1]);
        return 1;
    }
    return 0;
}
