#include "tests/reliability/ReliabilitySupport.h"

#include <dirent.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <thread>

#include "tests/record/RecordTestSupport.h"

namespace qh::test {

long ResidentKib() {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stol(line.substr(6));
    return -1;
}

int OpenDescriptors() {
    DIR* d = opendir("/proc/self/fd");
    if (d == nullptr)
        return -1;
    int n = 0;
    while (const dirent* e = readdir(d))
        if (e->d_name[0] != '.')
            ++n;
    closedir(d);
    return n - 1;  // the listing's own descriptor
}

LineFit FitLine(const std::vector<double>& x, const std::vector<double>& y) {
    const std::size_t n = x.size() < y.size() ? x.size() : y.size();
    LineFit fit;
    if (n < 2)
        return fit;
    double mx = 0, my = 0;
    for (std::size_t i = 0; i < n; ++i) {
        mx += x[i];
        my += y[i];
    }
    mx /= n;
    my /= n;
    double sxy = 0, sxx = 0;
    for (std::size_t i = 0; i < n; ++i) {
        sxy += (x[i] - mx) * (y[i] - my);
        sxx += (x[i] - mx) * (x[i] - mx);
    }
    fit.slope = sxx > 0 ? sxy / sxx : 0.0;
    fit.intercept = my - fit.slope * mx;
    return fit;
}

CCountingCheck::CCountingCheck() : m_left(65536), m_right(65536) {
    for (std::uint64_t k = 0; k < 65536; ++k) {
        m_left[k] = CountingPcm(k, 0);
        m_right[k] = CountingPcm(k, 1);
    }
}

bool CCountingCheck::Feed(const std::int16_t* pcm, std::size_t frames, std::string* why) {
    for (std::size_t i = 0; i < frames; ++i) {
        const std::size_t k = static_cast<std::size_t>(m_next & 0xFFFF);
        if (pcm[2 * i] != m_left[k] || pcm[2 * i + 1] != m_right[k]) {
            *why = "frame " + std::to_string(m_next) + " is not the next one of the signal";
            return false;
        }
        ++m_next;
    }
    return true;
}

bool CheckWavFile(const std::string& path, CCountingCheck& check, std::uint64_t* frames,
                  std::string* why) {
    *frames = 0;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) {
        *why = "cannot open " + path;
        return false;
    }
    unsigned char h[44];
    std::vector<std::int16_t> buf(32768);  // 16384 frames
    bool ok = std::fread(h, 1, 44, f) == 44;
    std::fseek(f, 0, SEEK_END);
    const long size = std::ftell(f);
    std::fseek(f, 44, SEEK_SET);
    const std::vector<unsigned char> hv(h, h + 44);
    const std::uint32_t data = ok ? Le32(hv, 40) : 0;
    if (!ok || std::memcmp(h, "RIFF", 4) != 0 || Le32(hv, 4) != data + 36 ||
        static_cast<long>(44 + static_cast<long>(data)) != size || data % 4 != 0) {
        *why = path + ": header sizes do not describe the file (" + std::to_string(size) +
               " bytes)";
        std::fclose(f);
        return false;
    }
    std::uint64_t left = data / 4;
    while (ok && left > 0) {
        const std::size_t want = left < 16384 ? static_cast<std::size_t>(left) : 16384;
        if (std::fread(buf.data(), 4, want, f) != want) {
            *why = path + ": short read";
            ok = false;
            break;
        }
        if (!check.Feed(buf.data(), want, why)) {
            *why = path + ": " + *why;
            ok = false;
            break;
        }
        left -= want;
        *frames += want;
    }
    std::fclose(f);
    return ok;
}

namespace {

ReaderView Run(const std::string& command) {
    char errPath[] = "/tmp/qh-reader-XXXXXX";
    const int fd = mkstemp(errPath);
    if (fd >= 0)
        close(fd);
    ReaderView v;
    v.frames = RunCommand(command + " 2>" + errPath, &v.status);
    std::ifstream err(errPath);
    v.warnings.assign(std::istreambuf_iterator<char>(err), {});
    std::remove(errPath);
    return v;
}

std::string Quoted(const std::string& path) {
    return "'" + path + "'";
}

}  // namespace

ReaderView SoxView(const std::string& path) {
    // The full decode is what complains about a data chunk that is shorter than declared.
    ReaderView decode = Run("sox -V2 " + Quoted(path) + " -n");
    ReaderView v = Run("sox --i -s " + Quoted(path));
    v.warnings = decode.warnings + v.warnings;
    if (decode.status != 0)
        v.status = decode.status;
    return v;
}

ReaderView FfprobeView(const std::string& path) {
    return Run("ffprobe -v warning -show_entries stream=duration_ts -of csv=p=0 " + Quoted(path));
}

ReaderView PythonWaveView(const std::string& path) {
    return Run(
        "python3 -W error -c \"import wave,sys; w=wave.open(sys.argv[1]); n=w.getnframes(); "
        "d=w.readframes(n); assert len(d) == 4 * n, 'short'; print(n)\" " +
        Quoted(path));
}

std::string ReadersDisagree(const std::string& path, std::uint64_t frames) {
    const std::string expected = std::to_string(frames) + "\n";
    std::string problems;
    const struct {
        const char* name;
        ReaderView (*view)(const std::string&);
    } readers[] = {{"sox", &SoxView}, {"ffprobe", &FfprobeView}, {"python wave", &PythonWaveView}};
    for (const auto& r : readers) {
        const ReaderView v = r.view(path);
        if (v.status != 0 || v.frames != expected || !v.warnings.empty())
            problems += std::string(r.name) + ": status " + std::to_string(v.status) +
                        ", frames " + v.frames + " (expected " + std::to_string(frames) +
                        "), said: " + v.warnings + "\n";
    }
    return problems;
}

void CStallingCallback::OnBlock(void* user, int* pFrames) {
    auto* s = static_cast<CStallingCallback*>(user);
    const int b = s->blocks.load();
    if (s->firstLoudBlock.load() < 0 && s->block != nullptr) {
        for (int i = 0; i < s->blockFrames; ++i) {
            if (std::fabs(s->block[2 * i]) > s->loudLevel) {
                s->firstLoudBlock.store(b);
                break;
            }
        }
    }
    if (b == s->stallAtBlock.load())
        std::this_thread::sleep_for(std::chrono::milliseconds(s->stallMs.load()));
    s->next(s->nextUser, pFrames);
    s->blocks.store(b + 1);
}

}  // namespace qh::test
