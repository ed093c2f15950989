#include "tests/reliability/ReliabilitySupport.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <thread>

#include "tests/record/RecordTestSupport.h"

namespace qh::test {

// Both read /proc without touching the heap: under AddressSanitizer every freed block stays in
// quarantine, and the reading itself would show as a trend.
long ResidentKib() {
    char buf[4096];
    const int fd = open("/proc/self/status", O_RDONLY);
    if (fd < 0)
        return -1;
    const ssize_t n = read(fd, buf, sizeof(buf) - 1);
    close(fd);
    if (n <= 0)
        return -1;
    buf[n] = '\0';
    const char* at = std::strstr(buf, "VmRSS:");
    return at != nullptr ? std::strtol(at + 6, nullptr, 10) : -1;
}

int OpenDescriptors() {
    const int fd = open("/proc/self/fd", O_RDONLY | O_DIRECTORY);
    if (fd < 0)
        return -1;
    alignas(8) char buf[8192];
    int count = 0;
    for (long n; (n = syscall(SYS_getdents64, fd, buf, sizeof(buf))) > 0;) {
        for (long at = 0; at < n;) {
            const auto* e = reinterpret_cast<const dirent64*>(buf + at);
            if (e->d_name[0] != '.')
                ++count;
            at += e->d_reclen;
        }
    }
    close(fd);
    return count - 1;  // the listing's own descriptor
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

CCountingCheck::CCountingCheck() : m_left(65536), m_right(65536), m_buffer(2 * kBufferFrames) {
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

bool CheckWavFile(const char* path, CCountingCheck& check, std::uint64_t* frames,
                  std::string* why) {
    *frames = 0;
    const int fd = open(path, O_RDONLY);
    if (fd < 0) {
        *why = std::string("cannot open ") + path;
        return false;
    }
    unsigned char h[44];
    struct stat st;
    bool ok = read(fd, h, 44) == 44 && fstat(fd, &st) == 0;
    auto le32 = [&](int at) {
        return h[at] | h[at + 1] << 8 | h[at + 2] << 16 |
               static_cast<std::uint32_t>(h[at + 3]) << 24;
    };
    const std::uint32_t data = ok ? le32(40) : 0;
    if (!ok || std::memcmp(h, "RIFF", 4) != 0 || le32(4) != data + 36 ||
        static_cast<std::uint64_t>(st.st_size) != 44u + data || data % 4 != 0) {
        *why = std::string(path) + ": header sizes do not describe the file";
        close(fd);
        return false;
    }
    std::int16_t* buf = check.Buffer();
    const std::size_t bufFrames = check.BufferFrames();
    std::uint64_t left = data / 4;
    while (ok && left > 0) {
        const std::size_t want = left < bufFrames ? static_cast<std::size_t>(left) : bufFrames;
        if (read(fd, buf, want * 4) != static_cast<ssize_t>(want * 4)) {
            *why = std::string(path) + ": short read";
            ok = false;
            break;
        }
        if (!check.Feed(buf, want, why)) {
            *why = std::string(path) + ": " + *why;
            ok = false;
            break;
        }
        left -= want;
        *frames += want;
    }
    close(fd);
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
            problems += std::string(r.name) + ": status " + std::to_string(v.status) + ", frames " +
                        v.frames + " (expected " + std::to_string(frames) +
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
